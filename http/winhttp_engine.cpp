// WinHttpApiRequest: one exchange with the engine's own header text, numbered failure texts,
// cookie collection and the re-decoding of HTML pages that name their charset.
#include <array>

#include "http/cookie_text.h"
#include "http/cracked_url.h"
#include "http/curl_transport.h"
#include "http/engine_support.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "http/transport_settings.h"
#include "http/winhttp_failure.h"
#include "script/regex_matcher.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

struct DefaultHeader {
    const char* searchText;
    const char* line;
    bool postOnly;
};

constexpr std::array<DefaultHeader, 6> kDefaultHeaders = {{
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    {"Accept-Encoding: ", "Accept-Encoding: identity\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
}};

constexpr char kMetaCharsetPattern[] = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr std::size_t kCharsetSearchBytes = 1024;
constexpr int kDefaultTimeoutMs = 30000;

Text BuildHeaderText(const HttpRequestOptions& options, const Text& requestCookies) {
    Text h = options.requestHeaders.empty() ? Text() : options.requestHeaders + "\r\n";
    if (options.addDefaultHeaders) {
        for (const auto& header : kDefaultHeaders) {
            if (header.postOnly && options.method != 1) {
                continue;
            }
            if (!ContainsIgnoringCase(h, header.searchText)) {
                h += header.line;
            }
        }
    }
    if (options.normaliseHeaderNames) {
        h = NormaliseHeaderText(h);
    }
    if (h.find("Connection") != Text::npos && HeaderValue(h, "Connection") == "keep-alive") {
        const Text keepAlive = "Connection: keep-alive\r\n";
        for (std::size_t at = h.find(keepAlive); at != Text::npos; at = h.find(keepAlive, at)) {
            h.erase(at, keepAlive.size());
        }
    }
    if (!ContainsIgnoringCase(h, "Cookie:") && !requestCookies.empty()) {
        h += ContainsIgnoringCase(requestCookies, "Cookie:")
                 ? "\r\n" + requestCookies + "\r\n"
                 : "\r\nCookie: " + requestCookies + "\r\n";
    }
    return h;
}

// The platform's decoding of a page by its declared charset; the plain text when that fails.
Text DecodeDeclaredCharset(RegexMatcher& matcher, const ByteBuffer& body, Text text) {
    if (!matcher.Create(kMetaCharsetPattern, text.substr(0, kCharsetSearchBytes))) {
        return text;
    }
    const Text charset = matcher.GetSubMatch(1, 1);
    if (charset.empty() || charset == "gbk" || charset == "gb2312") {
        return text;
    }
    const ByteBuffer decoded = ConvertCharset(body, charset, "");
    return decoded.empty() ? text : BytesAsText(decoded);
}

}  // namespace

Text WinHttpApiRequest(const Text& url, const HttpRequestOptions& options) {
    Text scratchRequestCookies;
    Text scratchResponseCookies;
    Text scratchResponseHeaders;
    Text scratchRedirect;
    Text scratchStatus;
    ByteBuffer scratchBody;
    Text& requestCookies = OutOrScratch(options.requestCookies, scratchRequestCookies);
    Text& responseCookies = OutOrScratch(options.responseCookies, scratchResponseCookies);
    Text& responseHeaders = OutOrScratch(options.responseHeaders, scratchResponseHeaders);
    Text& redirectLocation = OutOrScratch(options.redirectLocation, scratchRedirect);
    Text& statusText = OutOrScratch(options.statusText, scratchStatus);
    ByteBuffer& responseBody = OutOrScratch(options.responseBody, scratchBody);

    const TransportSettings& settings = CurrentTransportSettings();
    auto processPendingEvents = [&settings] {
        if (settings.processPendingEvents) {
            settings.processPendingEvents();
        }
    };
    auto fail = [&](WinHttpFailure failure) {
        statusText = WinHttpFailureText(failure);
        processPendingEvents();
        return Text();
    };

    RegexMatcher matcher;
    const std::optional<CrackedUrl> cracked = CrackUrl(url);
    if (!cracked) {
        return fail(WinHttpFailure::UrlSplit);
    }
    processPendingEvents();

    TransportRequest request;
    request.url = TransportUrl(*cracked, ObjectName(*cracked));
    if (!options.proxy.empty()) {
        ChooseProxy(cracked->https ? options.proxy : "http=" + options.proxy, cracked->https,
                    request);
    }
    processPendingEvents();
    const long limitMs =
        options.timeoutSeconds > 0 ? options.timeoutSeconds * 1000L : kDefaultTimeoutMs;
    request.connectTimeoutMs = limitMs;
    request.stallTimeoutMs = limitMs;
    processPendingEvents();
    request.method = MethodName(options.method);
    processPendingEvents();

    if (!options.serverUser.empty() && !options.serverPassword.empty()) {
        request.serverUser = options.serverUser;
        request.serverPassword = options.serverPassword;
    }
    if (!options.proxyUser.empty() && !options.proxyPassword.empty()) {
        request.proxyUser = options.proxyUser;
        request.proxyPassword = options.proxyPassword;
    }
    request.followRedirects = !options.noRedirect;

    for (Text& line : NonEmptyLines(BuildHeaderText(options, requestCookies))) {
        if (line.find(':') == Text::npos) {
            return fail(WinHttpFailure::AddHeaders);
        }
        request.headerLines.push_back(std::move(line));
    }
    processPendingEvents();

    request.body = ChosenBody(options);
    request.sendBody = !request.body.empty() || request.method == "POST" || request.method == "PUT";
    request.whileWaiting = settings.processPendingEvents;
    TransportResponse response = PerformExchange(request);
    if (options.certificateRefused != nullptr) {
        *options.certificateRefused = response.certificateRefused;
    }
    if (response.stage == TransportStage::Send) {
        return fail(WinHttpFailure::Send);
    }
    processPendingEvents();
    if (response.stage == TransportStage::Receive) {
        return fail(WinHttpFailure::Receive);
    }
    processPendingEvents();
    if (response.stage == TransportStage::ReadBody) {
        statusText = WinHttpFailureText(WinHttpFailure::ReadBody);
    }
    processPendingEvents();

    responseHeaders = BytesAsText(ToBytes(response.headerBlock));
    if (responseHeaders.size() >= 10) {
        const std::size_t end = responseHeaders.find("\r\n", 9);
        statusText = responseHeaders.substr(9, end == Text::npos ? Text::npos : end - 9);
    }
    const std::vector<Text> lines = SplitText(responseHeaders, "\r\n");
    CollectResponseCookies(lines, responseCookies);
    for (const Text& line : lines) {
        if (EqualsIgnoringCase(line.substr(0, 10), "Location: ")) {
            redirectLocation = line.substr(10);
        }
        processPendingEvents();
    }
    if (options.mergeCookies && !requestCookies.empty()) {
        responseCookies = MergeCookieText(requestCookies, responseCookies);
    }
    responseBody = response.body;

    Text result = DecodeDeclaredCharset(matcher, response.body, BytesAsText(response.body));
    processPendingEvents();
    return result;
}

}  // namespace trelvano
