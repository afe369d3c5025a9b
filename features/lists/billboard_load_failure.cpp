// From the engine's status text to a reason a person can act on.
#include "features/lists/billboard_load_failure.h"

#include "http/winhttp_failure.h"
#include "text/charset.h"
#include "text/number_text.h"

namespace trelvano {

namespace {

// The reason in UTF-8: the engine's numbered failures first, then the answer's status code.
std::string Reason(const LoadExchange& exchange) {
    if (exchange.statusText == WinHttpFailureText(WinHttpFailure::Send)) {
        return exchange.certificateRefused ? "服务器证书未通过验证" : "无法连接到服务器";
    }
    if (exchange.statusText == WinHttpFailureText(WinHttpFailure::Receive)) {
        return "服务器没有回应";
    }
    const int status = LeadingInteger(exchange.statusText);
    if (status < 100 || status > 599) {
        // No status line came back: some other step of the request failed.
        return exchange.statusText.empty() ? "无法连接到服务器" : "请求未能完成";
    }
    if (status >= 300) {
        return "服务器返回错误 " + std::to_string(status);
    }
    return "无法识别服务器的回答";
}

}  // namespace

Text LoadFailureNote(const LoadExchange& exchange) {
    return Utf8ToGbk("加载失败：" + Reason(exchange) + "，双击“刷新”重试");
}

}  // namespace trelvano
