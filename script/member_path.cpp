// Splits a plain member path into the names it walks, so it can be read without compiling it.
#include "script/member_path.h"

#include <algorithm>
#include <array>

namespace trelvano {

namespace {

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}

bool IsNamePart(char c) {
    return IsNameStart(c) || (c >= '0' && c <= '9');
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Words that are not names where the path starts, in sorted order.
bool IsReservedWord(std::string_view name) {
    static constexpr std::array<std::string_view, 46> kWords = {
        "arguments", "break",   "case",       "catch",     "class",    "const",  "continue",
        "debugger",  "default", "delete",     "do",        "else",     "enum",   "export",
        "extends",   "false",   "finally",    "for",       "function", "if",     "implements",
        "import",    "in",      "instanceof", "interface", "let",      "new",    "null",
        "package",   "private", "protected",  "public",    "return",   "static", "super",
        "switch",    "this",    "throw",      "true",      "try",      "typeof", "var",
        "void",      "while",   "with",       "yield"};
    static_assert(std::is_sorted(kWords.begin(), kWords.end()));
    return std::binary_search(kWords.begin(), kWords.end(), name);
}

std::size_t NameEnd(std::string_view path, std::size_t start) {
    if (start >= path.size() || !IsNameStart(path[start])) {
        return start;
    }
    std::size_t end = start + 1;
    while (end < path.size() && IsNamePart(path[end])) {
        ++end;
    }
    return end;
}

// A quoted key may hold anything but its quote, a backslash and the line terminators (LF, CR
// and U+2028, U+2029, which are E2 80 A8 and E2 80 A9 in UTF-8).
bool IsPlainKeyText(std::string_view key, char quote) {
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        if (c == quote || c == '\\' || c == '\r' || c == '\n') {
            return false;
        }
        if (c == '\xE2' && key.substr(i, 2) == "\xE2\x80" && i + 2 < key.size() &&
            (key[i + 2] == '\xA8' || key[i + 2] == '\xA9')) {
            return false;
        }
    }
    return true;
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
    std::size_t at = NameEnd(utf8Path, 0);
    if (at == 0 || IsReservedWord(utf8Path.substr(0, at))) {
        return false;
    }
    steps.push_back(utf8Path.substr(0, at));
    while (at < utf8Path.size()) {
        if (utf8Path[at] == '.') {
            const std::size_t end = NameEnd(utf8Path, at + 1);
            if (end == at + 1) {
                return false;
            }
            steps.push_back(utf8Path.substr(at + 1, end - at - 1));
            at = end;
            continue;
        }
        if (utf8Path[at] != '[' || at + 2 >= utf8Path.size()) {
            return false;
        }
        const char opening = utf8Path[at + 1];
        if (opening == '\'' || opening == '"') {
            const std::size_t close = utf8Path.find(opening, at + 2);
            if (close == std::string_view::npos || close + 1 >= utf8Path.size() ||
                utf8Path[close + 1] != ']') {
                return false;
            }
            const std::string_view key = utf8Path.substr(at + 2, close - at - 2);
            if (!IsPlainKeyText(key, opening)) {
                return false;
            }
            steps.push_back(key);
            at = close + 2;
            continue;
        }
        std::size_t end = at + 1;
        while (end < utf8Path.size() && IsDigit(utf8Path[end])) {
            ++end;
        }
        const std::string_view digits = utf8Path.substr(at + 1, end - at - 1);
        // "[07]" would be read as an octal literal by the engine, and a long run of digits as a
        // number whose text differs from the digits.
        if (digits.empty() || (digits.size() > 1 && digits.front() == '0') || digits.size() > 15 ||
            end >= utf8Path.size() || utf8Path[end] != ']') {
            return false;
        }
        steps.push_back(digits);
        at = end + 1;
    }
    return true;
}

}  // namespace trelvano
