// The parts that the files of the script engine share: the heap, a document's slot in it, and
// the ways between them. Private to those files, the only ones that see the engine's own API.
#pragma once

#include <duktape.h>

#include <csetjmp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "script/json_tree.h"
#include "script/script_engine.h"
#include "text/text_types.h"

namespace trelvano {

namespace engine_private {

// --- The heap, and the fatal-error jump (script_engine_heap.cpp) ------------------------------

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
std::shared_ptr<Heap> HeapOfThisThread();

// The way into the engine for everything. The fatal handler may jump back into this frame,
// which holds nothing that needs unwinding; the functions called hold only plain data in their
// frames, since an engine error unwinds them without destructors.
bool CallGuarded(Heap& heap, duk_context* ctx, duk_safe_call_function function, void* udata,
                 duk_idx_t argCount, duk_idx_t resultCount, duk_int_t* status) noexcept;

// Runs `function` on `ctx` and drops what it leaves; true when it raised no error.
bool CallAndDrop(Heap& heap, duk_context* ctx, duk_safe_call_function function, void* udata);

// The heap's initial context, made on first use; null once the heap is given up.
duk_context* Open(Heap& heap);

std::string_view StringAt(duk_context* ctx, duk_idx_t index);

}  // namespace engine_private

// A document's place in its heap: a record in the stash that holds the root, and later the
// document's own context, whose global object then holds the root.
struct ScriptEngine::Slot {
    std::shared_ptr<engine_private::Heap> heap = engine_private::HeapOfThisThread();
    std::thread::id thread = std::this_thread::get_id();
    std::string key;  // of the record in the stash; "" until the record is made
    void* record = nullptr;
    duk_context* environment = nullptr;
    bool environmentFailed = false;
    // The parsed root while no call has needed the engine; it moves into the record then.
    std::optional<JsonTree> tree;
    // Whether the tree's strings were found to be too many that the engine hashes alike; the
    // tree then stays, and only plain reads answer the document.
    std::optional<bool> treeFloodsEngine;
    std::vector<std::string_view> steps;  // room for the steps of the path being read

    Slot() = default;
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    ~Slot();
};

namespace engine_private {

using Slot = ScriptEngine::Slot;

bool OnItsThread(const Slot& slot);

// The context that runs the document's calls, with its record made and its data in it; null
// when the document cannot be entered (wrong thread, no heap).
duk_context* Enter(Slot& slot);

// --- The environment and snippets (script_engine_environment.cpp) -----------------------------

// The document's own context, made for its first snippet; null when it cannot be made.
duk_context* EnsureEnvironment(Slot& slot);

enum class Want { Nothing, Text, Boolean, Number };

struct Answer {
    Text text;
    bool boolean = false;
    double number = 0;
};

bool Evaluate(Slot& slot, std::string_view gbkCode, Want want, Answer& answer);

// [value] -> [number]: numbers as they are, null and undefined 0, anything else converted,
// with what does not read as a number giving 0.
void ReplaceByNumber(duk_context* ctx);

// --- Paths and reads (script_engine_reads.cpp) ------------------------------------------------

// Where a path is walked from: the record, whose one name is the root, or the document's own
// global object.
struct PathBase {
    const void* record;
    bool environment;
};

PathBase BaseOf(const Slot& slot);

// [] -> [base]: where the first name is looked up.
void PushBase(duk_context* ctx, const PathBase& base, std::string_view first);

// [] -> [value of the first `count` steps], with the errors the same snippet would raise: a
// missing global name, a member of undefined or null.
void PushSteps(duk_context* ctx, const PathBase& base, const std::string_view* steps,
               std::size_t count);

struct PathAnswer {
    bool plain = false;      // the path qualified for a native read
    bool succeeded = false;  // and the read raised no error
    bool needsSnippet = false;
    Text text;
    double number = 0;
    bool boolean = false;
    ValueClass valueClass = ValueClass::Unreadable;
};

PathAnswer ReadPath(Slot& slot, std::string_view gbkPath, PathReading reading);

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

// --- Writes (script_engine_writes.cpp) --------------------------------------------------------

enum class WriteKind { Assign, Append, AppendAtFront, Merge, Delete, RemoveElement };

struct WriteRequest {
    std::string_view path;
    const StoredValue* value;
    WriteKind write;
    int index;
    bool needsEnvironment;  // for the helpers
    bool plainOnly;
};

// Runs one write; nullopt when the path is not plain and the write has no accessor form.
std::optional<bool> Write(Slot& slot, const WriteRequest& request);

// --- JSON text (script_engine.cpp) ------------------------------------------------------------

struct JsonText {
    const char* text;
    std::size_t size;
    char* scratch;  // at least `size` bytes
};

// [] -> [value]. The native reader takes the common forms at a fraction of the engine's cost;
// what it declines (or what fails in it) the engine reads, and the engine's error is the one
// raised. Text whose strings the engine would hash alike in bulk is refused unread.
void PushJsonValue(duk_context* ctx, JsonText json);

struct Replay {
    const void* record;
    const JsonTree* tree;
};

// [] -> []: the tree's values built in the engine, as the root of the record.
void ReplayIntoRecord(duk_context* ctx, const Replay& replay);

}  // namespace engine_private

}  // namespace trelvano
