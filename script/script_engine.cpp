// One embedded JavaScript heap holding a document's data, with the helper script loaded.
#include "script/script_engine.h"

#include <duktape.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "script/json_helper_script.h"
#include "text/charset.h"

namespace trelvano {

struct ScriptEngine::Heap {
    duk_context* context = nullptr;
    bool attempted = false;
    bool broken = false;
    bool armed = false;
    std::jmp_buf fatalJump;
};

namespace {

using Heap = ScriptEngine::Heap;

bool IsAscii(std::string_view text) {
    for (const unsigned char c : text) {
        if (c >= 0x80) {
            return false;
        }
    }
    return true;
}

// Paths and snippets are nearly always ASCII, which needs no conversion either way.
std::string ToEngine(std::string_view gbk) {
    return IsAscii(gbk) ? std::string(gbk) : GbkToUtf8(gbk);
}

Text FromEngine(std::string_view engineText) {
    return IsAscii(engineText) ? Text(engineText) : Utf8ToGbk(engineText);
}

// Duktape aborts when a fatal handler returns, so ours jumps back to the guarded entry instead.
void OnFatal(void* udata, const char* /*message*/) {
    auto* heap = static_cast<Heap*>(udata);
    if (heap != nullptr && heap->armed) {
        heap->armed = false;
        std::longjmp(heap->fatalJump, 1);
    }
    std::abort();  // only reachable from outside a guarded entry, which the engine never makes
}

// The one way into the engine. The fatal handler may jump back into this frame, which holds
// nothing that needs unwinding. A heap that failed this way is abandoned: Duktape does not
// allow it to be entered again, not even to be destroyed.
bool CallGuarded(Heap& heap, duk_safe_call_function function, void* udata, duk_idx_t argCount,
                 duk_idx_t resultCount, duk_int_t* status) noexcept {
    if (setjmp(heap.fatalJump) != 0) {
        heap.broken = true;
        heap.context = nullptr;
        return false;
    }
    heap.armed = true;
    *status = duk_safe_call(heap.context, function, udata, argCount, resultCount);
    heap.armed = false;
    return true;
}

enum class Want { Nothing, Text, Boolean, Number };

struct Snippet {
    const char* code;
    std::size_t size;
    Want want;
};

// Runs inside duk_safe_call: a throw lands in the caller's status, and no C++ object lives
// in this frame across an engine call.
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
        case Want::Number: {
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
            break;
        }
    }
    return 1;
}

struct JsonInput {
    const char* variable;
    const char* text;
    std::size_t size;
    bool blank;
};

duk_ret_t StoreJson(duk_context* ctx, void* udata) {
    const auto* input = static_cast<const JsonInput*>(udata);
    duk_push_null(ctx);
    duk_put_global_string(ctx, input->variable);  // a failed parse leaves null behind
    if (input->blank) {
        duk_push_undefined(ctx);
    } else {
        duk_push_lstring(ctx, input->text, input->size);
        duk_json_decode(ctx, -1);
    }
    duk_put_global_string(ctx, input->variable);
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

std::string_view StringAt(duk_context* ctx, duk_idx_t index) {
    duk_size_t size = 0;
    const char* text = duk_get_lstring(ctx, index, &size);
    return text == nullptr ? std::string_view() : std::string_view(text, size);
}

bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Duktape names the place of a JSON error as "at offset N", N being one past the byte at fault.
void LocateError(std::string_view message, std::string_view utf8Text, ScriptError& error) {
    constexpr std::string_view kMarker = "at offset ";
    const std::size_t marker = message.find(kMarker);
    if (marker == std::string_view::npos) {
        return;
    }
    std::size_t offset = 0;
    bool anyDigit = false;
    for (std::size_t i = marker + kMarker.size(); i < message.size() && message[i] >= '0' &&
                                                  message[i] <= '9' && offset < utf8Text.size() + 1;
         ++i) {
        offset = offset * 10 + static_cast<std::size_t>(message[i] - '0');
        anyDigit = true;
    }
    if (!anyDigit) {
        return;
    }
    const std::size_t fault = std::min(offset > 0 ? offset - 1 : 0, utf8Text.size());
    const std::size_t lineStart = [&] {
        const std::size_t lastFeed = utf8Text.substr(0, fault).rfind('\n');
        return lastFeed == std::string_view::npos ? 0 : lastFeed + 1;
    }();
    std::int32_t line = 1;
    for (std::size_t i = 0; i < lineStart; ++i) {
        line += utf8Text[i] == '\n' ? 1 : 0;
    }
    std::int32_t column = 1;
    for (std::size_t i = lineStart; i < fault; ++i) {
        // Continuation bytes belong to the character before them.
        column += (static_cast<unsigned char>(utf8Text[i]) & 0xC0) == 0x80 ? 0 : 1;
    }
    std::size_t lineEnd = utf8Text.find('\n', lineStart);
    if (lineEnd == std::string_view::npos) {
        lineEnd = utf8Text.size();
    }
    std::string_view lineText = utf8Text.substr(lineStart, lineEnd - lineStart);
    if (!lineText.empty() && lineText.back() == '\r') {
        lineText.remove_suffix(1);
    }
    error.Line = line;
    error.Column = column;
    error.SourceText = FromEngine(lineText);
}

duk_context* Open(Heap& heap) {
    if (heap.context != nullptr || heap.attempted) {
        return heap.context;
    }
    heap.attempted = true;
    heap.context = duk_create_heap(nullptr, nullptr, nullptr, &heap, OnFatal);
    if (heap.context == nullptr) {
        return nullptr;
    }
    const std::string_view script = JsonHelperScript();
    Snippet snippet{script.data(), script.size(), Want::Nothing};
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(heap, EvaluateSnippet, &snippet, 0, 1, &status)) {
        return nullptr;
    }
    duk_set_top(heap.context, 0);
    if (status != DUK_EXEC_SUCCESS) {
        duk_destroy_heap(heap.context);
        heap.context = nullptr;
    }
    return heap.context;
}

struct Answer {
    Text text;
    bool boolean = false;
    double number = 0;
};

bool Evaluate(Heap& heap, std::string_view gbkCode, Want want, Answer& answer) {
    duk_context* ctx = Open(heap);
    if (ctx == nullptr) {
        return false;
    }
    const std::string code = ToEngine(gbkCode);
    Snippet snippet{code.data(), code.size(), want};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(heap, EvaluateSnippet, &snippet, 0, 1, &status)) {
        return false;
    }
    const bool succeeded = status == DUK_EXEC_SUCCESS;
    if (succeeded) {
        switch (want) {
            case Want::Nothing:
                break;
            case Want::Text:
                answer.text = FromEngine(StringAt(ctx, -1));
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

}  // namespace

ScriptEngine::ScriptEngine() noexcept : heap_(std::make_unique<Heap>()) {}

ScriptEngine::ScriptEngine(ScriptEngine&& other) noexcept = default;

ScriptEngine& ScriptEngine::operator=(ScriptEngine&& other) noexcept = default;

ScriptEngine::~ScriptEngine() {
    if (heap_ && heap_->context != nullptr && !heap_->broken) {
        duk_destroy_heap(heap_->context);
    }
}

bool ScriptEngine::Usable() noexcept {
    return heap_ && Open(*heap_) != nullptr;
}

bool ScriptEngine::GaveUp() const noexcept {
    return !heap_ || heap_->broken || (heap_->attempted && heap_->context == nullptr);
}

bool ScriptEngine::Run(std::string_view code) {
    Answer answer;
    return heap_ && Evaluate(*heap_, code, Want::Nothing, answer);
}

Text ScriptEngine::EvalText(std::string_view code) {
    Answer answer;
    return heap_ && Evaluate(*heap_, code, Want::Text, answer) ? answer.text : Text();
}

bool ScriptEngine::EvalBool(std::string_view code) {
    Answer answer;
    return heap_ && Evaluate(*heap_, code, Want::Boolean, answer) && answer.boolean;
}

double ScriptEngine::EvalNumber(std::string_view code) {
    Answer answer;
    return heap_ && Evaluate(*heap_, code, Want::Number, answer) ? answer.number : 0;
}

bool ScriptEngine::ParseJsonInto(std::string_view variable, std::string_view text,
                                 ScriptError* error) {
    duk_context* ctx = heap_ ? Open(*heap_) : nullptr;
    if (ctx == nullptr) {
        return false;
    }
    const std::string name(variable);
    const std::string utf8 = ToEngine(text);
    JsonInput input{name.c_str(), utf8.data(), utf8.size(), IsBlank(utf8)};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(*heap_, StoreJson, &input, 0, 1, &status)) {
        return false;
    }
    const bool succeeded = status == DUK_EXEC_SUCCESS;
    if (error != nullptr) {
        *error = ScriptError{};
        if (!succeeded) {
            duk_int_t describeStatus = DUK_EXEC_ERROR;
            if (!CallGuarded(*heap_, DescribeError, nullptr, 1, 3, &describeStatus)) {
                return false;
            }
            const duk_int_t code = describeStatus == DUK_EXEC_SUCCESS ? duk_get_int(ctx, -3) : 0;
            error->Number = code != DUK_ERR_NONE ? code : DUK_ERR_ERROR;
            if (describeStatus == DUK_EXEC_SUCCESS) {
                error->Source = FromEngine(StringAt(ctx, -2));
                error->Description = FromEngine(StringAt(ctx, -1));
                LocateError(StringAt(ctx, -1), utf8, *error);
            }
        }
    }
    duk_set_top(ctx, base);
    return succeeded;
}

int ScriptEngine::ValueStackTop() const noexcept {
    return heap_ && heap_->context != nullptr ? static_cast<int>(duk_get_top(heap_->context)) : 0;
}

}  // namespace trelvano
