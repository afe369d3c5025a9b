// One document's data in the calling thread's embedded JavaScript heap, and the protected ways
// into it.
#include "script/script_engine.h"

#include <duktape.h>

#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "script/engine_forms.h"
#include "script/json_error_place.h"
#include "script/json_helper_script.h"
#include "script/json_reader.h"
#include "script/json_tree.h"
#include "script/member_path.h"
#include "text/charset.h"

namespace trelvano {

namespace {

// The heap of one thread. Making a heap (with its built-ins) costs far more than reading a
// service answer into it, so the documents of a thread share one. Its initial context runs only
// our own native calls: the data of documents without snippets lives there, each document's
// under its own key of the stash, which no script can reach.
struct Heap {
    duk_context* context = nullptr;
    bool attempted = false;
    bool broken = false;
    bool armed = false;
    std::jmp_buf fatalJump;
    std::uint64_t documentsMade = 0;
    // The prototypes of the initial context's objects and arrays.
    void* objectPrototype = nullptr;
    void* arrayPrototype = nullptr;

    Heap() = default;
    Heap(const Heap&) = delete;
    Heap& operator=(const Heap&) = delete;
    ~Heap() {
        // A heap left behind by a fatal error is in no defined state, so it is never entered
        // again, not even to be destroyed: its memory is given up.
        if (context != nullptr && !broken) {
            duk_destroy_heap(context);
        }
    }
};

// The calling thread's heap. Its documents hold references to it, so it lasts as long as the
// thread or its last document, whichever goes later; a heap given up after a fatal error is
// replaced for the documents made after it.
std::shared_ptr<Heap> HeapOfThisThread() {
    thread_local std::shared_ptr<Heap> current;
    if (!current || current->broken) {
        current = std::make_shared<Heap>();
    }
    return current;
}

// Duktape aborts when a fatal handler returns, so ours jumps back to the guarded entry instead.
void OnFatal(void* udata, const char* /*message*/) {
    auto* heap = static_cast<Heap*>(udata);
    if (heap != nullptr && heap->armed) {
        heap->armed = false;
        std::longjmp(heap->fatalJump, 1);
    }
    // Outside a guarded entry (heap creation and destruction, which run no script) there is
    // nowhere to go back to.
    std::abort();
}

// The way into the engine for everything. The fatal handler may jump back into this frame,
// which holds nothing that needs unwinding; the functions called hold only plain data in their
// frames, since an engine error unwinds them without destructors.
bool CallGuarded(Heap& heap, duk_context* ctx, duk_safe_call_function function, void* udata,
                 duk_idx_t argCount, duk_idx_t resultCount, duk_int_t* status) noexcept {
    if (setjmp(heap.fatalJump) != 0) {
        heap.broken = true;
        return false;
    }
    heap.armed = true;
    *status = duk_safe_call(ctx, function, udata, argCount, resultCount);
    heap.armed = false;
    return true;
}

// Runs `function` on `ctx` and drops what it leaves; true when it raised no error.
bool CallAndDrop(Heap& heap, duk_context* ctx, duk_safe_call_function function, void* udata) {
    duk_int_t status = DUK_EXEC_ERROR;
    const duk_idx_t base = duk_get_top(ctx);
    if (!CallGuarded(heap, ctx, function, udata, 0, 1, &status)) {
        return false;
    }
    duk_set_top(ctx, base);
    return status == DUK_EXEC_SUCCESS;
}

duk_ret_t NotePrototypes(duk_context* ctx, void* udata) {
    auto* heap = static_cast<Heap*>(udata);
    duk_push_object(ctx);
    duk_get_prototype(ctx, -1);
    heap->objectPrototype = duk_get_heapptr(ctx, -1);
    duk_push_array(ctx);
    duk_get_prototype(ctx, -1);
    heap->arrayPrototype = duk_get_heapptr(ctx, -1);
    return 0;
}

// The heap's initial context, made on first use. A heap that cannot be made counts as given up,
// so that the thread's next document tries a new one: a failure here is not permanent.
duk_context* Open(Heap& heap) {
    if (heap.context != nullptr || heap.attempted) {
        return heap.broken ? nullptr : heap.context;
    }
    heap.attempted = true;
    heap.context = duk_create_heap(nullptr, nullptr, nullptr, &heap, OnFatal);
    if (heap.context != nullptr && !CallAndDrop(heap, heap.context, NotePrototypes, &heap)) {
        if (!heap.broken) {
            duk_destroy_heap(heap.context);
        }
        heap.context = nullptr;
    }
    heap.broken = heap.broken || heap.context == nullptr;
    return heap.broken ? nullptr : heap.context;
}

std::string_view StringAt(duk_context* ctx, duk_idx_t index) {
    duk_size_t size = 0;
    const char* text = duk_get_lstring(ctx, index, &size);
    return text == nullptr ? std::string_view() : std::string_view(text, size);
}

constexpr std::string_view kEnvironmentKey = "env";

}  // namespace

// A document's place in its heap: a record in the stash that holds the root, and later the
// document's own context, whose global object then holds the root.
struct ScriptEngine::Slot {
    std::shared_ptr<Heap> heap = HeapOfThisThread();
    std::thread::id thread = std::this_thread::get_id();
    std::string key;  // of the record in the stash; "" until the record is made
    void* record = nullptr;
    duk_context* environment = nullptr;
    bool environmentFailed = false;
    // The parsed root while no call has needed the engine; it moves into the record then.
    std::optional<JsonTree> tree;
    std::vector<std::string_view> steps;  // room for the steps of the path being read

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
};

namespace {

using Slot = ScriptEngine::Slot;

bool OnItsThread(const Slot& slot) {
    return slot.thread == std::this_thread::get_id();
}

struct RecordKey {
    const char* key;
    std::size_t size;
    void* record;
};

duk_ret_t MakeRecord(duk_context* ctx, void* udata) {
    auto* made = static_cast<RecordKey*>(udata);
    duk_push_global_stash(ctx);
    duk_push_bare_object(ctx);
    duk_push_object(ctx);
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
    made->record = duk_get_heapptr(ctx, -1);
    duk_put_prop_lstring(ctx, -2, made->key, made->size);
    return 0;
}

duk_ret_t DropRecord(duk_context* ctx, void* udata) {
    const auto* dropped = static_cast<const RecordKey*>(udata);
    duk_push_global_stash(ctx);
    duk_del_prop_lstring(ctx, -1, dropped->key, dropped->size);
    return 0;
}

struct Replay {
    const void* record;
    const JsonTree* tree;
};

// Engine-side values of the reader's events; defined with the JSON text functions below.
void ReplayIntoRecord(duk_context* ctx, const Replay& replay);

duk_ret_t MoveTreeIntoRecord(duk_context* ctx, void* udata) {
    ReplayIntoRecord(ctx, *static_cast<const Replay*>(udata));
    return 0;
}

// The context that runs the document's calls, with its record made and its data in it; null
// when the document cannot be entered (wrong thread, no heap).
duk_context* Enter(Slot& slot) {
    if (!OnItsThread(slot) || Open(*slot.heap) == nullptr) {
        return nullptr;
    }
    if (slot.record == nullptr) {
        std::string key = "document " + std::to_string(++slot.heap->documentsMade);
        RecordKey made{key.data(), key.size(), nullptr};
        if (!CallAndDrop(*slot.heap, slot.heap->context, MakeRecord, &made)) {
            return nullptr;
        }
        slot.key = std::move(key);
        slot.record = made.record;
    }
    if (slot.tree) {
        Replay replay{slot.record, &*slot.tree};
        if (!CallAndDrop(*slot.heap, slot.heap->context, MoveTreeIntoRecord, &replay)) {
            return nullptr;
        }
        slot.tree.reset();
    }
    if (slot.heap->broken) {
        return nullptr;
    }
    return slot.environment != nullptr ? slot.environment : slot.heap->context;
}

}  // namespace

ScriptEngine::Slot::~Slot() {
    if (record == nullptr || !OnItsThread(*this) || heap->broken || heap->context == nullptr) {
        return;
    }
    RecordKey dropped{key.data(), key.size(), record};
    CallAndDrop(*heap, heap->context, DropRecord, &dropped);
}

namespace {

// --- The document's own environment ---------------------------------------------------------

duk_ret_t MakeEnvironment(duk_context* ctx, void* udata) {
    auto* slot = static_cast<Slot*>(udata);
    duk_push_heapptr(ctx, slot->record);
    duk_push_thread_new_globalenv(ctx);
    duk_context* made = duk_get_context(ctx, -1);
    duk_put_prop_lstring(ctx, -2, kEnvironmentKey.data(), kEnvironmentKey.size());
    slot->environment = made;
    return 0;
}

// Objects made before the document had its own built-ins have the initial context's
// prototypes, which the data of other documents shares. They take this context's instead, so
// that no snippet can reach, through its own data, anything another document sees. The walk
// keeps its pending objects on the value stack, so depth costs no native stack.
void AdoptPrototypes(duk_context* ctx, duk_idx_t rootIndex, const Heap& heap) {
    duk_push_object(ctx);
    duk_get_prototype(ctx, -1);
    duk_remove(ctx, -2);
    duk_push_array(ctx);
    duk_get_prototype(ctx, -1);
    duk_remove(ctx, -2);
    const duk_idx_t ownArray = duk_get_top(ctx) - 1;
    const duk_idx_t ownObject = ownArray - 1;
    const duk_idx_t pending = duk_get_top(ctx);
    duk_dup(ctx, rootIndex);
    while (duk_get_top(ctx) > pending) {
        const duk_idx_t current = duk_get_top(ctx) - 1;
        if (!duk_is_object(ctx, current)) {
            duk_pop(ctx);
            continue;
        }
        duk_get_prototype(ctx, current);
        const void* prototype = duk_get_heapptr(ctx, -1);
        duk_pop(ctx);
        if (prototype != heap.objectPrototype && prototype != heap.arrayPrototype) {
            duk_pop(ctx);  // already its own, or not data of ours
            continue;
        }
        duk_dup(ctx, prototype == heap.objectPrototype ? ownObject : ownArray);
        duk_set_prototype(ctx, current);
        duk_enum(ctx, current, DUK_ENUM_OWN_PROPERTIES_ONLY);
        const duk_idx_t enumerator = current + 1;
        duk_require_stack(ctx, 3);
        while (duk_next(ctx, enumerator, 1) != 0) {
            duk_remove(ctx, -2);
            if (!duk_is_object(ctx, -1)) {
                duk_pop(ctx);
            }
            duk_require_stack(ctx, 3);
        }
        duk_remove(ctx, enumerator);
        duk_remove(ctx, current);
    }
    duk_pop_2(ctx);
}

duk_ret_t MoveRootIntoEnvironment(duk_context* ctx, void* udata) {
    const auto* slot = static_cast<const Slot*>(udata);
    duk_push_heapptr(ctx, slot->record);
    if (!duk_has_prop_lstring(ctx, -1, kDocumentRoot.data(), kDocumentRoot.size())) {
        return 0;  // the root was deleted: it stays undeclared
    }
    duk_get_prop_lstring(ctx, -1, kDocumentRoot.data(), kDocumentRoot.size());
    AdoptPrototypes(ctx, duk_get_top(ctx) - 1, *slot->heap);
    duk_put_global_lstring(ctx, kDocumentRoot.data(), kDocumentRoot.size());
    duk_del_prop_lstring(ctx, -1, kDocumentRoot.data(), kDocumentRoot.size());
    return 0;
}

struct Source {
    const char* code;
    std::size_t size;
};

duk_ret_t RunSource(duk_context* ctx, void* udata) {
    const auto* source = static_cast<const Source*>(udata);
    duk_eval_lstring(ctx, source->code, source->size);
    return 1;
}

// The document's own context: a new global object and built-ins (as costly as most of a heap,
// so made only for documents that evaluate snippets), holding the root and the helpers.
duk_context* EnsureEnvironment(Slot& slot) {
    duk_context* ctx = Enter(slot);
    if (ctx == nullptr || slot.environmentFailed) {
        return nullptr;
    }
    if (slot.environment != nullptr) {
        return ctx;
    }
    slot.environmentFailed = true;  // until every step below has gone through
    Heap& heap = *slot.heap;
    if (!CallAndDrop(heap, heap.context, MakeEnvironment, &slot) ||
        !CallAndDrop(heap, slot.environment, MoveRootIntoEnvironment, &slot)) {
        slot.environment = nullptr;  // the root stays in the record, readable natively
        return nullptr;
    }
    // From here on the environment holds the root, helpers or not.
    Source helpers{JsonHelperScript().data(), JsonHelperScript().size()};
    if (!CallAndDrop(heap, slot.environment, RunSource, &helpers)) {
        return nullptr;
    }
    slot.environmentFailed = false;
    return slot.environment;
}

// --- Snippets -------------------------------------------------------------------------------

enum class Want { Nothing, Text, Boolean, Number };

struct Snippet {
    const char* code;
    std::size_t size;
    Want want;
};

// [value] -> [number]: numbers as they are, null and undefined 0, anything else converted,
// with what does not read as a number giving 0.
void ReplaceByNumber(duk_context* ctx) {
    double value = 0;
    if (duk_is_number(ctx, -1)) {
        value = duk_get_number(ctx, -1);
    } else if (!duk_is_null_or_undefined(ctx, -1)) {
        value = duk_to_number(ctx, -1);
        if (std::isnan(value)) {
            value = 0;
        }
    }
    duk_pop(ctx);
    duk_push_number(ctx, value);
}

duk_ret_t EvaluateSnippet(duk_context* ctx, void* udata) {
    const auto* snippet = static_cast<const Snippet*>(udata);
    duk_eval_lstring(ctx, snippet->code, snippet->size);
    switch (snippet->want) {
        case Want::Nothing:
            break;
        case Want::Text:
            if (duk_is_null_or_undefined(ctx, -1)) {
                duk_pop(ctx);
                duk_push_lstring(ctx, "", 0);
            } else {
                duk_to_string(ctx, -1);
            }
            break;
        case Want::Boolean:
            if (!duk_is_boolean(ctx, -1)) {
                duk_pop(ctx);
                duk_push_true(ctx);
            }
            break;
        case Want::Number:
            ReplaceByNumber(ctx);
            break;
    }
    return 1;
}

struct Answer {
    Text text;
    bool boolean = false;
    double number = 0;
};

bool Evaluate(Slot& slot, std::string_view gbkCode, Want want, Answer& answer) {
    duk_context* ctx = EnsureEnvironment(slot);
    if (ctx == nullptr) {
        return false;
    }
    const std::string code = GbkToUtf8(gbkCode);
    Snippet snippet{code.data(), code.size(), want};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(*slot.heap, ctx, EvaluateSnippet, &snippet, 0, 1, &status)) {
        return false;
    }
    const bool succeeded = status == DUK_EXEC_SUCCESS;
    if (succeeded) {
        switch (want) {
            case Want::Nothing:
                break;
            case Want::Text:
                answer.text = Utf8ToGbk(StringAt(ctx, -1));
                break;
            case Want::Boolean:
                answer.boolean = duk_get_boolean(ctx, -1) != 0;
                break;
            case Want::Number:
                answer.number = duk_get_number(ctx, -1);
                break;
        }
    }
    duk_set_top(ctx, base);
    return succeeded;
}

// --- Paths ----------------------------------------------------------------------------------

// Where a path is walked from: the record, whose one name is the root, or the document's own
// global object.
struct PathBase {
    const void* record;
    bool environment;
};

PathBase BaseOf(const Slot& slot) {
    return {slot.record, slot.environment != nullptr};
}

// [] -> [base]: where the first name is looked up.
void PushBase(duk_context* ctx, const PathBase& base, std::string_view first) {
    if (base.environment) {
        duk_push_global_object(ctx);
        return;
    }
    duk_push_heapptr(ctx, const_cast<void*>(base.record));
    if (first != kDocumentRoot) {
        duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "not defined");
    }
}

// A step written as an array index ("0", "12": digits without a leading zero) is looked up as
// a number, which spares interning its text; the engine takes both as the same key.
bool IsIndexStep(std::string_view step, duk_uarridx_t& index) {
    if (step.empty() || step.size() > 9 || (step.size() > 1 && step.front() == '0')) {
        return false;
    }
    index = 0;
    for (const char c : step) {
        if (c < '0' || c > '9') {
            return false;
        }
        index = index * 10 + static_cast<duk_uarridx_t>(c - '0');
    }
    return true;
}

// [holder] -> [member]
void ReplaceByMember(duk_context* ctx, std::string_view step) {
    duk_uarridx_t index = 0;
    if (IsIndexStep(step, index)) {
        duk_get_prop_index(ctx, -1, index);
    } else {
        duk_get_prop_lstring(ctx, -1, step.data(), step.size());
    }
    duk_remove(ctx, -2);
}

// [] -> [value of the first `count` steps], with the errors the same snippet would raise: a
// missing global name, a member of undefined or null.
void PushSteps(duk_context* ctx, const PathBase& base, const std::string_view* steps,
               std::size_t count) {
    const std::string_view first = steps[0];
    PushBase(ctx, base, first);
    duk_get_prop_lstring(ctx, -1, first.data(), first.size());
    // A name must be there to be read, even when it holds undefined.
    if (duk_is_undefined(ctx, -1) && !duk_has_prop_lstring(ctx, -2, first.data(), first.size())) {
        duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "not defined");
    }
    duk_remove(ctx, -2);
    for (std::size_t i = 1; i < count; ++i) {
        ReplaceByMember(ctx, steps[i]);
    }
}

// --- Native reads ---------------------------------------------------------------------------

struct PathQuery {
    PathBase base;
    const std::string_view* steps;
    std::size_t stepCount;
    PathReading reading;
    bool needsSnippet;  // out: the value answers only to the evaluated snippet
};

bool IsWholeNumber(duk_context* ctx, duk_idx_t index) {
    return duk_is_number(ctx, index) && WholeNumberText(duk_get_number(ctx, index)).has_value();
}

// [value] -> [class tag], by this context's Object.prototype.toString.
void ReplaceByClassTag(duk_context* ctx) {
    duk_push_object(ctx);
    duk_get_prototype(ctx, -1);
    duk_remove(ctx, -2);
    duk_get_prop_string(ctx, -1, "toString");
    duk_remove(ctx, -2);
    duk_dup(ctx, -2);
    duk_call_method(ctx, 0);
    duk_remove(ctx, -2);
}

// [value] -> [text] as `value.replace(...)` would treat it: only a string has text; a value
// with a callable replace of its own is left to the snippet.
void ReplaceByStringOnly(duk_context* ctx, PathQuery& query) {
    if (duk_is_string(ctx, -1)) {
        return;
    }
    if (duk_is_null_or_undefined(ctx, -1)) {
        duk_error(ctx, DUK_ERR_TYPE_ERROR, "no member of nothing");
    }
    if (duk_is_object(ctx, -1)) {
        duk_get_prop_string(ctx, -1, "replace");
        query.needsSnippet = duk_is_callable(ctx, -1) != 0;
        duk_pop(ctx);
    }
    duk_error(ctx, DUK_ERR_TYPE_ERROR, "not a string");
}

void ConvertRead(duk_context* ctx, PathQuery& query) {
    switch (query.reading) {
        case PathReading::Text:
            if (duk_is_null_or_undefined(ctx, -1)) {
                duk_error(ctx, DUK_ERR_TYPE_ERROR, "no text of nothing");
            }
            // Whole numbers are written out by the caller, without a string in the engine.
            if (!IsWholeNumber(ctx, -1)) {
                duk_to_string(ctx, -1);
            }
            break;
        case PathReading::Json:
            duk_json_encode(ctx, -1);
            if (!duk_is_string(ctx, -1)) {
                duk_error(ctx, DUK_ERR_TYPE_ERROR, "no JSON text of undefined");
            }
            break;
        case PathReading::Count: {
            const double length =
                duk_is_array(ctx, -1) ? static_cast<double>(duk_get_length(ctx, -1)) : 0;
            duk_pop(ctx);
            duk_push_number(ctx, length);
            break;
        }
        case PathReading::HoldsValue: {
            const bool holds = !duk_is_null_or_undefined(ctx, -1);
            duk_pop(ctx);
            duk_push_boolean(ctx, holds);
            break;
        }
        case PathReading::Number:
            ReplaceByNumber(ctx);
            break;
        case PathReading::Class:
            if (duk_is_null_or_undefined(ctx, -1)) {
                duk_pop(ctx);
                duk_push_lstring(ctx, "", 0);
            } else {
                ReplaceByClassTag(ctx);
            }
            break;
        case PathReading::String:
            ReplaceByStringOnly(ctx, query);
            break;
    }
}

duk_ret_t ReadMemberPath(duk_context* ctx, void* udata) {
    auto* query = static_cast<PathQuery*>(udata);
    PushSteps(ctx, query->base, query->steps, query->stepCount);
    ConvertRead(ctx, *query);
    return 1;
}

struct PathAnswer {
    bool plain = false;      // the path qualified for a native read
    bool succeeded = false;  // and the read raised no error
    bool needsSnippet = false;
    Text text;
    double number = 0;
    bool boolean = false;
    ValueClass valueClass = ValueClass::Unreadable;
};

// The answer of a document's own tree, while it has one and the tree can tell.
bool ReadTree(const Slot& slot, const std::vector<std::string_view>& steps, PathReading reading,
              PathAnswer& answer) {
    if (!slot.tree || !OnItsThread(slot)) {
        return false;
    }
    auto read = slot.tree->Read(steps, reading);
    if (!read) {
        return false;
    }
    answer.succeeded = !read->failed;
    answer.text = std::move(read->text);
    answer.number = read->number;
    answer.boolean = read->boolean;
    answer.valueClass = read->valueClass;
    return true;
}

PathAnswer ReadPath(Slot& slot, std::string_view gbkPath, PathReading reading) {
    PathAnswer answer;
    std::string storage;
    std::vector<std::string_view>& steps = slot.steps;
    if (!SplitMemberPath(EnginePath(gbkPath, storage), steps)) {
        return answer;
    }
    answer.plain = true;
    if (ReadTree(slot, steps, reading, answer)) {
        return answer;
    }
    duk_context* ctx = Enter(slot);
    if (ctx == nullptr) {
        return answer;
    }
    PathQuery query{BaseOf(slot), steps.data(), steps.size(), reading, false};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(*slot.heap, ctx, ReadMemberPath, &query, 0, 1, &status)) {
        return answer;
    }
    answer.succeeded = status == DUK_EXEC_SUCCESS;
    answer.needsSnippet = query.needsSnippet;
    if (answer.succeeded) {
        switch (reading) {
            case PathReading::Class:
                answer.valueClass = ClassOfTag(StringAt(ctx, -1));
                break;
            case PathReading::Text:
            case PathReading::Json:
            case PathReading::String:
                answer.text = duk_is_number(ctx, -1) ? *WholeNumberText(duk_get_number(ctx, -1))
                                                     : FromEngineText(StringAt(ctx, -1));
                break;
            case PathReading::Count:
            case PathReading::Number:
                answer.number = duk_get_number(ctx, -1);
                break;
            case PathReading::HoldsValue:
                answer.boolean = duk_get_boolean(ctx, -1) != 0;
                break;
        }
    }
    duk_set_top(ctx, base);
    return answer;
}

// A native read's answer: nullopt when the path (or the value) is left to the snippet,
// `failed` when the read raised an error, the answer taken from the read otherwise.
template <typename Result, typename Take>
std::optional<Result> NativeRead(Slot* slot, std::string_view path, PathReading reading,
                                 Result failed, Take take) {
    if (slot == nullptr) {
        return std::nullopt;
    }
    PathAnswer answer = ReadPath(*slot, path, reading);
    if (!answer.plain || answer.needsSnippet) {
        return std::nullopt;
    }
    return answer.succeeded ? take(answer) : failed;
}

// --- JSON text -------------------------------------------------------------------------------

// Values of the native JSON reader, built where the engine's own reader builds them.
class EngineValueBuilder final : public JsonValueBuilder {
  public:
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
        duk_def_prop(ctx_, -3, DUK_DEFPROP_HAVE_VALUE | DUK_DEFPROP_SET_WEC);
    }
    void SetElement(std::uint32_t index) override { duk_put_prop_index(ctx_, -2, index); }

  private:
    duk_context* ctx_;
};

struct JsonText {
    const char* text;
    std::size_t size;
    char* scratch;  // at least `size` bytes
};

duk_ret_t ReadJsonNatively(duk_context* ctx, void* udata) {
    const auto* json = static_cast<const JsonText*>(udata);
    EngineValueBuilder builder(ctx);
    if (!ReadCommonJson({json->text, json->size}, json->scratch, builder)) {
        duk_error(ctx, DUK_ERR_ERROR, "left to the engine");
    }
    return 1;
}

// [] -> [value]. The native reader takes the common forms at a fraction of the engine's cost;
// what it declines (or what fails in it) the engine reads, and the engine's error is the one
// raised.
void PushJsonValue(duk_context* ctx, JsonText json) {
    if (duk_safe_call(ctx, ReadJsonNatively, &json, 0, 1) == DUK_EXEC_SUCCESS) {
        return;
    }
    duk_pop(ctx);
    duk_push_lstring(ctx, json.text, json.size);
    duk_json_decode(ctx, -1);
}

void ReplayIntoRecord(duk_context* ctx, const Replay& replay) {
    duk_push_heapptr(ctx, const_cast<void*>(replay.record));
    EngineValueBuilder builder(ctx);
    replay.tree->Replay(builder);
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
}

// --- Writes ---------------------------------------------------------------------------------

enum class WriteKind { Assign, Append, AppendAtFront, Merge, Delete, RemoveElement };

// A value in the engine's form, and where it goes: the steps of a plain path, or an accessor
// compiled from the path alone. Nothing of the value is ever compiled.
struct PathWrite {
    PathBase base;
    const std::string_view* steps;
    std::size_t stepCount;
    const char* accessor;  // the accessor's source when the path is not plain
    std::size_t accessorSize;
    StoredValue::Kind kind;
    const char* text;
    std::size_t textSize;
    char* scratch;  // for JSON text
    double number;
    WriteKind write;
    int index;
};

void PushStored(duk_context* ctx, const PathWrite& write) {
    switch (write.kind) {
        case StoredValue::Kind::Text:
            duk_push_lstring(ctx, write.text, write.textSize);
            break;
        case StoredValue::Kind::Json:
            if (write.textSize == 0) {
                duk_push_undefined(ctx);  // blank JSON text stores undefined
            } else {
                PushJsonValue(ctx, {write.text, write.textSize, write.scratch});
            }
            break;
        case StoredValue::Kind::Number:
            duk_push_number(ctx, write.number);
            break;
        case StoredValue::Kind::EmptyObject:
            duk_push_object(ctx);
            break;
    }
}

// [] -> [target]: the object that holds the last step, or the accessor.
void PushTarget(duk_context* ctx, const PathWrite& write) {
    if (write.accessor != nullptr) {
        duk_compile_lstring(ctx, DUK_COMPILE_FUNCTION, write.accessor, write.accessorSize);
        return;
    }
    if (write.stepCount > 1) {
        PushSteps(ctx, write.base, write.steps, write.stepCount - 1);
    } else {
        PushBase(ctx, write.base, write.steps[0]);
    }
}

// [.. target ..] -> [.. target .. value]
void GetAtTarget(duk_context* ctx, duk_idx_t target, const PathWrite& write) {
    if (write.accessor != nullptr) {
        duk_dup(ctx, target);
        duk_push_undefined(ctx);
        duk_push_false(ctx);
        duk_call(ctx, 2);
    } else {
        const std::string_view last = write.steps[write.stepCount - 1];
        duk_get_prop_lstring(ctx, target, last.data(), last.size());
    }
}

// [.. target .. value] -> [.. target ..]
void PutAtTarget(duk_context* ctx, duk_idx_t target, const PathWrite& write) {
    if (write.accessor != nullptr) {
        duk_dup(ctx, target);
        duk_insert(ctx, -2);
        duk_push_true(ctx);
        duk_call(ctx, 2);
        duk_pop(ctx);
    } else if (duk_is_primitive(ctx, target) && !duk_is_null_or_undefined(ctx, target)) {
        duk_pop(ctx);  // as in script: a member of a string, number or boolean is not kept
    } else {
        const std::string_view last = write.steps[write.stepCount - 1];
        duk_put_prop_lstring(ctx, target, last.data(), last.size());
    }
}

// [target] -> [target]: an array there (a new one unless it held one) with the value added.
// The value is made first: JSON text that does not read changes nothing.
void AppendAtTarget(duk_context* ctx, const PathWrite& write) {
    PushStored(ctx, write);  // [target value]
    GetAtTarget(ctx, 0, write);
    if (!duk_is_array(ctx, -1)) {
        duk_pop(ctx);
        duk_push_array(ctx);
        duk_dup(ctx, -1);
        PutAtTarget(ctx, 0, write);
    }
    duk_get_prop_string(ctx, -1, write.write == WriteKind::AppendAtFront ? "unshift" : "push");
    duk_insert(ctx, -2);  // [target value method array]
    duk_pull(ctx, 1);     // [target method array value]
    duk_call_method(ctx, 1);
    duk_pop(ctx);
}

// [target] -> [target]: what the target holds merged by the helper, and stored back.
void MergeAtTarget(duk_context* ctx, const PathWrite& write) {
    duk_get_global_string(ctx, "get__extend");
    GetAtTarget(ctx, 0, write);
    PushStored(ctx, write);
    duk_call(ctx, 2);
    PutAtTarget(ctx, 0, write);
}

// [target] -> [target result]
void RemoveAtTarget(duk_context* ctx, const PathWrite& write) {
    if (write.write == WriteKind::Delete) {
        const std::string_view last = write.steps[write.stepCount - 1];
        duk_push_boolean(ctx, duk_del_prop_lstring(ctx, 0, last.data(), last.size()));
        return;
    }
    GetAtTarget(ctx, 0, write);
    duk_get_prop_string(ctx, -1, "splice");
    duk_insert(ctx, -2);
    duk_push_int(ctx, write.index);
    duk_push_int(ctx, 1);
    duk_call_method(ctx, 2);
    duk_pop(ctx);
    duk_push_true(ctx);
}

duk_ret_t WriteAtPath(duk_context* ctx, void* udata) {
    const auto* write = static_cast<const PathWrite*>(udata);
    PushTarget(ctx, *write);
    switch (write->write) {
        case WriteKind::Assign:
            PushStored(ctx, *write);
            PutAtTarget(ctx, 0, *write);
            break;
        case WriteKind::Append:
        case WriteKind::AppendAtFront:
            AppendAtTarget(ctx, *write);
            break;
        case WriteKind::Merge:
            MergeAtTarget(ctx, *write);
            break;
        case WriteKind::Delete:
        case WriteKind::RemoveElement:
            RemoveAtTarget(ctx, *write);
            return 1;
    }
    duk_push_true(ctx);
    return 1;
}

struct WriteRequest {
    std::string_view path;
    const StoredValue* value;
    WriteKind write;
    int index;
    bool needsEnvironment;  // for the helpers
    bool plainOnly;
};

// Runs one write; nullopt when the path is not plain and the write has no accessor form.
std::optional<bool> Write(Slot& slot, const WriteRequest& request) {
    std::string storage;
    const std::string_view path = EnginePath(request.path, storage);
    const auto steps = SplitMemberPath(path);
    if (!steps && request.plainOnly) {
        return std::nullopt;
    }
    const bool needsEnvironment = request.needsEnvironment || !steps;
    duk_context* ctx = needsEnvironment ? EnsureEnvironment(slot) : Enter(slot);
    if (ctx == nullptr) {
        return false;
    }
    const std::string accessor = steps ? std::string() : AccessorSource(path);
    const StoredValue nothing{StoredValue::Kind::Number, {}, 0};
    const StoredValue& value = request.value != nullptr ? *request.value : nothing;
    const std::string engineForm = EngineFormOf(value);
    const std::unique_ptr<char[]> scratch(new char[engineForm.size() + 1]);
    PathWrite write{BaseOf(slot),
                    steps ? steps->data() : nullptr,
                    steps ? steps->size() : 0,
                    steps ? nullptr : accessor.c_str(),
                    accessor.size(),
                    value.kind,
                    engineForm.data(),
                    engineForm.size(),
                    scratch.get(),
                    value.number,
                    request.write,
                    request.index};
    return CallAndDrop(*slot.heap, ctx, WriteAtPath, &write);
}

// --- Parsing --------------------------------------------------------------------------------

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
    duk_set_top(ctx, base);
    return succeeded;
}

bool ScriptEngine::Run(std::string_view code) {
    Answer answer;
    return slot_ && Evaluate(*slot_, code, Want::Nothing, answer);
}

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
