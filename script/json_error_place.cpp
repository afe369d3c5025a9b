// Finds where in a parsed text the engine's JSON error lies.
#include "script/json_error_place.h"

#include <algorithm>
#include <cstdint>

#include "text/charset.h"

namespace trelvano {

// Duktape names the place of a JSON error as "at offset N", N being one past the byte at fault.
void LocateJsonError(std::string_view message, std::string_view utf8Text, ScriptError& error) {
    constexpr std::string_view kMarker = "at offset ";
    const std::size_t marker = message.find(kMarker);
    if (marker == std::string_view::npos) {
        return;
    }
    std::size_t offset = 0;
    bool anyDigit = false;
    for (std::size_t i = marker + kMarker.size(); i < message.size() && message[i] >= '0' &&
                                                  message[i] <= '9' && offset < utf8Text.size() + 1;
         ++i) {
        offset = offset * 10 + static_cast<std::size_t>(message[i] - '0');
        anyDigit = true;
    }
    if (!anyDigit) {
        return;
    }
    std::size_t fault = std::min(offset > 0 ? offset - 1 : 0, utf8Text.size());
    // Trailing text is reported at the whitespace before it; no error lies in whitespace.
    while (fault < utf8Text.size() &&
           std::string_view(" \t\r\n").find(utf8Text[fault]) != std::string_view::npos) {
        ++fault;
    }
    const std::size_t lineStart = [&] {
        const std::size_t lastFeed = utf8Text.substr(0, fault).rfind('\n');
        return lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    }();
    std::int32_t line = 1;
    for (std::size_t i = 0; i < lineStart; ++i) {
        line += utf8Text[i] == '\n' ? 1 : 0;
    }
    std::int32_t column = 1;
    for (std::size_t i = lineStart; i < fault; ++i) {
        // Continuation bytes belong to the character before them.
        column += (static_cast<unsigned char>(utf8Text[i]) & 0xC0) == 0x80 ? 0 : 1;
    }
    std::size_t lineEnd = utf8Text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) {
        lineEnd = utf8Text.size();
    }
    std::string_view lineText = utf8Text.substr(lineStart, lineEnd - lineStart);
    if (!lineText.empty() && lineText.back() == '\r') {
        lineText.remove_suffix(1);
    }
    error.Line = line;
    error.Column = column;
    error.SourceText = Utf8ToGbk(lineText);
}

}  // namespace trelvano
