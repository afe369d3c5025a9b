// Finds where in a parsed text the engine's JSON error lies.
#include "script/json_error_place.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "script/json_reader.h"
#include "text/charset.h"

namespace trelvano {

namespace {

// One past the byte at fault, as Duktape names it in a syntax error: "at offset N".
std::optional<std::size_t> NamedOffset(std::string_view message, std::string_view utf8Text) {
    constexpr std::string_view kMarker = "at offset ";
    const std::size_t marker = message.find(kMarker);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    std::size_t offset = 0;
    bool anyDigit = false;
    for (std::size_t i = marker + kMarker.size(); i < message.size() && message[i] >= '0' &&
                                                  message[i] <= '9' && offset < utf8Text.size() + 1;
         ++i) {
        offset = offset * 10 + static_cast<std::size_t>(message[i] - '0');
        anyDigit = true;
    }
    return anyDigit ? std::optional<std::size_t>(offset) : std::nullopt;
}

bool IsNumberCharacter(char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
}

// Whether the exponent of a number as the engine's reader takes it in (a run of the characters
// above) passes the engine's limit, counting its digits as the engine does: in order, until one
// takes the value past the limit.
bool ExponentPassesLimit(std::string_view number) {
    std::size_t at = number.find_first_of("eE");
    if (at == std::string_view::npos) {
        return false;
    }
    ++at;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) {
        ++at;
    }
    std::uint32_t exponent = 0;
    for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
        exponent = exponent * 10 + static_cast<std::uint32_t>(number[at] - '0');
        if (exponent > kLargestJsonExponent) {
            return true;
        }
    }
    return false;
}

// A number refused for its exponent names no place. The engine reads the text in order, so the
// refused number is the first outside strings whose exponent passes the limit; the place given
// is one past its end, where a malformed number's syntax error lies.
std::optional<std::size_t> RefusedNumberEnd(std::string_view utf8Text) {
    std::size_t at = 0;
    while (at < utf8Text.size()) {
        const char c = utf8Text[at];
        if (c == '"') {
            for (++at; at < utf8Text.size() && utf8Text[at] != '"'; ++at) {
                at += utf8Text[at] == '\\' ? 1 : 0;
            }
            ++at;
            continue;
        }
        if (c != '-' && (c < '0' || c > '9')) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < utf8Text.size() && IsNumberCharacter(utf8Text[end])) {
            ++end;
        }
        if (ExponentPassesLimit(utf8Text.substr(at, end - at))) {
            return end;
        }
        at = end;
    }
    return std::nullopt;
}

}  // namespace

void LocateJsonError(std::string_view message, std::string_view utf8Text, ScriptError& error) {
    std::optional<std::size_t> offset = NamedOffset(message, utf8Text);
    if (!offset && message.find("exponent too large") != std::string_view::npos) {
        offset = RefusedNumberEnd(utf8Text);
    }
    if (!offset) {
        return;
    }
    std::size_t fault = std::min(*offset > 0 ? *offset - 1 : 0, utf8Text.size());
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
