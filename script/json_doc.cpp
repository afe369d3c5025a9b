// A JSON document whose data lives in an embedded JavaScript engine, read and written by path.
#include "script/json_doc.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "script/engine_forms.h"
#include "script/script_engine.h"
#include "text/charset.h"
#include "text/text_slices.h"

namespace trelvano {

namespace {

// Reads and edits JSON held in a script engine, addressing it by member expressions that FullPath
// or ResolvePath completes with the root. Many reads first ask the engine for a direct answer and
// evaluate a built snippet only when none comes back. New values travel as StoredValue data,
// whereas paths become part of script text, as does the argument of SetExpression. Parse and
// ParseUtf8 switch to a new engine before filling its root, so they cut the tie to earlier copies.
constexpr std::string_view kRoot = kDocumentRoot;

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

// The tag tells arrays and null from plain objects, where typeof would say "object" for all three.
Text ClassOf(const Text& expression) {
    return "Object.prototype.toString.call(" + expression + ")";
}

// "" gives the root, "[0].b" gives "da[0].b" and "a.b" gives "da.a.b".
Text UnderRoot(const Text& path) {
    if (path.empty()) {
        return Text(kRoot);
    }
    if (path.front() == '[') {
        return Text(kRoot) + path;
    }
    return Text(kRoot) + "." + path;
}

Text Element(const Text& path, int index) {
    return path + "[" + std::to_string(index) + "]";
}

// The pieces of a joined list; "" is an empty list, not one empty piece.
std::vector<Text> SplitJoined(const Text& text, std::string_view separator) {
    return text.empty() ? std::vector<Text>() : SplitText(text, Text(separator));
}

// A raw value is JSON text, read as data like any other JSON the document takes.
StoredValue StoredOf(const Text& value, bool isJson) {
    return {isJson ? StoredValue::Kind::Json : StoredValue::Kind::Text, value, 0};
}

JsonTypeCode TypeCodeOf(ValueClass found) {
    switch (found) {
        case ValueClass::Nothing:
            return JsonTypeCode::Null;
        case ValueClass::String:
            return JsonTypeCode::String;
        case ValueClass::Array:
            return JsonTypeCode::Array;
        case ValueClass::Object:
            return JsonTypeCode::Object;
        case ValueClass::Number:
            return JsonTypeCode::Number;
        case ValueClass::Boolean:
            return JsonTypeCode::Boolean;
        case ValueClass::Unreadable:
        case ValueClass::Other:
            break;
    }
    return JsonTypeCode::Unknown;
}

// The clamp comes before the cast because converting a double outside the range of int is
// undefined. NaN and the infinities give 0, 3e9 gives 2147483647 and -2.7 gives -2.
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

// Only the engine pointer is copied, so a later SetValue on the result changes this document too.
// GetSubDocument gives a document with data of its own.
JsonDoc JsonDoc::Copy() const {
    return *this;
}

void JsonDoc::Init() {
    engine_ = std::make_shared<ScriptEngine>();
}

bool JsonDoc::Parse(const Text& text, ScriptError* error) {
    // A response is data: it is never evaluated as program code. A new engine is made even
    // when the old one failed, since a failure here is not permanent.
    Init();
    // The text "null" parses, yet the answer is false because the root then holds no value.
    return engine_->ParseRootJson(GbkToUtf8(text), error) && HoldsValue(Text(kRoot));
}

bool JsonDoc::ParseUtf8(std::string utf8) {
    Init();
    // Text that GBK would alter takes the round trip first, so that the document holds what Parse
    // would have stored.
    if (!Utf8TextPassesThroughGbkUnchanged(utf8)) {
        utf8 = Utf8TextThroughGbk(utf8);
    }
    return engine_->ParseRootJson(std::move(utf8), nullptr) && HoldsValue(Text(kRoot));
}

// The root is emptied within the current engine, so copies see the change, unlike after Init.
bool JsonDoc::Clear() {
    return engine_->Assign(kRoot, {StoredValue::Kind::EmptyObject, {}, 0});
}

Text JsonDoc::ToText() {
    return SerialisedAt(Text(kRoot));
}

// A path that names the root itself stays as written only when it holds a value; callers
// that do not use the final existence answer skip its evaluation.
Text JsonDoc::FullPath(const Text& path) {
    // This is a bare prefix test: "data.x" also begins with "da", is tried as written, and becomes
    // "da.data.x" if nothing is there.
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

// The reads take plain member paths straight from the engine's data; other paths go through
// the snippet, which answers the same.
bool JsonDoc::HoldsValue(const Text& resolved) {
    // The condition tests whether an answer came, not what it is, so a direct false is returned
    // without running the snippet.
    if (const auto holds = engine_->ReadPathHoldsValue(resolved)) {
        return *holds;
    }
    // The loose comparison rejects both null and undefined, while 0, false and "" count as values.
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
    return TypeAt(FullPath(path));
}

// A path that cannot be evaluated makes the null test answer false and then yields an empty tag,
// which ends as Unknown.
JsonTypeCode JsonDoc::TypeAt(const Text& resolved) {
    if (const auto found = engine_->ReadPathClass(resolved)) {
        return TypeCodeOf(*found);
    }
    if (engine_->EvalBool(resolved + " == null")) {
        return JsonTypeCode::Null;
    }
    const Text tag = engine_->EvalText(ClassOf(resolved));
    return tag.empty() ? JsonTypeCode::Unknown : TypeCodeOf(ClassOfTag(tag));
}

// Values are handed to the engine as data, never as script text.
bool JsonDoc::SetValue(const Text& path, const Text& value, bool isJson) {
    Text resolved = path;
    const bool exists = ResolvePath(resolved);
    // Merging needs a plain object at the path; an array or scalar there is replaced whole.
    // Storing {"b":2} over {"a":1} leaves both members, and an empty value merges as {} and so
    // adds nothing.
    if (isJson && exists && TypeAt(resolved) == JsonTypeCode::Object) {
        return engine_->Merge(resolved, value.empty() ? Text("{}") : value);
    }
    return engine_->Assign(resolved, StoredOf(value, isJson));
}

// The expression is evaluated first and its result goes to eval, which runs a string and returns
// anything else unchanged: both 1+2 and '1+2' in quotes store 3.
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
    // In script, toString turns an object into "[object Object]" and joins an array with commas;
    // on null it throws.
    return engine_->EvalText(resolved + ".toString()" + Text(kRestoreBackslashes));
}

int JsonDoc::GetMemberNames(std::vector<Text>& names, const Text& path) {
    // The helper answers '' for anything but a plain object, which leaves `names` empty and the
    // count 0.
    names = SplitJoined(engine_->EvalText("get__name_All(" + FullPath(path) + ")"), "\r\n");
    return static_cast<int>(names.size());
}

// Only arrays have a count here; the helper answers 0 for an object, however many members it has.
int JsonDoc::GetCount(const Text& path) {
    const Text resolved = FullPath(path);
    if (const auto count = engine_->ReadPathCount(resolved)) {
        return TruncatedToInt(*count);
    }
    return TruncatedToInt(engine_->EvalNumber("get__count(" + resolved + ")"));
}

// The result of Parse is not passed on, so the caller gets a document even when the text was
// refused.
JsonDoc JsonDoc::DocumentFrom(const Text& serialisation) {
    JsonDoc document;
    document.Parse(serialisation);
    return document;
}

// The value goes through text into a new engine, so edits to the result do not reach this
// document.
JsonDoc JsonDoc::GetSubDocument(const Text& path) {
    return DocumentFrom(SerialisedAt(FullPath(path)));
}

bool JsonDoc::AddItem(const Text& value, const Text& path, bool isRaw, bool atFront) {
    return engine_->Append(FullPath(path), StoredOf(value, isRaw), atFront);
}

JsonDoc JsonDoc::GetItemDocument(int index, const Text& path) {
    return DocumentFrom(SerialisedAt(Element(FullPath(path), index)));
}

Text JsonDoc::GetItemText(int index, const Text& path, bool asJson) {
    const Text element = Element(FullPath(path), index);
    if (asJson) {
        return SerialisedAt(element);
    }
    // Only a string element answers text.
    if (auto text = engine_->ReadPathString(element)) {
        return std::move(*text);
    }
    // Only strings have replace, so for a number or object element this throws and the answer is
    // "".
    return engine_->EvalText(element + Text(kRestoreBackslashes));
}

bool JsonDoc::SetItem(int index, const Text& path, const Text& value, bool isRaw) {
    return engine_->Assign(Element(FullPath(path), index), StoredOf(value, isRaw));
}

bool JsonDoc::RemoveItem(int index, const Text& path) {
    const Text resolved = FullPath(path);
    if (const auto removed = engine_->RemoveElement(resolved, index)) {
        return *removed;
    }
    // Unlike delete, splice closes the gap, so later elements move down by one index. It counts a
    // negative index from the end.
    return engine_->EvalBool(resolved + ".splice(" + std::to_string(index) + ", 1)");
}

bool JsonDoc::Delete(const Text& path) {
    const Text resolved = FullPath(path);
    if (const auto deleted = engine_->DeletePath(resolved)) {
        return *deleted;
    }
    // In script, delete also yields true for a member that was not there.
    return engine_->EvalBool("delete " + resolved);
}

bool JsonDoc::SetNumber(const Text& path, double value) {
    return engine_->Assign(FullPath(path), {StoredValue::Kind::Number, {}, value});
}

double JsonDoc::GetNumber(const Text& path) {
    const Text resolved = FullPath(path);
    if (const auto number = engine_->ReadPathNumber(resolved)) {
        return *number;
    }
    return engine_->EvalNumber(resolved);
}

Text JsonDoc::GetJson(const Text& path) {
    return SerialisedAt(FullPath(path));
}

int JsonDoc::GetAllValues(std::vector<Text>& values, const Text& path, bool recursive) {
    const Text resolved = FullPath(path);
    // get__nodeValue pushes into this global, so it must exist before the walk. A new array for
    // each call keeps out the values of an earlier one.
    engine_->Run("var str_all = new Array()");
    engine_->Run("get__nodeValue(" + resolved + ", " + (recursive ? "true" : "false") + ")");
    // The join turns numbers and booleans into text: "x", 1 and true come back as three pieces.
    // The separator stands in a single-quoted literal and so must hold no such quote.
    values = SplitJoined(engine_->EvalText("str_all.join('" + Text(kValueSeparator) + "')"),
                         kValueSeparator);
    return static_cast<int>(values.size());
}

std::shared_ptr<ScriptEngine> JsonDoc::GetEngine() const {
    return engine_;
}

}  // namespace trelvano
