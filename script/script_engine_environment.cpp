// A document's own global environment, made for its first snippet, and the snippets run in it.
#include <cmath>
#include <string>

#include "script/json_helper_script.h"
#include "script/script_engine_p.h"
#include "text/charset.h"

namespace trelvano::engine_private {

namespace {

constexpr std::string_view kEnvironmentKey = "env";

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

struct Snippet {
    const char* code;
    std::size_t size;
    Want want;
};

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

}  // namespace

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

}  // namespace trelvano::engine_private
