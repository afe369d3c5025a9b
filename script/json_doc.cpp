// A JSON document whose data lives in an embedded JavaScript engine, read and written by path.
#include "script/json_doc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "script/script_engine.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

constexpr std::string_view kRoot = "da";

// Turns the stand-in character of stored backslashes back into backslashes.
constexpr std::string_view kRestoreBackslashes = R"(.replace(str_reg, '\\'))";

// "[2020年7月20日20时0分0秒]" in GBK: a separator no real value is expected to hold.
constexpr std::string_view kValueSeparator =
    "[2020\xC4\xEA"
    "7\xD4\xC2"
    "20\xC8\xD5"
    "20\xCA\xB1"
    "0\xB7\xD6"
    "0\xC3\xEB"
    "]";

Text Serialised(const Text& expression) {
    return "JSON.stringify(" + expression + ")" + Text(kRestoreBackslashes);
}

Text ClassOf(const Text& expression) {
    return "Object.prototype.toString.call(" + expression + ")";
}

Text UnderRoot(const Text& path) {
    if (path.empty()) {
        return Text(kRoot);
    }
    if (path.front() == '[') {
        return Text(kRoot) + path;
    }
    return Text(kRoot) + "." + path;
}

Text Quoted(const Text& value) {
    return "'" + value + "'";
}

Text Element(const Text& path, int index) {
    return path + "[" + std::to_string(index) + "]";
}

// The pieces of a joined list; "" is an empty list, not one empty piece.
std::vector<Text> SplitJoined(const Text& text, std::string_view separator) {
    return text.empty() ? std::vector<Text>() : SplitText(text, Text(separator));
}

// A string literal body for single quotes. The walk steps over two-byte GBK characters whole,
// since their second byte may be the backslash's code.
Text EscapedForLiteral(const Text& text) {
    // A lead byte without a valid trail byte becomes "?" on its way into the engine and the
    // byte after it stands alone: the walk must see the same characters, or a quote or
    // backslash after such a byte would end the literal early and run the rest as code.
    const Text value = Utf8ToGbk(GbkToUtf8(text));
    Text escaped;
    escaped.reserve(value.size() + 8);
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x81 && byte <= 0xFE && i + 1 < value.size()) {
            escaped += c;
            escaped += value[++i];
            continue;
        }
        switch (c) {
            case '\\':
                escaped += "\\\\";
                break;
            case '\'':
                escaped += "\\'";
                break;
            case '"':
                escaped += "\\\"";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\n':
                escaped += "\\n";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Locale-free and exact: the engine reads it back as the same number.
Text NumberLiteral(double value) {
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return Text(buffer, result.ptr);
}

int TruncatedToInt(double value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    constexpr double kMax = std::numeric_limits<int>::max();
    constexpr double kMin = std::numeric_limits<int>::min();
    return static_cast<int>(std::trunc(std::clamp(value, kMin, kMax)));
}

}  // namespace

JsonDoc::JsonDoc() : engine_(std::make_shared<ScriptEngine>()) {}

JsonDoc::JsonDoc(const JsonDoc& other) = default;

JsonDoc& JsonDoc::operator=(const JsonDoc& other) = default;

JsonDoc::~JsonDoc() = default;

JsonDoc JsonDoc::Copy() const {
    return *this;
}

void JsonDoc::Init() {
    engine_ = std::make_shared<ScriptEngine>();
}

bool JsonDoc::Parse(const Text& text, bool /*plain*/, ScriptError* error) {
    // A response is data: neither form evaluates it as program code. A new engine is made even
    // when the old one failed, since a failure here is not permanent.
    Init();
    if (!engine_->ParseJsonInto(kRoot, text, error)) {
        return false;
    }
    return HoldsValue(Text(kRoot));
}

bool JsonDoc::Clear() {
    return engine_->EvalBool(Text(kRoot) + " = {}");
}

Text JsonDoc::ToText() {
    return SerialisedAt(Text(kRoot));
}

// A path that names the root itself stays as written only when it holds a value; callers
// that do not use the final existence answer skip its evaluation.
Text JsonDoc::FullPath(const Text& path) {
    if (path.starts_with(kRoot) && HoldsValue(path)) {
        return path;
    }
    return UnderRoot(path);
}

bool JsonDoc::ResolvePath(Text& path) {
    if (path.starts_with(kRoot) && HoldsValue(path)) {
        return true;
    }
    path = UnderRoot(path);
    return HoldsValue(path);
}

// The hot reads take plain member paths straight from the engine's data; other paths go
// through the snippet, which answers the same.
bool JsonDoc::HoldsValue(const Text& resolved) {
    if (const auto holds = engine_->ReadPathHoldsValue(resolved)) {
        return *holds;
    }
    return engine_->EvalBool(resolved + " != null");
}

Text JsonDoc::SerialisedAt(const Text& resolved) {
    if (auto json = engine_->ReadPathText(resolved, true)) {
        return std::move(*json);
    }
    return engine_->EvalText(Serialised(resolved));
}

bool JsonDoc::Exists(const Text& path) {
    Text resolved = path;
    return ResolvePath(resolved);
}

JsonTypeCode JsonDoc::GetType(const Text& path) {
    const Text resolved = FullPath(path);
    if (engine_->EvalBool(resolved + " == null")) {
        return JsonTypeCode::Null;
    }
    const Text kind = engine_->EvalText(ClassOf(resolved));
    if (kind == "[object String]") {
        return JsonTypeCode::String;
    }
    if (kind == "[object Array]") {
        return JsonTypeCode::Array;
    }
    if (kind == "[object Object]") {
        return JsonTypeCode::Object;
    }
    if (kind == "[object Number]") {
        return JsonTypeCode::Number;
    }
    if (kind == "[object Boolean]") {
        return JsonTypeCode::Boolean;
    }
    return JsonTypeCode::Unknown;
}

bool JsonDoc::SetValue(const Text& path, const Text& value, bool isJson) {
    Text resolved = path;
    const bool exists = ResolvePath(resolved);
    if (isJson) {
        const Text source = value.empty() ? Text("{}") : value;
        if (exists && engine_->EvalText(ClassOf(resolved)) == "[object Object]") {
            return engine_->EvalBool(resolved + " = get__extend(" + resolved + ", " + source + ")");
        }
        return engine_->EvalBool(resolved + " = eval(" + value + ")");
    }
    return engine_->EvalBool(resolved + " = '" + EscapedForLiteral(value) +
                             R"('.replace(/\\/g, str_Code))");
}

bool JsonDoc::SetExpression(const Text& path, const Text& expression) {
    return engine_->EvalBool(FullPath(path) + " = eval(" + expression + ")");
}

Text JsonDoc::GetText(const Text& path, bool asJson) {
    const Text resolved = FullPath(path);
    if (asJson) {
        return SerialisedAt(resolved);
    }
    if (auto text = engine_->ReadPathText(resolved, false)) {
        return std::move(*text);
    }
    return engine_->EvalText(resolved + ".toString()" + Text(kRestoreBackslashes));
}

int JsonDoc::GetMemberNames(std::vector<Text>& names, const Text& path) {
    names = SplitJoined(engine_->EvalText("get__name_All(" + FullPath(path) + ")"), "\r\n");
    return static_cast<int>(names.size());
}

int JsonDoc::GetCount(const Text& path) {
    const Text resolved = FullPath(path);
    if (const auto count = engine_->ReadPathCount(resolved)) {
        return TruncatedToInt(*count);
    }
    return TruncatedToInt(engine_->EvalNumber("get__count(" + resolved + ")"));
}

JsonDoc JsonDoc::DocumentFrom(const Text& serialisation) {
    JsonDoc document;
    document.Parse(serialisation);
    return document;
}

JsonDoc JsonDoc::GetSubDocument(const Text& path) {
    return DocumentFrom(SerialisedAt(FullPath(path)));
}

bool JsonDoc::AddItem(const Text& value, const Text& path, bool isRaw, bool atFront) {
    const Text resolved = FullPath(path);
    const Text item = isRaw ? value : Quoted(value);
    return engine_->EvalBool("if (" + ClassOf(resolved) + " != '[object Array]') { " + resolved +
                             " = new Array() } " + resolved + (atFront ? ".unshift(" : ".push(") +
                             item + ")");
}

JsonDoc JsonDoc::GetItemDocument(int index, const Text& path) {
    return DocumentFrom(SerialisedAt(Element(FullPath(path), index)));
}

Text JsonDoc::GetItemText(int index, const Text& path, bool asJson) {
    const Text element = Element(FullPath(path), index);
    if (asJson) {
        return SerialisedAt(element);
    }
    // No toString: only a string element answers text.
    return engine_->EvalText(element + Text(kRestoreBackslashes));
}

bool JsonDoc::SetItem(int index, const Text& path, const Text& value, bool isRaw) {
    return engine_->EvalBool(Element(FullPath(path), index) + " = " +
                             (isRaw ? value : Quoted(value)));
}

bool JsonDoc::RemoveItem(int index, const Text& path) {
    return engine_->EvalBool(FullPath(path) + ".splice(" + std::to_string(index) + ", 1)");
}

bool JsonDoc::Delete(const Text& path) {
    return engine_->EvalBool("delete " + FullPath(path));
}

bool JsonDoc::SetNumber(const Text& path, double value) {
    return engine_->EvalBool(FullPath(path) + " = " + NumberLiteral(value));
}

double JsonDoc::GetNumber(const Text& path) {
    return engine_->EvalNumber(FullPath(path));
}

Text JsonDoc::GetJson(const Text& path) {
    return SerialisedAt(FullPath(path));
}

int JsonDoc::GetAllValues(std::vector<Text>& values, const Text& path, bool recursive) {
    const Text resolved = FullPath(path);
    engine_->Run("var str_all = new Array()");
    engine_->Run("get__nodeValue(" + resolved + ", " + (recursive ? "true" : "false") + ")");
    values = SplitJoined(engine_->EvalText("str_all.join('" + Text(kValueSeparator) + "')"),
                         kValueSeparator);
    return static_cast<int>(values.size());
}

std::shared_ptr<ScriptEngine> JsonDoc::GetEngine() const {
    return engine_;
}

}  // namespace trelvano
