// ComHttpRequest: one exchange whose header lines are set by name and value, with a status
// code and a header block without the status line, as a request object reports them.
#include <algorithm>

#include "http/base64.h"
#include "http/cookie_text.h"
#include "http/cracked_url.h"
#include "http/curl_transport.h"
#include "http/engine_support.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

constexpr long kDefaultTimeoutMs = 15000;
// The request object's own limits, kept when the caller passes -1.
constexpr long kOwnConnectTimeoutMs = 60000;
constexpr long kOwnReceiveTimeoutMs = 30000;

struct RequestHeader {
    Text name;
    Text value;
};

// Setting a header by name replaces an earlier one of the same name, in its place.
void SetRequestHeader(std::vector<RequestHeader>& headers, const Text& name, const Text& value) {
    if (name.empty()) {
        return;
    }
    const auto same = std::find_if(headers.begin(), headers.end(), [&](const RequestHeader& h) {
        return EqualsIgnoringCase(h.name, name);
    });
    if (same != headers.end()) {
        same->value = value;
    } else {
        headers.push_back({name, value});
    }
}

Text RemoveCookieMarkers(Text cookies) {
    for (std::size_t at = FindIgnoringCase(cookies, "Cookie:"); at != Text::npos;
         at = FindIgnoringCase(cookies, "Cookie:", at)) {
        cookies.erase(at, 7);
    }
    return cookies;
}

void AddDefaultHeaders(Text& h, const Text& url, int method) {
    if (!ContainsIgnoringCase(h, "Accept:")) {
        h += "\r\nAccept: */*";
    }
    if (!ContainsIgnoringCase(h, "Referer:")) {
        h += "\r\nReferer: " + url;
    }
    if (!ContainsIgnoringCase(h, "Accept-Language:")) {
        h += "\r\nAccept-Language: zh-cn";
    }
    if (!ContainsIgnoringCase(h, "User-Agent:")) {
        h += "\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
    }
    if (method == 1 && !ContainsIgnoringCase(h, "Content-Type:")) {
        h += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
}

int StatusCode(const Text& headerBlock) {
    const Text statusLine = TextBefore(headerBlock, "\r\n");
    const std::size_t space = statusLine.find(' ');
    return space == Text::npos ? 0 : std::atoi(statusLine.c_str() + space + 1);
}

}  // namespace

ByteBuffer ComHttpRequest(const Text& url, const HttpRequestOptions& options) {
    Text scratchResponseCookies;
    Text scratchResponseHeaders;
    int scratchStatus = 0;
    Text& responseCookies = OutOrScratch(options.responseCookies, scratchResponseCookies);
    Text& responseHeaders = OutOrScratch(options.responseHeaders, scratchResponseHeaders);
    int& status = OutOrScratch(options.status, scratchStatus);

    const int method = (options.method < 0 || options.method > 7) ? 0 : options.method;
    TransportRequest request;
    request.method = MethodName(method);

    if (options.timeoutSeconds == -1) {
        request.connectTimeoutMs = kOwnConnectTimeoutMs;
        request.stallTimeoutMs = kOwnReceiveTimeoutMs;
    } else {
        const long limitMs =
            options.timeoutSeconds < 1 ? kDefaultTimeoutMs : options.timeoutSeconds * 1000L;
        request.connectTimeoutMs = limitMs;
        request.stallTimeoutMs = limitMs;
    }

    // Open: a URL the object cannot take leaves every later call failing, so nothing is sent.
    const std::optional<CrackedUrl> cracked = CrackUrl(url);
    if (cracked) {
        request.url = TransportUrl(*cracked, ObjectName(*cracked));
        if (!options.proxy.empty()) {
            ChooseProxy(options.proxy, cracked->https, request);
        }
    }
    request.followRedirects = !options.noRedirect;

    Text h = options.requestHeaders;
    if (options.addDefaultHeaders) {
        AddDefaultHeaders(h, url, method);
    }
    if (options.normaliseHeaderNames) {
        h = NormaliseHeaderText(h);
    }

    std::vector<RequestHeader> headers;
    if (!options.proxy.empty() && !options.proxyUser.empty()) {
        if (options.credentialTarget == 1) {
            request.proxyUser = options.proxyUser;
            request.proxyPassword = options.proxyPassword;
            // The explicit line goes to the proxy only: it must not travel on to the server
            // inside a TLS tunnel.
            request.proxyHeaderLines.push_back(
                "Proxy-Authorization: Basic " +
                Base64Encode(ToBytes(options.proxyUser + ":" + options.proxyPassword)));
        } else {
            request.serverUser = options.proxyUser;
            request.serverPassword = options.proxyPassword;
        }
    }
    if (options.requestCookies != nullptr) {
        Text cookies = *options.requestCookies;
        if (!cookies.empty() && ContainsIgnoringCase(cookies, "Cookie:")) {
            cookies = RemoveCookieMarkers(cookies);
        }
        SetRequestHeader(headers, "Cookie", cookies);
    }
    if (h.find("\r\n") == Text::npos) {
        if (!h.empty()) {
            SetRequestHeader(headers, HeaderLineName(h), HeaderLineValue(h));
        }
    } else {
        for (const Text& line : SplitText(h, "\r\n")) {
            if (line.empty()) {
                continue;
            }
            const Text name = HeaderLineName(line);
            const Text value = HeaderLineValue(line);
            if (name == "Connection" && value == "keep-alive") {
                continue;
            }
            SetRequestHeader(headers, name, value);
        }
    }
    for (const RequestHeader& header : headers) {
        // A header set with an empty value goes out as "Name:"; the value keeps its own spaces.
        request.headerLines.push_back(header.name + ":" +
                                      (header.value.empty() ? "" : " " + header.value));
    }

    request.body = ChosenBody(options);
    request.sendBody = !request.body.empty() || request.method == "POST" || request.method == "PUT";

    TransportResponse response;
    if (cracked) {
        response = PerformExchange(request);
    }
    ByteBuffer body;
    if (response.stage == TransportStage::Completed || response.stage == TransportStage::ReadBody) {
        body = std::move(response.body);
        const Text block = BytesAsText(ToBytes(response.headerBlock));
        responseHeaders = HeaderLinesWithoutStatus(block);
        status = StatusCode(block);
    } else {
        responseHeaders.clear();
        status = 0;
    }

    responseCookies.clear();
    CollectResponseCookies(SplitText(responseHeaders, "\r\n"), responseCookies, true);
    if (options.mergeCookies && options.requestCookies != nullptr) {
        responseCookies = MergeCookieText(*options.requestCookies, responseCookies);
    }
    return body;
}

}  // namespace trelvano
