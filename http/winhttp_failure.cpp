// The WinHTTP-style engine's failure texts, kept in UTF-8 here and handed out in GBK.
#include "http/winhttp_failure.h"

#include <map>

#include "text/charset.h"

namespace trelvano {

// The table is built on the first call and never changed afterwards, so the returned reference
// stays valid for later calls. Lookup is by enumerator, so the order of the rows does not matter.
const Text& WinHttpFailureText(WinHttpFailure failure) {
    static const std::map<WinHttpFailure, Text> texts = [] {
        const std::pair<WinHttpFailure, const char*> utf8[] = {
            {WinHttpFailure::PlatformUnsupported, "700 当前系统不支持WinHttp服务!"},
            {WinHttpFailure::UrlSplit, "701 解析URL地址失败!"},
            {WinHttpFailure::SessionOpen, "702 创建WinHttp会话失败!"},
            {WinHttpFailure::Timeouts, "705 设置超时时间失败!"},
            {WinHttpFailure::Connect, "703 创建WinHttp连接失败!"},
            {WinHttpFailure::RequestOpen, "704 创建WinHttp请求失败!"},
            {WinHttpFailure::Credentials, "707 设置代理凭证失败!"},
            {WinHttpFailure::SecurityFlags, "忽略错误/证书错误  失败！"},
            {WinHttpFailure::CookieOption, "708 禁止自动设置Cookies失败!"},
            {WinHttpFailure::RedirectOption, "709 重定向设置失败!"},
            {WinHttpFailure::AddHeaders, "710 设置协议头失败!"},
            {WinHttpFailure::Send, "711 发送请求失败!"},
            {WinHttpFailure::Receive, "712 服务器未响应!"},
            {WinHttpFailure::ReadBody, "713 读取数据失败!"},
        };
        std::map<WinHttpFailure, Text> converted;
        for (const auto& [key, text] : utf8) {
            // Converting here, once per row, lets later calls skip the conversion. If two rows
            // shared a key, emplace would keep the first.
            converted.emplace(key, Utf8ToGbk(text));
        }
        return converted;
    }();
    // at() throws std::out_of_range for a value with no row, so a new enumerator needs a row in
    // the table too.
    return texts.at(failure);
}

}  // namespace trelvano
