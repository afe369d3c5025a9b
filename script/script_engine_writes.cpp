// Writes at a path: the value made in the engine as data, and put, added, merged or removed.
#include <memory>
#include <string>

#include "script/engine_forms.h"
#include "script/member_path.h"
#include "script/script_engine_p.h"

namespace trelvano::engine_private {

namespace {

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

}  // namespace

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

}  // namespace trelvano::engine_private
