// WinInetRequest: one exchange with a Referer-carrying default header text, the agent as its
// own setting, a 5000-byte header block and the process's cookie store when cookies are not
// given.
#include <algorithm>
#include <array>

#include "http/curl_transport.h"
#include "http/engine_support.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "http/url_parts.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

constexpr char kDefaultAgent[] = "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// The platform reads the block into 5000 bytes that also hold its terminating zero.
constexpr std::size_t kHeaderBufferBytes = 5000;
constexpr long kPhaseLimitMs = 30000;
constexpr long kReadPieceBytes = 1024;

constexpr std::array<DefaultHeader, 4> kDefaultHeaders = {{
    {"Accept:", "Accept: */*"},
    {"Referer:", "Referer: ", false, true},
    {"Accept-Language:", "Accept-Language: zh-cn"},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
}};

struct Outputs {
    explicit Outputs(const HttpRequestOptions& options)
        : responseCookies(options.responseCookies),
          responseHeaders(options.responseHeaders),
          bodyBytes(options.bodyBytes) {}

    OutSlot<Text> responseCookies;
    OutSlot<Text> responseHeaders;
    OutSlot<ByteBuffer> bodyBytes;
};

// The session: a proxy text, "SOCKS=" or "http=" named as the platform takes it.
void ChooseSessionProxy(const HttpRequestOptions& options, bool https, TransportRequest& request) {
    if (options.proxy.empty()) {
        return;
    }
    const Text named = options.socksProxy ? "SOCKS=" + options.proxy
                       : https            ? options.proxy
                                          : "http=" + options.proxy;
    ChooseProxy(named, https, request);
}

void OpenRequest(const CrackedUrl& target, int method, const HttpRequestOptions& options,
                 TransportRequest& request) {
    request.url = TransportUrl(target, ObjectName(target));
    request.method = MethodName(method);
    request.followRedirects = !options.noRedirect;
    request.useCookieStore = options.requestCookies == nullptr;
    request.connectTimeoutMs = kPhaseLimitMs;
    request.stallTimeoutMs = kPhaseLimitMs;
    request.readPieceSize = kReadPieceBytes;
    ApplyDocumentLimits(options, request);
}

Text BuildHeaderText(const HttpRequestOptions& options, int method, const Text& url) {
    Text h = options.normaliseHeaderNames ? NormaliseHeaderText(options.requestHeaders)
                                          : options.requestHeaders;
    if (options.addDefaultHeaders) {
        AppendDefaultHeaders(h, kDefaultHeaders, LineBreak::Between, method, url);
    }
    const Text cookies = options.requestCookies != nullptr ? *options.requestCookies : Text();
    if (!cookies.empty()) {
        h += cookies.find("Cookie:") != Text::npos ? "\r\n" + cookies : "\r\nCookie: " + cookies;
    }
    return h;
}

bool HasLineNamed(const std::vector<Text>& lines, const Text& name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&name](const Text& line) { return HeaderLineIsNamed(line, name); });
}

// The header text's lines go out as they are; the agent is the session's, sent unless the
// caller gave a User-Agent line of its own. False when a line or the cookie text would break
// into further lines.
bool AddHeaderLines(const Text& h, const HttpRequestOptions& options, TransportRequest& request) {
    if (options.requestCookies != nullptr && HasLineBreak(*options.requestCookies)) {
        return false;
    }
    for (Text& line : NonEmptyLines(h)) {
        if (HasLineBreak(line)) {
            return false;
        }
        request.headerLines.push_back(std::move(line));
    }
    if (!HasLineNamed(request.headerLines, "User-Agent")) {
        request.headerLines.push_back(Text("User-Agent: ") + kDefaultAgent);
    }
    return true;
}

// Only a method other than GET carries a body; text given as the body is kept in the
// caller's bytes.
void AttachMethodBody(int method, const HttpRequestOptions& options, Outputs& out,
                      TransportRequest& request) {
    if (method == 0) {
        return;
    }
    if (out.bodyBytes->empty()) {
        *out.bodyBytes = ToBytes(options.bodyText);
    }
    request.body = *out.bodyBytes;
    request.sendBody = true;
}

// A failed exchange leaves no header block: the 5000-byte buffer then keeps its spaces.
void TakeResponse(const TransportResponse& response, const HttpRequestOptions& options,
                  Outputs& out) {
    const Text block = BytesAsText(ToBytes(response.headerBlock));
    const bool fits = !block.empty() && block.size() + 1 <= kHeaderBufferBytes;
    *out.responseHeaders = fits ? block : Text(kHeaderBufferBytes, ' ');
    out.responseCookies->clear();
    const bool merge = options.mergeCookies && options.requestCookies != nullptr;
    CollectAndMergeCookies(fits ? SplitText(block, "\r\n") : std::vector<Text>(),
                           *out.responseCookies, merge ? options.requestCookies : nullptr);
}

}  // namespace

ByteBuffer WinInetRequest(const Text& url, const HttpRequestOptions& options) {
    // A proxy text or URL that would break lines opens no session or request.
    if (HasLineBreak(options.proxy) || HasControlBytes(url)) {
        return {};
    }
    const CrackedUrl target = SplitUrlByMarkers(url);
    if (target.host.empty()) {
        return {};
    }
    Outputs out(options);
    const int method = ClampedMethod(options.method);
    TransportRequest request;
    ChooseSessionProxy(options, target.https, request);
    OpenRequest(target, method, options, request);

    const Text h = BuildHeaderText(options, method, url);
    // Only http and https are spoken, and only to a host a connection can be opened to; other
    // URLs fail at the send as an unknown host does.
    const bool sendable =
        !NamesOtherScheme(url) && UsableHost(target.host) && AddHeaderLines(h, options, request);
    AttachMethodBody(method, options, out, request);
    TransportResponse response = sendable ? PerformExchange(request) : TransportResponse();
    if (response.stage == TransportStage::Send || response.stage == TransportStage::Receive) {
        response.body.clear();
        response.headerBlock.clear();
    }
    TakeResponse(response, options, out);
    return std::move(response.body);
}

}  // namespace trelvano
