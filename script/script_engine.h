// One document's data in the calling thread's embedded JavaScript heap, and the protected ways
// into it.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "script/script_error.h"
#include "text/text_types.h"

namespace trelvano {

// The name under which a document's root value is read and written.
inline constexpr std::string_view kDocumentRoot = "da";

// A value to store. It reaches the engine as data through the engine's own calls and is never
// compiled: text is a string, JSON text is read as JSON data only.
struct StoredValue {
    enum class Kind { Text, Json, Number, EmptyObject };
    Kind kind = Kind::Text;
    Text text;  // GBK: the string itself, or the JSON text ("" or blank stores undefined)
    double number = 0;
};

// What sits at a path, as Object.prototype.toString names it.
enum class ValueClass { Unreadable, Nothing, String, Array, Object, Number, Boolean, Other };

// One document: its root and, once a snippet needs them, its own global variables. A parsed
// document is held natively until a call needs the engine (a snippet, a write, a read the
// native tree cannot answer exactly); its data then moves into the engine. Documents share one
// heap per thread, which makes a document cost little more than its data, and stay apart: no
// document can reach another's values or globals. A document belongs to the thread
// that made it; used from another thread it answers emptily and leaves the heap alone.
//
// Paths and results cross the boundary as GBK text. Every entry is a protected call: a script
// error gives the empty answer and leaves the document usable; a fatal engine error gives the
// thread's heap up for good (later documents get a new one).
class ScriptEngine {
  public:
    ScriptEngine() noexcept;
    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;
    ScriptEngine(ScriptEngine&& other) noexcept;
    ScriptEngine& operator=(ScriptEngine&& other) noexcept;
    ~ScriptEngine();

    // False when the heap could not be made or a fatal error ended it.
    bool Usable() noexcept;

    // Reads JSON text, already in the engine's UTF-8, as data (never as program code) into the
    // root; the document may keep the text. Empty or blank text stores undefined without an
    // error. `error`, when given, is always rewritten.
    bool ParseRootJson(std::string utf8Json, ScriptError* error);

    // The caller's own code, evaluated as eval code in this document's global environment (the
    // completion value of the last statement is the answer). The environment holds the root and
    // the helper functions; it is made on the first snippet, as most documents never need one.
    bool Run(std::string_view code);           // true when no script error was raised
    Text EvalText(std::string_view code);      // undefined and null answer ""
    bool EvalBool(std::string_view code);      // a boolean answer as itself, any other answer true
    double EvalNumber(std::string_view code);  // what does not read as a number answers 0

    // Native reads of a plain member path (see SplitMemberPath), answering as the matching
    // snippet would: its text form, its JSON text, its array length, whether it is neither null
    // nor undefined, its number, its class, or its text only when it is a string. Stored
    // backslashes come back restored. Nullopt when the path has another form (or the value
    // needs the snippet) and must be evaluated as code.
    std::optional<Text> ReadPathText(std::string_view path, bool asJson);
    std::optional<double> ReadPathCount(std::string_view path);
    std::optional<bool> ReadPathHoldsValue(std::string_view path);
    std::optional<double> ReadPathNumber(std::string_view path);
    std::optional<ValueClass> ReadPathClass(std::string_view path);
    std::optional<Text> ReadPathString(std::string_view path);

    // Writes at a path: a plain path is walked natively; any other path is compiled on its own,
    // as an accessor that the value is handed to. True when the value was stored.
    bool Assign(std::string_view path, const StoredValue& value);
    // Makes the path an array unless it holds one, then adds the value at its end or front.
    bool Append(std::string_view path, const StoredValue& value, bool atFront);
    // Merges the JSON object `json` into what the path holds, by the helper get__extend.
    bool Merge(std::string_view path, std::string_view json);
    // `delete P` and `P.splice(index, 1)` of a plain path; nullopt for other paths.
    std::optional<bool> DeletePath(std::string_view path);
    std::optional<bool> RemoveElement(std::string_view path, int index);

    // True while the document's data is still its own parsed tree, read without the engine.
    bool ReadsWithoutEngine() const noexcept;

    // Depth of the value stacks between operations; 0 unless an entry leaked a value.
    int ValueStackTop() const noexcept;

    struct Slot;

  private:
    std::unique_ptr<Slot> slot_;
};

}  // namespace trelvano
