// WinInetRequest: one exchange with a Referer-carrying default header text, the agent as its
// own setting, a 5000-byte header block and the process's cookie store when cookies are not
// given.
#include "http/cookie_text.h"
#include "http/cracked_url.h"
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
constexpr long kReadPieceBytes = 1024;
constexpr long kPhaseLimitMs = 30000;

Text AgentFor(const Text& h) {
    if (!ContainsIgnoringCase(h, "User-Agent:")) {
        return kDefaultAgent;
    }
    const Text agent = Trim(TextBetween(h + "\r\n", "User-Agent:", "\r\n"));
    return agent.empty() ? HeaderLineValue(h) : agent;
}

void AddDefaultHeaders(Text& h, const Text& url, int method) {
    if (!ContainsIgnoringCase(h, "Accept:")) {
        h += h.empty() ? "Accept: */*" : "\r\nAccept: */*";
    }
    if (!ContainsIgnoringCase(h, "Referer:")) {
        h += "\r\nReferer: " + url;
    }
    if (!ContainsIgnoringCase(h, "Accept-Language:")) {
        h += "\r\nAccept-Language: zh-cn";
    }
    if (method == 1 && !ContainsIgnoringCase(h, "Content-Type:")) {
        h += "\r\nContent-Type: application/x-www-form-urlencoded";
    }
}

}  // namespace

ByteBuffer WinInetRequest(const Text& url, const HttpRequestOptions& options) {
    Text scratchResponseCookies;
    Text scratchResponseHeaders;
    ByteBuffer scratchBodyBytes;
    Text& responseCookies = OutOrScratch(options.responseCookies, scratchResponseCookies);
    Text& responseHeaders = OutOrScratch(options.responseHeaders, scratchResponseHeaders);
    ByteBuffer& bodyBytes = OutOrScratch(options.bodyBytes, scratchBodyBytes);
    const bool cookiesGiven = options.requestCookies != nullptr;

    Text h = options.requestHeaders;
    if (options.normaliseHeaderNames) {
        h = NormaliseHeaderText(h);
    }
    const int method = (options.method < 0 || options.method > 7) ? 0 : options.method;
    const bool https = ToLowerAscii(url.substr(0, 8)) == "https://";
    const Text agent = AgentFor(h);

    TransportRequest request;
    if (!options.proxy.empty()) {
        const Text named = options.socksProxy ? "SOCKS=" + options.proxy
                           : https            ? options.proxy
                                              : "http=" + options.proxy;
        ChooseProxy(named, https, request);
    }
    // Without a host there is nothing to connect to: the connection cannot be opened.
    const Text host = UrlHost(url);
    if (host.empty()) {
        return {};
    }
    int port = UrlPort(url);
    if (port <= 0 || port > 65535) {
        port = https ? 443 : 80;
    }
    request.url = TransportUrl(https, host, port, UrlPath(url));
    request.method = MethodName(method);
    request.followRedirects = !options.noRedirect;
    request.useCookieStore = !cookiesGiven;
    request.connectTimeoutMs = kPhaseLimitMs;
    request.stallTimeoutMs = kPhaseLimitMs;
    request.readPieceSize = kReadPieceBytes;

    if (options.addDefaultHeaders) {
        AddDefaultHeaders(h, url, method);
    }
    const Text requestCookies = cookiesGiven ? *options.requestCookies : Text();
    if (!requestCookies.empty()) {
        h += requestCookies.find("Cookie:") != Text::npos ? "\r\n" + requestCookies
                                                          : "\r\nCookie: " + requestCookies;
    }
    for (Text& line : NonEmptyLines(h)) {
        request.headerLines.push_back(std::move(line));
    }
    if (!ContainsIgnoringCase(h, "User-Agent:")) {
        request.headerLines.push_back("User-Agent: " + agent);
    }
    if (method != 0) {
        if (bodyBytes.empty()) {
            bodyBytes = ToBytes(options.bodyText);
        }
        request.body = bodyBytes;
        request.sendBody = true;
    }

    TransportResponse response = PerformExchange(request);
    if (response.stage == TransportStage::Send || response.stage == TransportStage::Receive) {
        response.body.clear();
        response.headerBlock.clear();
    }
    const Text block = BytesAsText(ToBytes(response.headerBlock));
    const bool fits = !block.empty() && block.size() + 1 <= kHeaderBufferBytes;
    responseHeaders = fits ? block : Text(kHeaderBufferBytes, ' ');

    responseCookies.clear();
    if (fits) {
        CollectResponseCookies(SplitText(responseHeaders, "\r\n"), responseCookies);
    }
    if (options.mergeCookies && cookiesGiven) {
        responseCookies = MergeCookieText(*options.requestCookies, responseCookies);
    }
    return std::move(response.body);
}

}  // namespace trelvano
