// One embedded JavaScript heap holding a document's data, and the protected ways into it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "script/script_error.h"
#include "text/text_types.h"

namespace trelvano {

// Owns one Duktape heap. The heap is made on first use, so a document that is parsed right
// after construction never pays for a heap it throws away. Code and results cross the boundary
// as GBK text. Every entry is a protected call: a script error gives the empty answer and
// leaves the heap usable; a fatal engine error gives the heap up for good.
class ScriptEngine {
  public:
    ScriptEngine() noexcept;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    ScriptEngine(ScriptEngine&& other) noexcept;
    ScriptEngine& operator=(ScriptEngine&& other) noexcept;
    ~ScriptEngine();

    // False when the heap could not be made or a fatal error ended it (makes the heap).
    bool Usable() noexcept;

    // Evaluates `code` as eval code (the completion value of the last statement is the answer).
    bool Run(std::string_view code);           // true when no script error was raised
    Text EvalText(std::string_view code);      // undefined and null answer ""
    bool EvalBool(std::string_view code);      // a boolean answer as itself, any other answer true
    double EvalNumber(std::string_view code);  // what does not read as a number answers 0

    // Reads the value at a plain member path (see SplitMemberPath) without compiling anything,
    // answering as the matching snippet would: its text form, its JSON text, its array length,
    // or whether it is neither null nor undefined. Stored backslashes come back restored.
    // Nullopt when the path has another form and must be evaluated as code.
    std::optional<Text> ReadPathText(std::string_view path, bool asJson);
    std::optional<double> ReadPathCount(std::string_view path);
    std::optional<bool> ReadPathHoldsValue(std::string_view path);

    // Reads `text` as JSON data (never as program code) into the global `variable`. Empty or
    // blank text stores undefined without an error. `error`, when given, is always rewritten.
    bool ParseJsonInto(std::string_view variable, std::string_view text, ScriptError* error);

    // Depth of the value stack between operations; 0 unless an entry leaked a value.
    int ValueStackTop() const noexcept;

    struct Heap;
    struct HeapRelease {
        void operator()(Heap* heap) const noexcept;
    };

  private:
    std::unique_ptr<Heap, HeapRelease> heap_;
};

}  // namespace trelvano
