// Splits a plain member path into the names it walks, so it can be read without compiling it.
#include "script/member_path.h"

#include <algorithm>
#include <array>

namespace trelvano {

namespace {

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || IsDigit(c);
}

// Words that are not names where the path starts. All are 2 to 10 small letters, which most
// names are not.
bool IsReservedWord(std::string_view name) {
    static constexpr std::array<std::string_view, 46> kWords = {
        "arguments", "break",   "case",       "catch",     "class",    "const",  "continue",
        "debugger",  "default", "delete",     "do",        "else",     "enum",   "export",
        "extends",   "false",   "finally",    "for",       "function", "if",     "implements",
        "import",    "in",      "instanceof", "interface", "let",      "new",    "null",
        "package",   "private", "protected",  "public",    "return",   "static", "super",
        "switch",    "this",    "throw",      "true",      "try",      "typeof", "var",
        "void",      "while",   "with",       "yield"};
    if (name.size() < 2 || name.size() > 10 || name.front() < 'a' || name.front() > 'y') {
        return false;
    }
    return std::find(kWords.begin(), kWords.end(), name) != kWords.end();
}

// The end of the name that starts at `at`; `at` itself when there is none.
const char* NameEnd(const char* at, const char* end) {
    if (at >= end || !IsNameStart(*at)) {
        return at;
    }
    ++at;
    while (at < end && IsNamePart(*at)) {
        ++at;
    }
    return at;
}

// The closing quote of a quoted key whose text starts at `at`, or null when the key holds a
// backslash or a line terminator (LF, CR, U+2028, U+2029: E2 80 A8 and E2 80 A9 in UTF-8) or
// is not closed.
const char* PlainKeyEnd(const char* at, const char* end, char quote) {
    for (; at < end; ++at) {
        const char c = *at;
        if (c == quote) {
            return at;
        }
        if (c == '\\' || c == '\r' || c == '\n' ||
            (c == '\xE2' && end - at >= 3 && at[1] == '\x80' &&
             (at[2] == '\xA8' || at[2] == '\xA9'))) {
            return nullptr;
        }
    }
    return nullptr;
}

// The end of a "[digits]" step whose digits start at `at`, or null. "[07]" would be read as an
// octal literal by the engine, and a long run of digits as a number whose text differs.
const char* IndexEnd(const char* at, const char* end) {
    const char* digitsEnd = at;
    while (digitsEnd < end && IsDigit(*digitsEnd)) {
        ++digitsEnd;
    }
    const auto count = digitsEnd - at;
    if (count == 0 || (count > 1 && *at == '0') || count > 15 || digitsEnd >= end ||
        *digitsEnd != ']') {
        return nullptr;
    }
    return digitsEnd;
}

}  // namespace

std::optional<std::vector<std::string_view>> SplitMemberPath(std::string_view utf8Path) {
    std::vector<std::string_view> steps;
    if (!SplitMemberPath(utf8Path, steps)) {
        return std::nullopt;
    }
    return steps;
}

bool SplitMemberPath(std::string_view utf8Path, std::vector<std::string_view>& steps) {
    steps.clear();
    const char* at = utf8Path.data();
    const char* const end = at + utf8Path.size();
    const char* nameEnd = NameEnd(at, end);
    if (nameEnd == at || IsReservedWord({at, static_cast<std::size_t>(nameEnd - at)})) {
        return false;
    }
    steps.emplace_back(at, static_cast<std::size_t>(nameEnd - at));
    at = nameEnd;
    while (at < end) {
        const char* stepStart = nullptr;
        const char* stepEnd = nullptr;
        if (*at == '.') {
            stepStart = at + 1;
            stepEnd = NameEnd(stepStart, end);
            at = stepEnd;
            if (stepEnd == stepStart) {
                return false;
            }
        } else if (*at == '[' && end - at >= 3 && (at[1] == '\'' || at[1] == '"')) {
            stepStart = at + 2;
            stepEnd = PlainKeyEnd(stepStart, end, at[1]);
            if (stepEnd == nullptr || end - stepEnd < 2 || stepEnd[1] != ']') {
                return false;
            }
            at = stepEnd + 2;
        } else if (*at == '[') {
            stepStart = at + 1;
            stepEnd = IndexEnd(stepStart, end);
            if (stepEnd == nullptr) {
                return false;
            }
            at = stepEnd + 1;
        } else {
            return false;
        }
        steps.emplace_back(stepStart, static_cast<std::size_t>(stepEnd - stepStart));
    }
    return true;
}

}  // namespace trelvano
