// Why a billboard load failed, in the few words its empty list shows, and how to try again.
#pragma once

#include "text/text_types.h"

namespace trelvano {

// What the exchange of a load left behind for telling why it failed.
struct LoadExchange {
    // The engine's status text: the status line's code and reason, or a numbered failure text.
    Text statusText;
    bool certificateRefused = false;
};

// The line a list shows after its load brought no billboard (GBK), such as
// "加载失败：无法连接到服务器，双击“刷新”重试".
Text LoadFailureNote(const LoadExchange& exchange);

}  // namespace trelvano
