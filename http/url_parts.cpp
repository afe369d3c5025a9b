// The one URL splitter: a strict split for the engines that crack URLs, marker searches for the
// engine that addresses servers by host text, and the URL the transport is handed.
#include "http/url_parts.h"

#include <cstdio>

#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

int DefaultPort(bool https) {
    return https ? 443 : 80;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The emptiness test comes first because name[0] is read straight after it. Dots and digits pass
// after the first letter, so "example.com" also counts as a scheme name; NamesOtherScheme allows
// for that.
bool IsSchemeName(const Text& name) {
    if (name.empty() ||
        !((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'))) {
        return false;
    }
    for (const char c : name) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!letter && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return true;
}

// Host and port text of an authority ("user@host:port", "[v6]:port"); false when malformed.
bool SplitAuthority(Text authority, Text& host, Text& portText) {
    // The last "@" ends the user part, so "a@b@host:81" leaves "host:81".
    if (const std::size_t at = authority.rfind('@'); at != Text::npos) {
        authority.erase(0, at + 1);
    }
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == Text::npos) {
            return false;
        }
        // The brackets are dropped here and put back by TransportUrl: "[::1]:8080" gives host
        // "::1" and port text "8080".
        host = authority.substr(1, close - 1);
        const Text rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return false;
        }
        portText = rest.empty() ? "" : rest.substr(1);
        return true;
    }
    // Splitting at the first colon leaves "1:2" as the port text of "h:1:2", which ReadPort then
    // refuses as not all digits.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    portText = colon == Text::npos ? "" : authority.substr(colon + 1);
    return true;
}

// An explicit port must be all digits and 1..65535; none gives the scheme's default.
bool ReadPort(const Text& portText, bool https, int& port) {
    if (portText.empty()) {
        port = DefaultPort(https);
        return true;
    }
    if (portText.find_first_not_of("0123456789") != Text::npos) {
        return false;
    }
    port = LeadingInteger(portText);
    return port >= 1 && port <= 65535;
}

}  // namespace

// Strict: only http and https pass, in either case, and a bad authority, host or port gives
// nullopt instead of a guess.
std::optional<CrackedUrl> CrackUrl(const Text& url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == Text::npos) {
        return std::nullopt;
    }
    const Text scheme = ToLowerAscii(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    CrackedUrl cracked;
    cracked.https = scheme == "https";
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    Text portText;
    // The order matters: SplitAuthority fills the host and port text that the next two checks
    // read.
    if (!SplitAuthority(
            url.substr(authorityStart,
                       authorityEnd == Text::npos ? Text::npos : authorityEnd - authorityStart),
            cracked.host, portText) ||
        !UsableHost(cracked.host) || !ReadPort(portText, cracked.https, cracked.port)) {
        return std::nullopt;
    }
    if (authorityEnd != Text::npos) {
        const std::size_t extraStart = url.find_first_of("?#", authorityEnd);
        cracked.path = url.substr(
            authorityEnd, extraStart == Text::npos ? Text::npos : extraStart - authorityEnd);
        cracked.extraInfo = extraStart == Text::npos ? "" : url.substr(extraStart);
    }
    return cracked;
}

Text ObjectName(const CrackedUrl& url) {
    return url.path.empty() ? Text("/") : url.path + url.extraInfo;
}

Text UrlHost(const Text& url, bool keepPort) {
    Text u = ToLowerAscii(url);
    // The added slash gives the search below its end marker when the URL stops after the host.
    if (!EndsWith(u, "/")) {
        u += "/";
    }
    Text host;
    if (u.rfind("https://", 0) == 0) {
        host = TextBetween(u, "https://", "/");
    } else {
        if (u.find("http://") == Text::npos) {
            u = "http://" + u;
        }
        host = TextBetween(u, "http://", "/");
    }
    if (keepPort) {
        return host;
    }
    const std::size_t colon = host.find(':');
    return colon == Text::npos ? host : host.substr(0, colon);
}

// Returns the port as written, without a range check; SplitUrlByMarkers does that.
int UrlPort(const Text& url) {
    const Text host = UrlHost(url, true);
    const std::size_t colon = host.rfind(':');
    if (colon != Text::npos) {
        return LeadingInteger(host.substr(colon + 1));
    }
    return ToLowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
}

Text UrlPath(const Text& url) {
    const Text host = UrlHost(url);
    const std::size_t p = FindIgnoringCase(url, host);
    const std::size_t q = p == Text::npos ? Text::npos : url.find('/', p);
    return q == Text::npos ? Text("/") : url.substr(q);
}

// Lenient where CrackUrl refuses: port 0 or 65536 becomes the scheme's default. The path keeps any
// query, so extraInfo stays empty.
CrackedUrl SplitUrlByMarkers(const Text& url) {
    CrackedUrl split;
    split.https = ToLowerAscii(url.substr(0, 8)) == "https://";
    split.host = UrlHost(url);
    split.port = UrlPort(url);
    if (split.port < 1 || split.port > 65535) {
        split.port = DefaultPort(split.https);
    }
    split.path = UrlPath(url);
    return split;
}

bool NamesOtherScheme(const Text& url) {
    const std::size_t colon = url.find(':');
    if (colon == Text::npos || !IsSchemeName(url.substr(0, colon))) {
        return false;
    }
    // "localhost:8080" looks like a scheme and a colon; the digit after the colon tells it from
    // "mailto:x".
    if (colon + 1 < url.size() && IsDigit(url[colon + 1])) {
        return false;  // host:port
    }
    const Text scheme = ToLowerAscii(url.substr(0, colon));
    return scheme != "http" && scheme != "https";
}

// A colon is allowed because IPv6 hosts arrive here without their brackets.
bool UsableHost(const Text& host) {
    if (host.empty()) {
        return false;
    }
    for (const char c : host) {
        // Where char is signed, bytes from 0x80 up would be negative; the cast lets the range
        // checks see their real value.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || Text("/?#@[]\\<>\"{}|^`%").find(c) != Text::npos) {
            return false;
        }
    }
    return true;
}

// The object name follows the port directly, so it must start with "/".
std::string TransportUrl(const CrackedUrl& url, const Text& objectName) {
    std::string out = url.https ? "https://" : "http://";
    out += url.host.find(':') != Text::npos ? "[" + url.host + "]" : url.host;
    out += ":" + std::to_string(url.port);
    for (const char c : objectName) {
        const auto byte = static_cast<unsigned char>(c);
        // "%" is passed through, so existing escapes aren't escaped twice: "/a b%20c" becomes
        // "/a%20b%20c".
        if (byte <= 0x20 || byte >= 0x7F) {
            // Room for "%", two hex digits and the terminating null.
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace trelvano
