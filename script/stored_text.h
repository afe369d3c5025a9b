// How a stored text keeps its backslashes inside the engine, and how texts come back out.
#pragma once

#include <string>
#include <string_view>

#include "text/text_types.h"

namespace trelvano {

// A stored text keeps every backslash as U+2400, so that its JSON rendering carries the
// backslash unescaped. GBK in, the engine's UTF-8 out.
std::string ToStoredText(std::string_view gbk);

// The engine's UTF-8 as GBK, every U+2400 turned back into a backslash.
Text FromEngineText(std::string_view utf8);

}  // namespace trelvano
