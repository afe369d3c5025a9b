// The numbered failure texts the WinHTTP-style engine stores in its status text.
#pragma once

#include "text/text_types.h"

namespace trelvano {

enum class WinHttpFailure {
    PlatformUnsupported,
    UrlSplit,
    SessionOpen,
    Timeouts,
    Connect,
    RequestOpen,
    Credentials,
    SecurityFlags,
    CookieOption,
    RedirectOption,
    AddHeaders,
    Send,
    Receive,
    ReadBody,
};

// The failure's text in GBK, exactly as callers compare it.
const Text& WinHttpFailureText(WinHttpFailure failure);

}  // namespace trelvano
