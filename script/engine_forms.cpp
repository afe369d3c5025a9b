// The engine's forms of what crosses into it: stored texts and values, the accessors of
// compiled paths, and class tags.
#include "script/engine_forms.h"

#include <charconv>
#include <cmath>

#include "text/ascii_stretches.h"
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
    if (AsciiRunEnd(utf8, 0) == utf8.size()) {
        return Text(utf8);  // the stand-in is no ASCII, and ASCII is the same in GBK
    }
    if (utf8.find(kStandIn) == std::string_view::npos) {
        return Utf8ToGbk(utf8);
    }
    return Utf8ToGbk(ReplaceAll(Text(utf8), kStandIn, "\\"));
}

std::string_view EnginePath(std::string_view gbk, std::string& storage) {
    if (AsciiRunEnd(gbk, 0) == gbk.size()) {
        return gbk;
    }
    storage = GbkToUtf8(gbk);
    return storage;
}

std::optional<Text> WholeNumberText(double value) {
    constexpr double kLargestWholeNumber = 9007199254740991.0;
    if (!(std::fabs(value) <= kLargestWholeNumber) || value != std::trunc(value)) {
        return std::nullopt;
    }
    char digits[24];
    const auto written =
        std::to_chars(digits, digits + sizeof digits, static_cast<long long>(value));
    return Text(digits, written.ptr);
}

bool IsBlankJson(std::string_view json) {
    return json.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string EngineFormOf(const StoredValue& value) {
    switch (value.kind) {
        case StoredValue::Kind::Text:
            return ToStoredText(value.text);
        case StoredValue::Kind::Json: {
            std::string json = GbkToUtf8(value.text);
            return IsBlankJson(json) ? std::string() : json;
        }
        case StoredValue::Kind::Number:
        case StoredValue::Kind::EmptyObject:
            break;
    }
    return {};
}

// Line breaks end any comment the path may hold.
std::string AccessorSource(std::string_view path) {
    std::string source = "function (value, write) {\nif (write) { return (";
    source.append(path);
    source += "\n= value); }\nreturn (";
    source.append(path);
    source += "\n);\n}";
    return source;
}

ValueClass ClassOfTag(std::string_view tag) {
    if (tag.empty()) {
        return ValueClass::Nothing;
    }
    constexpr struct {
        std::string_view tag;
        ValueClass valueClass;
    } kTags[] = {{"[object String]", ValueClass::String},
                 {"[object Array]", ValueClass::Array},
                 {"[object Object]", ValueClass::Object},
                 {"[object Number]", ValueClass::Number},
                 {"[object Boolean]", ValueClass::Boolean}};
    for (const auto& known : kTags) {
        if (known.tag == tag) {
            return known.valueClass;
        }
    }
    return ValueClass::Other;
}

}  // namespace trelvano
