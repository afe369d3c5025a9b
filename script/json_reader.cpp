// Reads the common forms of JSON text into a value builder, and declines everything else.
#include "script/json_reader.h"

#include <cstring>

namespace trelvano {

namespace {

// Well below the engine's own limit, so that what is declined for depth still gets its answer
// (or its error) from the engine. The reader keeps its levels in a fixed array: every frame here
// may be left by a jump.
constexpr int kMaxDepth = 400;

struct Cursor {
    const char* at;
    const char* end;

    bool AtEnd() const { return at >= end; }
};

struct Level {
    bool object;
    std::uint32_t count;
};

void SkipSpace(Cursor& cursor) {
    while (!cursor.AtEnd() &&
           (*cursor.at == ' ' || *cursor.at == '\t' || *cursor.at == '\n' || *cursor.at == '\r')) {
        ++cursor.at;
    }
}

bool IsContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length of the well-formed UTF-8 of one character up to U+FFFF, not a surrogate, at the
// cursor; 0 for anything else.
std::size_t CharacterLength(const Cursor& cursor) {
    const auto lead = static_cast<unsigned char>(cursor.at[0]);
    const auto left = cursor.end - cursor.at;
    if (lead >= 0xC2 && lead <= 0xDF) {
        return left >= 2 && IsContinuation(cursor.at[1]) ? 2 : 0;
    }
    if (lead < 0xE0 || lead > 0xEF || left < 3 || !IsContinuation(cursor.at[1]) ||
        !IsContinuation(cursor.at[2])) {
        return 0;
    }
    const auto second = static_cast<unsigned char>(cursor.at[1]);
    const bool overlong = lead == 0xE0 && second < 0xA0;
    const bool surrogate = lead == 0xED && second >= 0xA0;
    return overlong || surrogate ? 0 : 3;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// The four hex digits after "\u", written out in UTF-8; surrogates are declined.
bool UnescapeCharacter(Cursor& cursor, char*& out) {
    if (cursor.end - cursor.at < 4) {
        return false;
    }
    unsigned code = 0;
    for (int i = 0; i < 4; ++i) {
        const int digit = HexDigit(cursor.at[i]);
        if (digit < 0) {
            return false;
        }
        code = code * 16 + static_cast<unsigned>(digit);
    }
    cursor.at += 4;
    if (code >= 0xD800 && code <= 0xDFFF) {
        return false;
    }
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return true;
}

// The escape after a backslash.
bool Unescape(Cursor& cursor, char*& out) {
    if (cursor.AtEnd()) {
        return false;
    }
    const char c = *cursor.at++;
    switch (c) {
        case '"':
        case '\\':
        case '/':
            *out++ = c;
            return true;
        case 'b':
            *out++ = '\b';
            return true;
        case 'f':
            *out++ = '\f';
            return true;
        case 'n':
            *out++ = '\n';
            return true;
        case 'r':
            *out++ = '\r';
            return true;
        case 't':
            *out++ = '\t';
            return true;
        case 'u':
            return UnescapeCharacter(cursor, out);
        default:
            return false;
    }
}

// Whether the eight bytes at `at` are all plain text: printable ASCII other than the quote and
// the backslash.
bool EightPlainBytesAt(const char* at) {
    std::uint64_t bytes = 0;
    std::memcpy(&bytes, at, sizeof bytes);
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHighs = 0x8080808080808080u;
    const auto hasZeroByte = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    const std::uint64_t control = (bytes - 0x20 * kOnes) & ~bytes & kHighs;
    return ((bytes & kHighs) | control | hasZeroByte(bytes ^ ('"' * kOnes)) |
            hasZeroByte(bytes ^ ('\\' * kOnes))) == 0;
}

// The string whose opening quote is at the cursor. Text without escapes is pushed straight
// from the input; once an escape turns up the text is unescaped into `scratch`.
bool ReadString(Cursor& cursor, char* scratch, JsonValueBuilder& builder) {
    const char* start = ++cursor.at;
    char* out = nullptr;
    while (!cursor.AtEnd()) {
        if (cursor.end - cursor.at >= 8 && EightPlainBytesAt(cursor.at)) {
            if (out != nullptr) {
                std::memcpy(out, cursor.at, 8);
                out += 8;
            }
            cursor.at += 8;
            continue;
        }
        const auto c = static_cast<unsigned char>(*cursor.at);
        if (c == '"') {
            if (out == nullptr) {
                builder.PushString(start, static_cast<std::size_t>(cursor.at - start));
            } else {
                builder.PushString(scratch, static_cast<std::size_t>(out - scratch));
            }
            ++cursor.at;
            return true;
        }
        if (c == '\\') {
            if (out == nullptr) {
                std::memcpy(scratch, start, static_cast<std::size_t>(cursor.at - start));
                out = scratch + (cursor.at - start);
            }
            ++cursor.at;
            if (!Unescape(cursor, out)) {
                return false;
            }
            continue;
        }
        const std::size_t length = c < 0x20 ? 0 : c < 0x80 ? 1 : CharacterLength(cursor);
        if (length == 0) {
            return false;
        }
        if (out != nullptr) {
            std::memcpy(out, cursor.at, length);
            out += length;
        }
        cursor.at += length;
    }
    return false;
}

bool SkipDigits(Cursor& cursor) {
    const char* start = cursor.at;
    while (!cursor.AtEnd() && *cursor.at >= '0' && *cursor.at <= '9') {
        ++cursor.at;
    }
    return cursor.at > start;
}

// The digits of an exponent, when there are some and the engine takes them: a text it refuses
// is declined, so that the engine reads it and reports its own error.
bool ReadExponentDigits(Cursor& cursor) {
    const char* start = cursor.at;
    std::uint32_t exponent = 0;
    while (!cursor.AtEnd() && *cursor.at >= '0' && *cursor.at <= '9') {
        exponent = exponent * 10 + static_cast<std::uint32_t>(*cursor.at - '0');
        if (exponent > kLargestJsonExponent) {
            return false;
        }
        ++cursor.at;
    }
    return cursor.at > start;
}

// A number as JSON writes it. A whole number of up to 15 digits is exact in a double and read
// here; the engine's own number reader takes every other, so that it rounds as it always does.
bool ReadNumber(Cursor& cursor, JsonValueBuilder& builder) {
    const char* start = cursor.at;
    const bool negative = *cursor.at == '-';
    if (negative) {
        ++cursor.at;
    }
    const char* digits = cursor.at;
    if (!cursor.AtEnd() && *cursor.at == '0') {
        ++cursor.at;
    } else if (!SkipDigits(cursor)) {
        return false;
    }
    const std::size_t digitCount = static_cast<std::size_t>(cursor.at - digits);
    bool whole = true;
    if (!cursor.AtEnd() && *cursor.at == '.') {
        ++cursor.at;
        whole = false;
        if (!SkipDigits(cursor)) {
            return false;
        }
    }
    if (!cursor.AtEnd() && (*cursor.at == 'e' || *cursor.at == 'E')) {
        ++cursor.at;
        whole = false;
        if (!cursor.AtEnd() && (*cursor.at == '+' || *cursor.at == '-')) {
            ++cursor.at;
        }
        if (!ReadExponentDigits(cursor)) {
            return false;
        }
    }
    if (!whole || digitCount > 15) {
        builder.PushNumberText(start, static_cast<std::size_t>(cursor.at - start));
        return true;
    }
    double value = 0;
    for (const char* at = digits; at < digits + digitCount; ++at) {
        value = value * 10 + (*at - '0');
    }
    builder.PushNumber(negative ? -value : value);
    return true;
}

bool ReadWord(Cursor& cursor, const char* word, std::size_t size) {
    if (static_cast<std::size_t>(cursor.end - cursor.at) < size ||
        std::memcmp(cursor.at, word, size) != 0) {
        return false;
    }
    cursor.at += size;
    return true;
}

enum class Start { Value, Object, Array, Declined };

// A whole value, or the opening of an object or array, pushed onto the builder's stack.
Start ReadValueStart(Cursor& cursor, char* scratch, JsonValueBuilder& builder) {
    SkipSpace(cursor);
    if (cursor.AtEnd()) {
        return Start::Declined;
    }
    bool read = false;
    switch (*cursor.at) {
        case '{':
            ++cursor.at;
            builder.PushObject();
            return Start::Object;
        case '[':
            ++cursor.at;
            builder.PushArray();
            return Start::Array;
        case '"':
            read = ReadString(cursor, scratch, builder);
            break;
        case 't':
            read = ReadWord(cursor, "true", 4);
            if (read) {
                builder.PushBoolean(true);
            }
            break;
        case 'f':
            read = ReadWord(cursor, "false", 5);
            if (read) {
                builder.PushBoolean(false);
            }
            break;
        case 'n':
            read = ReadWord(cursor, "null", 4);
            if (read) {
                builder.PushNull();
            }
            break;
        default:
            read = ReadNumber(cursor, builder);
    }
    return read ? Start::Value : Start::Declined;
}

// A member's name and its colon.
bool ReadKey(Cursor& cursor, char* scratch, JsonValueBuilder& builder) {
    SkipSpace(cursor);
    if (cursor.AtEnd() || *cursor.at != '"' || !ReadString(cursor, scratch, builder)) {
        return false;
    }
    SkipSpace(cursor);
    if (cursor.AtEnd() || *cursor.at != ':') {
        return false;
    }
    ++cursor.at;
    return true;
}

enum class After { NextValue, Done, Declined };

// A value is complete: it goes into its container, and the containers it completes close in
// turn, until another value is due or the text ends.
After CompleteValue(Cursor& cursor, char* scratch, JsonValueBuilder& builder, Level* levels,
                    int& depth) {
    while (depth > 0) {
        Level& top = levels[depth - 1];
        if (top.object) {
            builder.SetMember();
        } else {
            builder.SetElement(top.count++);
        }
        SkipSpace(cursor);
        if (cursor.AtEnd()) {
            return After::Declined;
        }
        const char c = *cursor.at++;
        if (c == ',') {
            return !top.object || ReadKey(cursor, scratch, builder) ? After::NextValue
                                                                    : After::Declined;
        }
        if (c != (top.object ? '}' : ']')) {
            return After::Declined;
        }
        --depth;
    }
    SkipSpace(cursor);
    return cursor.AtEnd() ? After::Done : After::Declined;
}

}  // namespace

bool ReadCommonJson(std::string_view text, char* scratch, JsonValueBuilder& builder) {
    Level levels[kMaxDepth];
    int depth = 0;
    Cursor cursor{text.data(), text.data() + text.size()};
    for (;;) {
        const Start start = ReadValueStart(cursor, scratch, builder);
        if (start == Start::Declined) {
            return false;
        }
        if (start != Start::Value) {
            if (depth == kMaxDepth) {
                return false;
            }
            levels[depth++] = {start == Start::Object, 0};
            SkipSpace(cursor);
            if (!cursor.AtEnd() && *cursor.at == (start == Start::Object ? '}' : ']')) {
                ++cursor.at;
                --depth;  // empty: complete at once
            } else if (start == Start::Array || ReadKey(cursor, scratch, builder)) {
                continue;
            } else {
                return false;
            }
        }
        const After after = CompleteValue(cursor, scratch, builder, levels, depth);
        if (after != After::NextValue) {
            return after == After::Done;
        }
    }
}

}  // namespace trelvano
