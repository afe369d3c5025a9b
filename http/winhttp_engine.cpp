// WinHttpApiRequest: one exchange with the engine's own header text, numbered failure texts,
// cookie collection and the re-decoding of HTML pages that name their charset.
#include <array>

#include "http/curl_transport.h"
#include "http/engine_support.h"
#include "http/header_text.h"
#include "http/request_engines.h"
#include "http/transport_settings.h"
#include "http/url_parts.h"
#include "http/winhttp_failure.h"
#include "script/regex_matcher.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

constexpr std::array<DefaultHeader, 6> kDefaultHeaders = {{
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)"},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*"},
    {"Accept-Encoding: ", "Accept-Encoding: identity"},
    {"Accept-Language: ", "Accept-Language: zh-cn"},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded", true},
    {"Cache-Control: ", "Cache-Control: no-cache"},
}};

constexpr char kMetaCharsetPattern[] = "<meta.+?charset=[^\\w]?([-\\w]+)";
constexpr std::size_t kCharsetSearchBytes = 1024;
constexpr int kDefaultTimeoutMs = 30000;

struct Outputs {
    explicit Outputs(const HttpRequestOptions& options)
        : requestCookies(options.requestCookies),
          responseCookies(options.responseCookies),
          responseHeaders(options.responseHeaders),
          redirectLocation(options.redirectLocation),
          statusText(options.statusText),
          responseBody(options.responseBody) {}

    OutSlot<Text> requestCookies;
    OutSlot<Text> responseCookies;
    OutSlot<Text> responseHeaders;
    OutSlot<Text> redirectLocation;
    OutSlot<Text> statusText;
    OutSlot<ByteBuffer> responseBody;
};

// Lets a window that made the request catch up between the stages of the exchange.
void PassPendingEvents() {
    const auto& processPendingEvents = CurrentTransportSettings().processPendingEvents;
    if (processPendingEvents) {
        processPendingEvents();
    }
}

// A failed step stores its text and gives "". The window catches up after it, except after
// the credential step.
Text Fail(Text& statusText, WinHttpFailure failure, bool passEvents = true) {
    statusText = WinHttpFailureText(failure);
    if (passEvents) {
        PassPendingEvents();
    }
    return "";
}

std::optional<CrackedUrl> SplitUrl(const Text& url) {
    return HasControlBytes(url) ? std::nullopt : CrackUrl(url);
}

// False for a proxy text that would break lines: the session cannot be opened with it.
bool ChooseSessionProxy(const Text& proxy, bool https, TransportRequest& request) {
    if (HasLineBreak(proxy)) {
        return false;
    }
    if (!proxy.empty()) {
        ChooseProxy(https ? proxy : "http=" + proxy, https, request);
    }
    return true;
}

void SetTimeLimits(int timeoutSeconds, TransportRequest& request) {
    const long limitMs = timeoutSeconds > 0 ? timeoutSeconds * 1000L : kDefaultTimeoutMs;
    request.connectTimeoutMs = limitMs;
    request.stallTimeoutMs = limitMs;
}

// Each pair goes out only when both of its texts are given; none may carry a line break.
bool SetCredentials(const HttpRequestOptions& options, TransportRequest& request) {
    if (AnyHasLineBreak(options.serverUser, options.serverPassword, options.proxyUser,
                        options.proxyPassword)) {
        return false;
    }
    if (!options.serverUser.empty() && !options.serverPassword.empty()) {
        request.serverUser = options.serverUser;
        request.serverPassword = options.serverPassword;
    }
    if (!options.proxyUser.empty() && !options.proxyPassword.empty()) {
        request.proxyUser = options.proxyUser;
        request.proxyPassword = options.proxyPassword;
    }
    return true;
}

Text RemoveKeepAliveLines(Text h) {
    if (h.find("Connection") == Text::npos || HeaderValue(h, "Connection") != "keep-alive") {
        return h;
    }
    return ReplaceAll(h, "Connection: keep-alive\r\n", "");
}

Text BuildHeaderText(const HttpRequestOptions& options, const Text& requestCookies) {
    Text h = options.requestHeaders.empty() ? Text() : options.requestHeaders + "\r\n";
    if (options.addDefaultHeaders) {
        AppendDefaultHeaders(h, kDefaultHeaders, LineBreak::After, options.method, "");
    }
    if (options.normaliseHeaderNames) {
        h = NormaliseHeaderText(h);
    }
    h = RemoveKeepAliveLines(std::move(h));
    if (!ContainsIgnoringCase(h, "Cookie:") && !requestCookies.empty()) {
        h += ContainsIgnoringCase(requestCookies, "Cookie:")
                 ? "\r\n" + requestCookies + "\r\n"
                 : "\r\nCookie: " + requestCookies + "\r\n";
    }
    return h;
}

// Every line must be one "name: value" line; a cookie text with a line break would add lines.
bool AddHeaderLines(const HttpRequestOptions& options, const Text& requestCookies,
                    TransportRequest& request) {
    if (HasLineBreak(requestCookies)) {
        return false;
    }
    for (Text& line : NonEmptyLines(BuildHeaderText(options, requestCookies))) {
        if (line.find(':') == Text::npos || HasLineBreak(line)) {
            return false;
        }
        request.headerLines.push_back(std::move(line));
    }
    return true;
}

// The header block as the platform reports it, and the status text cut from its first line.
std::vector<Text> TakeHeaderBlock(const std::string& headerBlock, Outputs& out) {
    *out.responseHeaders = BytesAsText(ToBytes(headerBlock));
    const Text& block = *out.responseHeaders;
    if (block.size() >= 10) {
        const std::size_t end = block.find("\r\n", 9);
        *out.statusText = block.substr(9, end == Text::npos ? Text::npos : end - 9);
    }
    return SplitText(block, "\r\n");
}

void NoteLocation(const Text& line, Text& redirectLocation) {
    if (EqualsIgnoringCase(line.substr(0, 10), "Location: ")) {
        redirectLocation = line.substr(10);
    }
}

// The platform's decoding of a page by its declared charset; the plain text when that fails.
// A page in code page 936 under any of its names is the program's text already.
Text DecodeDeclaredCharset(RegexMatcher& matcher, const ByteBuffer& body) {
    Text text = BytesAsText(body);
    if (!matcher.Create(kMetaCharsetPattern, text.substr(0, kCharsetSearchBytes))) {
        return text;
    }
    const Text charset = matcher.GetSubMatch(1, 1);
    if (charset.empty() || NamesCodePage936(charset)) {
        return text;
    }
    const ByteBuffer decoded = ConvertCharset(body, charset, "");
    return decoded.empty() ? text : BytesAsText(decoded);
}

}  // namespace

Text WinHttpApiRequest(const Text& url, const HttpRequestOptions& options) {
    Outputs out(options);
    RegexMatcher matcher;

    const std::optional<CrackedUrl> cracked = SplitUrl(url);
    if (!cracked) {
        return Fail(*out.statusText, WinHttpFailure::UrlSplit);
    }
    PassPendingEvents();
    TransportRequest request;
    request.url = TransportUrl(*cracked, ObjectName(*cracked));
    if (!ChooseSessionProxy(options.proxy, cracked->https, request)) {
        return Fail(*out.statusText, WinHttpFailure::SessionOpen);
    }
    PassPendingEvents();
    SetTimeLimits(options.timeoutSeconds, request);
    PassPendingEvents();
    request.method = MethodName(options.method);
    PassPendingEvents();
    if (!SetCredentials(options, request)) {
        return Fail(*out.statusText, WinHttpFailure::Credentials, false);
    }
    request.followRedirects = !options.noRedirect;
    if (!AddHeaderLines(options, *out.requestCookies, request)) {
        return Fail(*out.statusText, WinHttpFailure::AddHeaders);
    }
    PassPendingEvents();

    AttachBody(request, ChosenBody(options));
    ApplyDocumentLimits(options, request);
    request.whileWaiting = CurrentTransportSettings().processPendingEvents;
    TransportResponse response = PerformExchange(request);
    if (options.certificateRefused != nullptr) {
        *options.certificateRefused = response.certificateRefused;
    }
    if (response.stage == TransportStage::Send) {
        return Fail(*out.statusText, WinHttpFailure::Send);
    }
    PassPendingEvents();
    if (response.stage == TransportStage::Receive) {
        return Fail(*out.statusText, WinHttpFailure::Receive);
    }
    PassPendingEvents();
    if (response.stage == TransportStage::ReadBody) {
        *out.statusText = WinHttpFailureText(WinHttpFailure::ReadBody);
    }
    PassPendingEvents();

    const std::vector<Text> lines = TakeHeaderBlock(response.headerBlock, out);
    for (const Text& line : lines) {
        NoteLocation(line, *out.redirectLocation);
        PassPendingEvents();
    }
    const bool merge = options.mergeCookies && !out.requestCookies->empty();
    CollectAndMergeCookies(lines, *out.responseCookies, merge ? &*out.requestCookies : nullptr);
    Text result = DecodeDeclaredCharset(matcher, response.body);
    *out.responseBody = std::move(response.body);
    PassPendingEvents();
    return result;
}

}  // namespace trelvano
