// Host, port and path of a URL by marker searches, as the WinInet-style engine needs them.
#include "http/url_parts.h"

#include <cstdlib>

#include "text/text_slices.h"

namespace trelvano {

Text UrlHost(const Text& url, bool keepPort) {
    Text u = ToLowerAscii(url);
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

int UrlPort(const Text& url) {
    const Text host = UrlHost(url, true);
    const std::size_t colon = host.rfind(':');
    if (colon != Text::npos) {
        return std::atoi(host.c_str() + colon + 1);
    }
    return ToLowerAscii(url.substr(0, 5)) == "https" ? 443 : 80;
}

Text UrlPath(const Text& url) {
    const Text host = UrlHost(url);
    const std::size_t p = FindIgnoringCase(url, host);
    const std::size_t q = p == Text::npos ? Text::npos : url.find('/', p);
    return q == Text::npos ? Text("/") : url.substr(q);
}

}  // namespace trelvano
