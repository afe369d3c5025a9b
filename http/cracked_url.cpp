// A strict absolute-URL splitter for the engines that address servers by scheme, host and port.
#include "http/cracked_url.h"

#include <cstdio>

#include "text/text_slices.h"

namespace trelvano {

// Splits an http or https URL into host, port, path and the rest, and builds a URL for the
// transport from such parts. CrackUrl answers nullopt for text it cannot split, so callers must
// test the result first. ObjectName then joins path and extra part, and TransportUrl writes the
// port out and escapes the bytes a URL cannot carry raw.
std::optional<CrackedUrl> CrackUrl(const Text& url) {
    CrackedUrl cracked;
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == Text::npos) {
        return std::nullopt;
    }
    const Text scheme = ToLowerAscii(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") {
        return std::nullopt;
    }
    cracked.https = scheme == "https";
    const std::size_t authorityStart = schemeEnd + 3;
    const std::size_t authorityEnd = url.find_first_of("/?#", authorityStart);
    Text authority = url.substr(
        authorityStart, authorityEnd == Text::npos ? Text::npos : authorityEnd - authorityStart);
    // Only the authority is searched, so an "@" in the path does no harm. User name and password
    // are dropped, and the host begins after the last "@".
    if (const std::size_t at = authority.rfind('@'); at != Text::npos) {
        authority.erase(0, at + 1);
    }
    Text portText;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == Text::npos) {
            return std::nullopt;
        }
        // The host is kept without brackets: "[::1]:8080" gives host "::1" and port text "8080".
        cracked.host = authority.substr(1, close - 1);
        const Text rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') {
            return std::nullopt;
        }
        portText = rest.empty() ? "" : rest.substr(1);
    } else {
        const std::size_t colon = authority.find(':');
        // Without a colon the count is npos and the whole authority is the host.
        cracked.host = authority.substr(0, colon);
        portText = colon == Text::npos ? "" : authority.substr(colon + 1);
    }
    if (cracked.host.empty()) {
        return std::nullopt;
    }
    cracked.port = cracked.https ? 443 : 80;
    if (!portText.empty()) {
        // At most five digits reach stoi, so it cannot throw or overflow; 99999 is then refused by
        // the range check.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != Text::npos) {
            return std::nullopt;
        }
        cracked.port = std::stoi(portText);
        if (cracked.port < 1 || cracked.port > 65535) {
            return std::nullopt;
        }
    }
    if (authorityEnd != Text::npos) {
        // "/a?b#c" splits into path "/a" and extra part "?b#c", which keeps its leading mark.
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

std::string TransportUrl(const CrackedUrl& url, const Text& objectName) {
    return TransportUrl(url.https, url.host, url.port, objectName);
}

std::string TransportUrl(bool https, const Text& host, int port, const Text& objectName) {
    std::string out = https ? "https://" : "http://";
    // A colon in the host means an IPv6 address, which needs its brackets back to stand apart from
    // the port.
    out += host.find(':') != Text::npos ? "[" + host + "]" : host;
    out += ":" + std::to_string(port);
    for (const char c : objectName) {
        // Where char is signed, bytes from 0x80 up would be negative and print wrongly. A space
        // becomes "%20"; "%" itself passes through, so existing escapes are not doubled.
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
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
