// ComHttpRequest: one exchange whose header lines are set by name and value, with a status
// code and a header block without the status line, as a request object reports them.
#include <algorithm>
#include <array>

#include "http/base64.h"
#include "http/curl_transport.h"
#include "http/engine_support.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "http/url_parts.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

constexpr long kDefaultTimeoutMs = 15000;
// The request object's own limits, kept when the caller passes -1.
constexpr long kOwnConnectTimeoutMs = 60000;
constexpr long kOwnReceiveTimeoutMs = 30000;

constexpr std::array<DefaultHeader, 5> kDefaultHeaders = {{
    {"Accept:", "Accept: */*"},
    {"Referer:", "Referer: ", false, true},
    {"Accept-Language:", "Accept-Language: zh-cn"},
    {"User-Agent:", "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)"},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
}};

struct Outputs {
    explicit Outputs(const HttpRequestOptions& options)
        : responseCookies(options.responseCookies),
          responseHeaders(options.responseHeaders),
          status(options.status) {}

    OutSlot<Text> responseCookies;
    OutSlot<Text> responseHeaders;
    OutSlot<int> status;
};

struct RequestHeader {
    Text name;
    Text value;
};

// The headers as the object holds them: setting a name again replaces its value in place.
class RequestHeaders {
  public:
    void Set(const Text& name, const Text& value) {
        if (name.empty()) {
            return;
        }
        const auto same = std::find_if(headers_.begin(), headers_.end(), [&](const auto& h) {
            return EqualsIgnoringCase(h.name, name);
        });
        if (same != headers_.end()) {
            same->value = value;
        } else {
            headers_.push_back({name, value});
        }
    }
    bool HasLineBreak() const {
        return std::any_of(headers_.begin(), headers_.end(),
                           [](const RequestHeader& h) { return AnyHasLineBreak(h.name, h.value); });
    }
    // A header set with an empty value goes out as "Name:"; the value keeps its own spaces.
    void WriteTo(TransportRequest& request) const {
        for (const RequestHeader& header : headers_) {
            request.headerLines.push_back(header.name + ":" +
                                          (header.value.empty() ? "" : " " + header.value));
        }
    }

  private:
    std::vector<RequestHeader> headers_;
};

void SetTimeLimits(int timeoutSeconds, TransportRequest& request) {
    if (timeoutSeconds == -1) {
        request.connectTimeoutMs = kOwnConnectTimeoutMs;
        request.stallTimeoutMs = kOwnReceiveTimeoutMs;
        return;
    }
    const long limitMs = timeoutSeconds < 1 ? kDefaultTimeoutMs : timeoutSeconds * 1000L;
    request.connectTimeoutMs = limitMs;
    request.stallTimeoutMs = limitMs;
}

// Open: a URL the object cannot take leaves every later call failing, so nothing is sent.
bool Open(const Text& url, const HttpRequestOptions& options, TransportRequest& request) {
    const std::optional<CrackedUrl> cracked = HasControlBytes(url) ? std::nullopt : CrackUrl(url);
    if (!cracked) {
        return false;
    }
    request.url = TransportUrl(*cracked, ObjectName(*cracked));
    if (!options.proxy.empty()) {
        ChooseProxy(options.proxy, cracked->https, request);
    }
    request.followRedirects = !options.noRedirect;
    return true;
}

Text BuildHeaderText(const HttpRequestOptions& options, int method, const Text& url) {
    Text h = options.requestHeaders;
    if (options.addDefaultHeaders) {
        AppendDefaultHeaders(h, kDefaultHeaders, LineBreak::Between, method, url);
    }
    return options.normaliseHeaderNames ? NormaliseHeaderText(h) : h;
}

// Credentials for the proxy go to it alone (never on into a TLS tunnel); with target 0 they
// answer the server instead. A proxy user without a proxy sets nothing.
void SetCredentials(const HttpRequestOptions& options, TransportRequest& request) {
    if (options.proxy.empty() || options.proxyUser.empty()) {
        return;
    }
    if (options.credentialTarget != 1) {
        request.serverUser = options.proxyUser;
        request.serverPassword = options.proxyPassword;
        return;
    }
    request.proxyUser = options.proxyUser;
    request.proxyPassword = options.proxyPassword;
    request.proxyHeaderLines.push_back(
        "Proxy-Authorization: Basic " +
        Base64Encode(ToBytes(options.proxyUser + ":" + options.proxyPassword)));
}

// Given cookies are set even when empty; "Cookie:" markers inside them (any case) are removed.
void SetCookies(const Text* requestCookies, RequestHeaders& headers) {
    if (requestCookies == nullptr) {
        return;
    }
    Text cookies = *requestCookies;
    if (!cookies.empty() && ContainsIgnoringCase(cookies, "Cookie:")) {
        for (std::size_t at = FindIgnoringCase(cookies, "Cookie:"); at != Text::npos;
             at = FindIgnoringCase(cookies, "Cookie:", at)) {
            cookies.erase(at, 7);
        }
    }
    headers.Set("Cookie", cookies);
}

void SetHeaderLines(const Text& h, RequestHeaders& headers) {
    if (h.find("\r\n") == Text::npos) {
        headers.Set(HeaderLineName(h), HeaderLineValue(h));
        return;
    }
    for (const Text& line : NonEmptyLines(h)) {
        const Text name = HeaderLineName(line);
        const Text value = HeaderLineValue(line);
        if (name != "Connection" || value != "keep-alive") {
            headers.Set(name, value);
        }
    }
}

int StatusCode(const Text& headerBlock) {
    const Text statusLine = TextBefore(headerBlock, "\r\n");
    const std::size_t space = statusLine.find(' ');
    return space == Text::npos ? 0 : LeadingInteger(statusLine.substr(space + 1));
}

// What the object reports: the body, the header lines without the status line, the status.
// A failed exchange reports an empty body, an empty block and status 0.
ByteBuffer TakeResponse(TransportResponse& response, const HttpRequestOptions& options,
                        Outputs& out) {
    ByteBuffer body;
    *out.responseHeaders = "";
    *out.status = 0;
    if (response.stage == TransportStage::Completed || response.stage == TransportStage::ReadBody) {
        body = std::move(response.body);
        const Text block = BytesAsText(ToBytes(response.headerBlock));
        *out.responseHeaders = HeaderLinesWithoutStatus(block);
        *out.status = StatusCode(block);
    }
    out.responseCookies->clear();
    const bool merge = options.mergeCookies && options.requestCookies != nullptr;
    CollectAndMergeCookies(SplitText(*out.responseHeaders, "\r\n"), *out.responseCookies,
                           merge ? options.requestCookies : nullptr, true);
    return body;
}

}  // namespace

ByteBuffer ComHttpRequest(const Text& url, const HttpRequestOptions& options) {
    Outputs out(options);
    const int method = ClampedMethod(options.method);
    TransportRequest request;
    request.method = MethodName(method);
    SetTimeLimits(options.timeoutSeconds, request);
    ApplyDocumentLimits(options, request);
    const bool opened = Open(url, options, request);

    RequestHeaders headers;
    SetCredentials(options, request);
    SetCookies(options.requestCookies, headers);
    SetHeaderLines(BuildHeaderText(options, method, url), headers);
    headers.WriteTo(request);
    AttachBody(request, ChosenBody(options));

    // Texts that would break into lines of their own are refused before anything is sent.
    const bool refused = headers.HasLineBreak() ||
                         AnyHasLineBreak(options.proxy, options.proxyUser, options.proxyPassword);
    TransportResponse response;
    if (opened && !refused) {
        response = PerformExchange(request);
    }
    return TakeResponse(response, options, out);
}

}  // namespace trelvano
