// How a stored text keeps its backslashes inside the engine, and how texts come back out.
#include "script/stored_text.h"

#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {
constexpr std::string_view kStandIn = "\xE2\x90\x80";  // U+2400 in UTF-8
}  // namespace

std::string ToStoredText(std::string_view gbk) {
    // No byte of a multi-byte UTF-8 sequence is a backslash, so the replacement is safe here,
    // while in GBK a trail byte may have the backslash's code.
    return ReplaceAll(GbkToUtf8(gbk), "\\", kStandIn);
}

Text FromEngineText(std::string_view utf8) {
    if (utf8.find(kStandIn) == std::string_view::npos) {
        return Utf8ToGbk(utf8);
    }
    return Utf8ToGbk(ReplaceAll(Text(utf8), kStandIn, "\\"));
}

}  // namespace trelvano
