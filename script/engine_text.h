// Conversions between the program's GBK text and the engines' Unicode forms.
#pragma once

#include <string>
#include <string_view>

#include "text/text_types.h"

namespace trelvano {

// Only the non-ASCII stretches go through the charset converter: responses and paths are
// mostly ASCII, which is the same byte in every one of these forms.
std::string GbkToEngineUtf8(std::string_view gbk);
Text EngineUtf8ToGbk(std::string_view utf8);  // CESU-8 surrogate pairs are joined
std::u32string GbkToCodePoints(std::string_view gbk);
Text CodePointsToGbk(std::u32string_view codePoints);

}  // namespace trelvano
