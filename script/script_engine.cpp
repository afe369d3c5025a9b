// One document's data in the calling thread's embedded JavaScript heap, and the protected ways
// into it: JSON text read into the engine, and the public members.
#include "script/script_engine.h"

#include <string>

#include "script/engine_forms.h"
#include "script/engine_string_load.h"
#include "script/json_error_place.h"
#include "script/json_reader.h"
#include "script/script_engine_p.h"
#include "text/charset.h"

namespace trelvano {

namespace engine_private {

namespace {

// Values of the native JSON reader, built where the engine's own reader builds them.
class EngineValueBuilder final : public JsonValueBuilder {
  public:
    // Works on the engine's value stack: each Push leaves one value on top, and SetMember and
    // SetElement take the finished value off, leaving its container. Open containers stay on the
    // stack while they are filled, so each Push first reserves room for the nesting; that throws
    // an engine error when it fails, so the builder belongs inside a protected call.
    explicit EngineValueBuilder(duk_context* ctx) : ctx_(ctx) {}

    void PushObject() override {
        duk_require_stack(ctx_, 3);
        duk_push_object(ctx_);
    }
    void PushArray() override {
        duk_require_stack(ctx_, 3);
        duk_push_array(ctx_);
    }
    void PushString(const char* text, std::size_t size) override {
        duk_require_stack(ctx_, 3);
        duk_push_lstring(ctx_, text, size);
    }
    void PushNumber(double value) override {
        duk_require_stack(ctx_, 3);
        duk_push_number(ctx_, value);
    }
    void PushNumberText(const char* text, std::size_t size) override {
        duk_require_stack(ctx_, 3);
        // The engine's own JSON decoder replaces the text with the number, so the value is the one
        // the engine would have read.
        duk_push_lstring(ctx_, text, size);
        duk_json_decode(ctx_, -1);
    }
    void PushBoolean(bool value) override {
        duk_require_stack(ctx_, 3);
        duk_push_boolean(ctx_, value);
    }
    void PushNull() override {
        duk_require_stack(ctx_, 3);
        duk_push_null(ctx_);
    }
    // Defined, as the engine's reader does: a member named __proto__ is a member like any other.
    void SetMember() override {
        // From [object, key, value] to [object]. Defining a key again overwrites the earlier
        // value, as the property stays writable and configurable.
        duk_def_prop(ctx_, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC);
    }
    void SetElement(std::uint32_t index) override { duk_put_prop_index(ctx_, -2, index); }

  private:
    duk_context* ctx_;
};

duk_ret_t ReadJsonNatively(duk_context* ctx, void* udata) {
    const auto* json = static_cast<const JsonText*>(udata);
    EngineValueBuilder builder(ctx);
    if (!ReadCommonJson({json->text, json->size}, json->scratch, builder)) {
        duk_error(ctx, DUK_ERR_ERROR, "left to the engine");
    }
    return 1;
}

}  // namespace

// Leaves one value on the stack or throws, so callers run it in a protected call.
void PushJsonValue(duk_context* ctx, JsonText json) {
    // Tested before a single string of the text is pushed, since the engine hashes strings as they
    // enter its heap.
    if (JsonStringsFloodEngine({json.text, json.size})) {
        duk_error(ctx, DUK_ERR_RANGE_ERROR, "too many strings that the engine hashes alike");
    }
    if (duk_safe_call(ctx, ReadJsonNatively, &json, 0, 1) == DUK_EXEC_SUCCESS) {
        return;
    }
    // The one result slot holds the error, whatever it was. The engine then reads the text again
    // from its start, and its error, if any, is the one that reaches the caller.
    duk_pop(ctx);
    duk_push_lstring(ctx, json.text, json.size);
    duk_json_decode(ctx, -1);
}

void ReplayIntoRecord(duk_context* ctx, const Replay& replay) {
    // The record must still be alive in the engine, as its bare address is turned back into a
    // value. It stays on the stack after its document root is overwritten, for the caller to drop.
    duk_push_heapptr(ctx, const_cast<void*>(replay.record));
    EngineValueBuilder builder(ctx);
    replay.tree->Replay(builder);
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
}

}  // namespace engine_private

namespace {

using namespace engine_private;

struct JsonInput {
    PathBase base;
    JsonText json;
    bool blank;
};

duk_ret_t StoreJson(duk_context* ctx, void* udata) {
    const auto* input = static_cast<const JsonInput*>(udata);
    if (input->base.environment) {
        duk_push_global_object(ctx);
    } else {
        duk_push_heapptr(ctx, const_cast<void*>(input->base.record));
    }
    duk_push_null(ctx);  // a failed parse leaves null behind
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
    // Blank text is no error: the root becomes undefined, where a failed parse leaves it null.
    if (input->blank) {
        duk_push_undefined(ctx);
    } else {
        PushJsonValue(ctx, input->json);
    }
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
    return 0;
}

// [error] -> [code, name, message]
duk_ret_t DescribeError(duk_context* ctx, void* /*udata*/) {
    duk_push_int(ctx, duk_get_error_code(ctx, 0));
    // A script can throw any value: the string "x" gives the name "Error" and the message "x".
    // Reading properties and converting to strings can run script code and throw in turn, so this
    // runs protected too.
    if (duk_is_object(ctx, 0)) {
        duk_get_prop_string(ctx, 0, "name");
        duk_get_prop_string(ctx, 0, "message");
    } else {
        duk_push_string(ctx, "Error");
        duk_dup(ctx, 0);
    }
    duk_to_string(ctx, -2);
    duk_to_string(ctx, -1);
    return 3;
}

// Fills `error` from the error value on top of the stack; false when the heap was lost.
bool Describe(Heap& heap, duk_context* ctx, std::string_view utf8Json, ScriptError& error) {
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(heap, ctx, DescribeError, nullptr, 1, 3, &status)) {
        return false;
    }
    // When even the description fails, the number falls back to DUK_ERR_ERROR and the texts stay
    // as they were. Thrown values that are not errors get the same number, so no failure is
    // reported as DUK_ERR_NONE.
    const duk_int_t code = status == DUK_EXEC_SUCCESS ? duk_get_int(ctx, -3) : 0;
    error.Number = code != DUK_ERR_NONE ? code : DUK_ERR_ERROR;
    if (status == DUK_EXEC_SUCCESS) {
        error.Source = Utf8ToGbk(StringAt(ctx, -2));
        error.Description = Utf8ToGbk(StringAt(ctx, -1));
        LocateJsonError(StringAt(ctx, -1), utf8Json, error);
    }
    return true;
}

}  // namespace

ScriptEngine::ScriptEngine() noexcept : slot_(std::make_unique<Slot>()) {}

// A moved-from engine has a null `slot_`, which is why the methods below test it or pass the bare
// pointer on.
ScriptEngine::ScriptEngine(ScriptEngine&& other) noexcept = default;

ScriptEngine& ScriptEngine::operator=(ScriptEngine&& other) noexcept = default;

ScriptEngine::~ScriptEngine() = default;

bool ScriptEngine::Usable() noexcept {
    return slot_ && Enter(*slot_) != nullptr;
}

bool ScriptEngine::ParseRootJson(std::string utf8Json, ScriptError* error) {
    // A fresh document keeps what the native reader reads in its own tree, and needs the engine
    // only when a call does.
    if (slot_ && OnItsThread(*slot_) && slot_->record == nullptr && !slot_->tree) {
        if (auto tree = JsonTree::Read(utf8Json)) {
            slot_->tree = std::move(tree);
            slot_->treeFloodsEngine.reset();
            if (error != nullptr) {
                *error = ScriptError{};
            }
            return true;
        }
    }
    duk_context* ctx = slot_ ? Enter(*slot_) : nullptr;
    if (ctx == nullptr) {
        return false;
    }
    // Allocated out here and lent to the reader, so StoreJson owns nothing that an engine error
    // thrown through it would have to free.
    std::string scratch(utf8Json.size(), '\0');
    JsonInput input{
        BaseOf(*slot_), {utf8Json.data(), utf8Json.size(), scratch.data()}, IsBlankJson(utf8Json)};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(*slot_->heap, ctx, StoreJson, &input, 0, 1, &status)) {
        return false;
    }
    const bool succeeded = status == DUK_EXEC_SUCCESS;
    if (error != nullptr) {
        *error = ScriptError{};
        if (!succeeded && !Describe(*slot_->heap, ctx, utf8Json, *error)) {
            return false;
        }
    }
    // Drops the result or the error, along with the three values Describe may have added.
    duk_set_top(ctx, base);
    return succeeded;
}

bool ScriptEngine::Run(std::string_view code) {
    Answer answer;
    return slot_ && Evaluate(*slot_, code, Want::Nothing, answer);
}

// Failure and an empty text look the same to the caller; so do failure and false or 0 in the next
// two methods.
Text ScriptEngine::EvalText(std::string_view code) {
    Answer answer;
    return slot_ && Evaluate(*slot_, code, Want::Text, answer) ? answer.text : Text();
}

bool ScriptEngine::EvalBool(std::string_view code) {
    Answer answer;
    return slot_ && Evaluate(*slot_, code, Want::Boolean, answer) && answer.boolean;
}

double ScriptEngine::EvalNumber(std::string_view code) {
    Answer answer;
    return slot_ && Evaluate(*slot_, code, Want::Number, answer) ? answer.number : 0;
}

// The six ReadPath methods differ in the PathReading they ask for, the plain value passed with it
// and the field their lambda takes from the answer; the three must agree.
std::optional<Text> ScriptEngine::ReadPathText(std::string_view path, bool asJson) {
    return NativeRead<Text>(slot_.get(), path, asJson ? PathReading::Json : PathReading::Text,
                            Text(), [](PathAnswer& answer) { return std::move(answer.text); });
}

std::optional<double> ScriptEngine::ReadPathCount(std::string_view path) {
    return NativeRead<double>(slot_.get(), path, PathReading::Count, 0,
                              [](const PathAnswer& answer) { return answer.number; });
}

std::optional<bool> ScriptEngine::ReadPathHoldsValue(std::string_view path) {
    return NativeRead<bool>(slot_.get(), path, PathReading::HoldsValue, false,
                            [](const PathAnswer& answer) { return answer.boolean; });
}

std::optional<double> ScriptEngine::ReadPathNumber(std::string_view path) {
    return NativeRead<double>(slot_.get(), path, PathReading::Number, 0,
                              [](const PathAnswer& answer) { return answer.number; });
}

std::optional<ValueClass> ScriptEngine::ReadPathClass(std::string_view path) {
    return NativeRead<ValueClass>(slot_.get(), path, PathReading::Class, ValueClass::Unreadable,
                                  [](const PathAnswer& answer) { return answer.valueClass; });
}

std::optional<Text> ScriptEngine::ReadPathString(std::string_view path) {
    return NativeRead<Text>(slot_.get(), path, PathReading::String, Text(),
                            [](PathAnswer& answer) { return std::move(answer.text); });
}

// A nullopt from Write becomes false here. `value` is lent by address for the length of the call.
bool ScriptEngine::Assign(std::string_view path, const StoredValue& value) {
    return slot_ &&
           Write(*slot_, {path, &value, WriteKind::Assign, 0, false, false}).value_or(false);
}

bool ScriptEngine::Append(std::string_view path, const StoredValue& value, bool atFront) {
    const WriteKind kind = atFront ? WriteKind::AppendAtFront : WriteKind::Append;
    return slot_ && Write(*slot_, {path, &value, kind, 0, false, false}).value_or(false);
}

bool ScriptEngine::Merge(std::string_view path, std::string_view json) {
    const StoredValue source{StoredValue::Kind::Json, Text(json), 0};
    return slot_ &&
           Write(*slot_, {path, &source, WriteKind::Merge, 0, true, false}).value_or(false);
}

// The optional is passed on as it is, unlike in Assign, so nullopt and false stay distinct for the
// caller.
std::optional<bool> ScriptEngine::DeletePath(std::string_view path) {
    if (!slot_) {
        return false;
    }
    return Write(*slot_, {path, nullptr, WriteKind::Delete, 0, false, true});
}

std::optional<bool> ScriptEngine::RemoveElement(std::string_view path, int index) {
    if (!slot_) {
        return false;
    }
    return Write(*slot_, {path, nullptr, WriteKind::RemoveElement, index, false, true});
}

bool ScriptEngine::ReadsWithoutEngine() const noexcept {
    return slot_ && slot_->tree.has_value();
}

// Adds up both stacks, so a value left behind on either shows as growth between two calls. A
// broken heap is ruled out before its context is touched, and counts as 0.
int ScriptEngine::ValueStackTop() const noexcept {
    if (!slot_ || slot_->heap->broken || slot_->heap->context == nullptr) {
        return 0;
    }
    int top = static_cast<int>(duk_get_top(slot_->heap->context));
    if (slot_->environment != nullptr) {
        top += static_cast<int>(duk_get_top(slot_->environment));
    }
    return top;
}

}  // namespace trelvano
