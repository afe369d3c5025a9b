// Where the person's cookie may go.
#include "features/service/service_cookie.h"

#include <algorithm>
#include <optional>

#include "features/service/service_hosts.h"
#include "http/http_options.h"
#include "http/url_parts.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

// Decides whether a request may carry the stored cookie, and attaches it when it may.
// AddServiceCookie asks ServiceCookieFor, which reduces the URL to an https host and port and
// compares them with the service's own host names. The value is cleaned once, when it is set, and
// a mutex guards it because a window can change it while loads and saves read it.
struct Address {
    Text host;  // lower case
    int port = 0;
};

// Folds ASCII letters only, so the result does not depend on the locale and other bytes stay as
// they are.
Text LowerAscii(Text text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

std::optional<Address> HttpsAddress(const Text& url) {
    const std::optional<CrackedUrl> cracked = CrackUrl(url);
    if (!cracked || !cracked->https) {
        return std::nullopt;
    }
    // The engines address servers by their own split of the URL: both reads must agree, so no
    // URL crafted to read two ways carries the cookie to the host the other read names.
    const CrackedUrl addressed = SplitUrlByMarkers(url);
    const Address strict{LowerAscii(cracked->host), cracked->port};
    if (!addressed.https || LowerAscii(addressed.host) != strict.host ||
        addressed.port != strict.port) {
        return std::nullopt;
    }
    return strict;
}

bool IsServiceAddress(const ServiceHosts& hosts, const Address& address) {
    for (const Text* name : {&hosts.creatorHost, &hosts.webApiHost, &hosts.sharePageHost,
                             &hosts.shortLinkHost, &hosts.webHost}) {
        // Each configured name goes through the same parser as the request's URL, so both sides
        // are compared in one form. Host and port must match exactly; a subdomain of a listed host
        // does not count.
        const std::optional<Address> service = HttpsAddress("https://" + *name + "/");
        if (service && service->host == address.host && service->port == address.port) {
            return true;
        }
    }
    return false;
}

}  // namespace

void ServiceCookie::Set(const Text& cookie) {
    // Cleaned before the lock is taken, so readers wait only for the move.
    Text clean = CleanCookie(cookie);
    std::lock_guard lock(mutex_);
    value_ = std::move(clean);
}

Text ServiceCookie::Get() const {
    std::lock_guard lock(mutex_);
    return value_;
}

Text CleanCookie(const Text& pasted) {
    Text kept;
    for (const char c : pasted) {
        // The cast keeps bytes from 0x80 up: as a signed char they would be negative and fail the
        // 0x20 test.
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            kept.push_back(c);
        }
    }
    // Trimmed before the prefix test so that leading blanks do not hide it, and again after the 7
    // characters of "Cookie:" are cut. " Cookie: a=1" followed by a line break becomes "a=1".
    kept = Trim(kept);
    if (StartsWithIgnoringCase(kept, "Cookie:")) {
        kept = Trim(kept.substr(7));
    }
    return kept;
}

Text ServiceCookieFor(const ServiceHosts& hosts, const Text& url) {
    if (!hosts.cookie) {
        return "";
    }
    Text cookie = hosts.cookie->Get();
    if (cookie.empty()) {
        return "";
    }
    const std::optional<Address> address = HttpsAddress(url);
    // A URL that is not https, or that the two splits read differently, has no address here and
    // gets the empty text.
    return address && IsServiceAddress(hosts, *address) ? cookie : Text();
}

void AddServiceCookie(const ServiceHosts& hosts, const Text& url, HttpRequestOptions& options,
                      Text& slot) {
    slot = ServiceCookieFor(hosts, url);
    if (!slot.empty()) {
        // The options keep a pointer to the caller's slot, not the text, so the slot must not be
        // changed or destroyed while the request runs.
        options.requestCookies = &slot;
    }
}

}  // namespace trelvano
