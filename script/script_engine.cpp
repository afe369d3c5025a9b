// One embedded JavaScript heap holding a document's data, and the protected ways into it.
#include "script/script_engine.h"

#include <duktape.h>

#include <cmath>
#include <csetjmp>
#include <cstdlib>
#include <string>

#include "script/json_helper_script.h"
#include "script/member_path.h"
#include "text/charset.h"

namespace trelvano {

struct ScriptEngine::Heap {
    duk_context* context = nullptr;
    bool attempted = false;
    bool helpersLoaded = false;
    bool broken = false;
    bool armed = false;
    std::jmp_buf fatalJump;
};

namespace {

using Heap = ScriptEngine::Heap;

std::string ToEngine(std::string_view gbk) {
    return GbkToUtf8(gbk);
}

Text FromEngine(std::string_view engineText) {
    return Utf8ToGbk(engineText);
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

// The way into the engine for everything that runs script. The fatal handler may jump back into
// this frame, which holds nothing that needs unwinding. A heap left behind by a fatal error is
// in no defined state, so it is never entered again, not even to be destroyed: its memory is
// given up.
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
    std::size_t fault = std::min(offset > 0 ? offset - 1 : 0, utf8Text.size());
    // Trailing text is reported at the whitespace before it; no error lies in whitespace.
    while (fault < utf8Text.size() &&
           std::string_view(" \t\r\n").find(utf8Text[fault]) != std::string_view::npos) {
        ++fault;
    }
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

bool RunScript(Heap& heap, std::string_view script) {
    Snippet snippet{script.data(), script.size(), Want::Nothing};
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(heap, EvaluateSnippet, &snippet, 0, 1, &status)) {
        return false;
    }
    duk_set_top(heap.context, 0);
    return status == DUK_EXEC_SUCCESS;
}

void GiveUp(Heap& heap) {
    if (heap.context != nullptr) {
        duk_destroy_heap(heap.context);
        heap.context = nullptr;
    }
}

// A heap with the root declared. Making the built-ins is most of the cost of a parse, so it is
// not made before something needs it.
duk_context* Open(Heap& heap) {
    if (heap.context != nullptr || heap.attempted) {
        return heap.context;
    }
    heap.attempted = true;
    heap.context = duk_create_heap(nullptr, nullptr, nullptr, &heap, OnFatal);
    if (heap.context != nullptr && !RunScript(heap, JsonRootDeclaration())) {
        GiveUp(heap);
    }
    return heap.context;
}

// The helpers serve only the snippets; the native path reads that a parse and its reads use
// need none of them, so they are loaded on the first snippet.
duk_context* OpenWithHelpers(Heap& heap) {
    duk_context* ctx = Open(heap);
    if (ctx != nullptr && !heap.helpersLoaded) {
        if (!RunScript(heap, JsonHelperScript())) {
            GiveUp(heap);
            return nullptr;
        }
        heap.helpersLoaded = true;
    }
    return heap.context;
}

struct Answer {
    Text text;
    bool boolean = false;
    double number = 0;
};

bool Evaluate(Heap& heap, std::string_view gbkCode, Want want, Answer& answer) {
    duk_context* ctx = OpenWithHelpers(heap);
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

enum class PathReading { Text, Json, Count, HoldsValue };

struct PathQuery {
    const std::string_view* steps;
    std::size_t stepCount;
    PathReading reading;
};

// The member walk of a plain path, with the errors the same snippet would raise: a missing
// global name, a member of undefined or null, toString or JSON text of nothing.
duk_ret_t ReadMemberPath(duk_context* ctx, void* udata) {
    const auto* query = static_cast<const PathQuery*>(udata);
    duk_push_global_object(ctx);
    if (!duk_has_prop_lstring(ctx, -1, query->steps[0].data(), query->steps[0].size())) {
        return DUK_RET_REFERENCE_ERROR;
    }
    for (std::size_t i = 0; i < query->stepCount; ++i) {
        duk_get_prop_lstring(ctx, -1, query->steps[i].data(), query->steps[i].size());
        duk_remove(ctx, -2);
    }
    switch (query->reading) {
        case PathReading::Text:
            if (duk_is_null_or_undefined(ctx, -1)) {
                return DUK_RET_TYPE_ERROR;
            }
            duk_to_string(ctx, -1);
            break;
        case PathReading::Json:
            duk_json_encode(ctx, -1);
            if (!duk_is_string(ctx, -1)) {
                return DUK_RET_TYPE_ERROR;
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
    }
    return 1;
}

// U+2400 is how a stored backslash is kept inside the engine.
std::string RestoreBackslashes(std::string_view utf8) {
    constexpr std::string_view kStandIn = "\xE2\x90\x80";
    std::string restored;
    restored.reserve(utf8.size());
    std::size_t copied = 0;
    for (std::size_t at = utf8.find(kStandIn); at != std::string_view::npos;
         at = utf8.find(kStandIn, copied)) {
        restored.append(utf8.substr(copied, at - copied));
        restored += '\\';
        copied = at + kStandIn.size();
    }
    restored.append(utf8.substr(copied));
    return restored;
}

struct PathAnswer {
    bool plain = false;      // the path qualified for a native read
    bool succeeded = false;  // and the read raised no error
    Text text;
    double number = 0;
    bool boolean = false;
};

PathAnswer ReadPath(Heap& heap, std::string_view gbkPath, PathReading reading) {
    PathAnswer answer;
    const std::string path = ToEngine(gbkPath);
    const auto steps = SplitMemberPath(path);
    if (!steps) {
        return answer;
    }
    answer.plain = true;
    duk_context* ctx = Open(heap);
    if (ctx == nullptr) {
        return answer;
    }
    PathQuery query{steps->data(), steps->size(), reading};
    const duk_idx_t base = duk_get_top(ctx);
    duk_int_t status = DUK_EXEC_ERROR;
    if (!CallGuarded(heap, ReadMemberPath, &query, 0, 1, &status)) {
        return answer;
    }
    answer.succeeded = status == DUK_EXEC_SUCCESS;
    if (answer.succeeded) {
        switch (reading) {
            case PathReading::Text:
            case PathReading::Json:
                answer.text = FromEngine(RestoreBackslashes(StringAt(ctx, -1)));
                break;
            case PathReading::Count:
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

}  // namespace

void ScriptEngine::HeapRelease::operator()(Heap* heap) const noexcept {
    if (heap->context != nullptr && !heap->broken) {
        duk_destroy_heap(heap->context);
    }
    delete heap;
}

ScriptEngine::ScriptEngine() noexcept : heap_(new Heap) {}

ScriptEngine::ScriptEngine(ScriptEngine&& other) noexcept = default;

ScriptEngine& ScriptEngine::operator=(ScriptEngine&& other) noexcept = default;

ScriptEngine::~ScriptEngine() = default;

bool ScriptEngine::Usable() noexcept {
    return heap_ && Open(*heap_) != nullptr;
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

std::optional<Text> ScriptEngine::ReadPathText(std::string_view path, bool asJson) {
    if (!heap_) {
        return std::nullopt;
    }
    PathAnswer answer = ReadPath(*heap_, path, asJson ? PathReading::Json : PathReading::Text);
    if (!answer.plain) {
        return std::nullopt;
    }
    return answer.succeeded ? std::move(answer.text) : Text();
}

std::optional<double> ScriptEngine::ReadPathCount(std::string_view path) {
    if (!heap_) {
        return std::nullopt;
    }
    const PathAnswer answer = ReadPath(*heap_, path, PathReading::Count);
    if (!answer.plain) {
        return std::nullopt;
    }
    return answer.succeeded ? answer.number : 0;
}

std::optional<bool> ScriptEngine::ReadPathHoldsValue(std::string_view path) {
    if (!heap_) {
        return std::nullopt;
    }
    const PathAnswer answer = ReadPath(*heap_, path, PathReading::HoldsValue);
    if (!answer.plain) {
        return std::nullopt;
    }
    return answer.succeeded && answer.boolean;
}

int ScriptEngine::ValueStackTop() const noexcept {
    return heap_ && heap_->context != nullptr ? static_cast<int>(duk_get_top(heap_->context)) : 0;
}

}  // namespace trelvano
