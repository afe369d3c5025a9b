// A thread's script heap, a document's slot in it, and the guarded way in, with the jump back
// from a fatal engine error.
#include <cstdlib>
#include <string>

#include "script/engine_string_load.h"
#include "script/script_engine_p.h"

namespace trelvano {

namespace engine_private {

namespace {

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

duk_ret_t MoveTreeIntoRecord(duk_context* ctx, void* udata) {
    ReplayIntoRecord(ctx, *static_cast<const Replay*>(udata));
    return 0;
}

duk_ret_t NullRoot(duk_context* ctx, void* record) {
    duk_push_heapptr(ctx, record);
    duk_push_null(ctx);
    duk_put_prop_lstring(ctx, -2, kDocumentRoot.data(), kDocumentRoot.size());
    return 0;
}

// Whether moving the document's tree into the engine would hand it strings chosen to be hashed
// alike there; such a document stays in its tree. Found once, on the first call that needs the
// engine.
bool TreeFloodsEngine(Slot& slot) {
    if (!slot.tree) {
        return false;
    }
    if (!slot.treeFloodsEngine) {
        EngineStringLoad load;
        slot.tree->ForEachText([&load](std::string_view text) { load.Add(text); });
        slot.treeFloodsEngine = load.Floods();
    }
    return *slot.treeFloodsEngine;
}

}  // namespace

std::shared_ptr<Heap> HeapOfThisThread() {
    thread_local std::shared_ptr<Heap> current;
    if (!current || current->broken) {
        current = std::make_shared<Heap>();
    }
    return current;
}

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

bool CallAndDrop(Heap& heap, duk_context* ctx, duk_safe_call_function function, void* udata) {
    duk_int_t status = DUK_EXEC_ERROR;
    const duk_idx_t base = duk_get_top(ctx);
    if (!CallGuarded(heap, ctx, function, udata, 0, 1, &status)) {
        return false;
    }
    duk_set_top(ctx, base);
    return status == DUK_EXEC_SUCCESS;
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

bool OnItsThread(const Slot& slot) {
    return slot.thread == std::this_thread::get_id();
}

duk_context* Enter(Slot& slot) {
    if (!OnItsThread(slot) || Open(*slot.heap) == nullptr || TreeFloodsEngine(slot)) {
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
        // The reader takes only what the engine takes, so a replay fails only when the engine
        // runs out of room. The document then holds what a failed parse leaves, null, rather
        // than a tree that every later call would replay and fail on again.
        Replay replay{slot.record, &*slot.tree};
        const bool moved = CallAndDrop(*slot.heap, slot.heap->context, MoveTreeIntoRecord, &replay);
        if (slot.heap->broken) {
            return nullptr;
        }
        slot.tree.reset();
        if (!moved && !CallAndDrop(*slot.heap, slot.heap->context, NullRoot, slot.record)) {
            return nullptr;
        }
    }
    if (slot.heap->broken) {
        return nullptr;
    }
    return slot.environment != nullptr ? slot.environment : slot.heap->context;
}

}  // namespace engine_private

ScriptEngine::Slot::~Slot() {
    using namespace engine_private;
    if (record == nullptr || !OnItsThread(*this) || heap->broken || heap->context == nullptr) {
        return;
    }
    RecordKey dropped{key.data(), key.size(), record};
    CallAndDrop(*heap, heap->context, DropRecord, &dropped);
}

}  // namespace trelvano
