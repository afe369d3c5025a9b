// One embedded JavaScript heap holding a document's data, with the helper script loaded.
#pragma once

#include <memory>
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
    // True once making the heap failed or a fatal error ended it (never makes the heap).
    bool GaveUp() const noexcept;

    // Evaluates `code` as eval code (the completion value of the last statement is the answer).
    bool Run(std::string_view code);           // true when no script error was raised
    Text EvalText(std::string_view code);      // undefined and null answer ""
    bool EvalBool(std::string_view code);      // a boolean answer as itself, any other answer true
    double EvalNumber(std::string_view code);  // what does not read as a number answers 0

    // Reads `text` as JSON data (never as program code) into the global `variable`. Empty or
    // blank text stores undefined without an error. `error`, when given, is always rewritten.
    bool ParseJsonInto(std::string_view variable, std::string_view text, ScriptError* error);

    // Depth of the value stack between operations; 0 unless an entry leaked a value.
    int ValueStackTop() const noexcept;

    struct Heap;

  private:
    std::unique_ptr<Heap> heap_;
};

}  // namespace trelvano
