// Plain member paths walked in the engine, and the native reads along them.
#include <string>
#include <vector>

#include "script/engine_forms.h"
#include "script/member_path.h"
#include "script/script_engine_p.h"

namespace trelvano::engine_private {

namespace {

// A step written as an array index ("0", "12": digits without a leading zero) is looked up as
// a number, which spares interning its text; the engine takes both as the same key.
bool IsIndexStep(std::string_view step, duk_uarridx_t& index) {
    // Nine digits at most keep the value at 999999999 or below, which fits the engine's 32-bit
    // index without overflow. "0" passes, while "", "01" and a ten-digit step stay text keys.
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
    // The holder sits just under the member, so taking it out keeps one value on the stack however
    // long the path is. A holder that is null or undefined never gets here, because the lookup
    // above throws.
    duk_remove(ctx, -2);
}

// Carries one read through the guarded call's untyped pointer. The steps are borrowed and must
// outlive the call. The struct lives in the caller's frame, so what is written to it survives an
// engine error.
struct PathQuery {
    PathBase base;
    const std::string_view* steps;
    std::size_t stepCount;
    PathReading reading;
    bool needsSnippet;  // out: the value answers only to the evaluated snippet
};

bool IsWholeNumber(duk_context* ctx, duk_idx_t index) {
    // The Text reading leaves a number on the stack only when this holds, and ReadPath relies on
    // that when it dereferences WholeNumberText without a check.
    return duk_is_number(ctx, index) && WholeNumberText(duk_get_number(ctx, index)).has_value();
}

// [value] -> [class tag], by this context's Object.prototype.toString.
void ReplaceByClassTag(duk_context* ctx) {
    // A fresh object leads to Object.prototype without going through the global name `Object`,
    // which a script may have replaced. The stack goes [value object], [value prototype], [value
    // toString], [value toString value], [value tag], [tag].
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
        // The flag has to be set before the error below is raised. The read fails either way, but
        // ReadPath copies the flag out and so can tell this case from a plain failure.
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
                // An object's own toString may run here and may throw, which is why the conversion
                // happens inside the guarded call.
                duk_to_string(ctx, -1);
            }
            break;
        case PathReading::Json:
            duk_json_encode(ctx, -1);
            // Encoding leaves undefined for undefined and for a function, and both fail here. A
            // null passes, as the text "null".
            if (!duk_is_string(ctx, -1)) {
                duk_error(ctx, DUK_ERR_TYPE_ERROR, "no JSON text of undefined");
            }
            break;
        case PathReading::Count: {
            // Only arrays are counted. The string "abc", a plain object and null all give 0 and no
            // error.
            const double length =
                duk_is_array(ctx, -1) ? static_cast<double>(duk_get_length(ctx, -1)) : 0;
            duk_pop(ctx);
            duk_push_number(ctx, length);
            break;
        }
        case PathReading::HoldsValue: {
            // Only null and undefined count as holding nothing; 0, false and an empty string do
            // hold a value.
            const bool holds = !duk_is_null_or_undefined(ctx, -1);
            duk_pop(ctx);
            duk_push_boolean(ctx, holds);
            break;
        }
        case PathReading::Number:
            ReplaceByNumber(ctx);
            break;
        case PathReading::Class:
            // Null and undefined skip the toString call and share one tag, so their class read
            // succeeds and does not tell them apart.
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
    // An error thrown in the walk or in the conversion unwinds from here to CallGuarded, and
    // ReadPath sees it as a status other than success.
    PushSteps(ctx, query->base, query->steps, query->stepCount);
    ConvertRead(ctx, *query);
    return 1;
}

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
    // A failed read is still the tree's answer and is not tried again in the engine. Only a tree
    // that is absent, on another thread or unable to tell sends ReadPath on.
    answer.succeeded = !read->failed;
    answer.text = std::move(read->text);
    answer.number = read->number;
    answer.boolean = read->boolean;
    answer.valueClass = read->valueClass;
    return true;
}

}  // namespace

PathBase BaseOf(const Slot& slot) {
    return {slot.record, slot.environment != nullptr};
}

void PushBase(duk_context* ctx, const PathBase& base, std::string_view first) {
    if (base.environment) {
        duk_push_global_object(ctx);
        return;
    }
    duk_push_heapptr(ctx, const_cast<void*>(base.record));
    // Without an environment there are no globals to search, so the record serves as the holder
    // and the document root is the one name it answers to.
    if (first != kDocumentRoot) {
        duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "not defined");
    }
}

void PushSteps(duk_context* ctx, const PathBase& base, const std::string_view* steps,
               std::size_t count) {
    // The first step is read unconditionally, so `count` must be at least 1.
    const std::string_view first = steps[0];
    PushBase(ctx, base, first);
    duk_get_prop_lstring(ctx, -1, first.data(), first.size());
    // A name must be there to be read, even when it holds undefined.
    if (duk_is_undefined(ctx, -1) && !duk_has_prop_lstring(ctx, -2, first.data(), first.size())) {
        duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "not defined");
    }
    duk_remove(ctx, -2);
    // For the steps a, b, 0 the stack holds a, then a.b, then a.b[0]. A missing last member reads
    // as undefined without an error, but a further step from undefined throws.
    for (std::size_t i = 1; i < count; ++i) {
        ReplaceByMember(ctx, steps[i]);
    }
}

PathAnswer ReadPath(Slot& slot, std::string_view gbkPath, PathReading reading) {
    PathAnswer answer;
    std::string storage;
    std::vector<std::string_view>& steps = slot.steps;
    if (!SplitMemberPath(EnginePath(gbkPath, storage), steps)) {
        return answer;
    }
    // Set as soon as the path splits, so the caller can tell a path that is not plain from a plain
    // one whose read failed.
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
    // The result, value or error, is dropped only after the answer has taken what it needs from
    // it.
    duk_set_top(ctx, base);
    return answer;
}

}  // namespace trelvano::engine_private
