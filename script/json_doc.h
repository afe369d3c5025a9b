// A JSON document whose data lives in an embedded JavaScript engine, read and written by path.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "script/script_error.h"
#include "text/text_types.h"

namespace trelvano {

class ScriptEngine;

// What GetType answers for the value at a path.
enum class JsonTypeCode : std::int32_t {
    Unknown = -1,  // anything else, or a path that cannot be evaluated
    Null = 0,      // null, undefined or a missing member
    Boolean = 1,
    Number = 2,
    Object = 4,
    Array = 5,
    String = 6,
};

// Paths are JavaScript member expressions below the root "da": "a.b[0]", "['a'][0].b", or
// "da.a" when that already holds a value. Copies share one engine and so one set of data; the
// engine goes with its last copy. A document belongs to the thread that made it; the documents
// of a thread share its script heap, and none sees another's data or globals. Nothing throws:
// a failed step answers "", 0, false or -1.
class JsonDoc {
  public:
    JsonDoc();
    JsonDoc(const JsonDoc& other);
    JsonDoc& operator=(const JsonDoc& other);
    ~JsonDoc();

    JsonDoc Copy() const;

    // Gives this document a new engine whose root is an empty object; copies keep the old one.
    void Init();

    // Reads `text` as JSON data into a new engine, never as program code. True when the root
    // then holds a value.
    bool Parse(const Text& text, ScriptError* error = nullptr);
    // Parse(Utf8TextToGbk(utf8)) for text that arrives in UTF-8, without the trip through GBK
    // for what GBK keeps unchanged. The reads still answer GBK. A text handed over is kept.
    bool ParseUtf8(std::string utf8);

    bool Clear();
    Text ToText();

    // Stores the text itself, or with `isJson` the value the JSON text stands for (merged into
    // an object that the path holds). Values are data: none is ever run as script.
    bool SetValue(const Text& path, const Text& value, bool isJson = false);
    // Evaluates the caller's own `expression` and stores its value at the path.
    bool SetExpression(const Text& path, const Text& expression);

    // Rewrites `path` to the engine's full form; true when a value sits there.
    bool ResolvePath(Text& path);
    bool Exists(const Text& path);
    JsonTypeCode GetType(const Text& path);

    Text GetText(const Text& path, bool asJson = false);
    int GetMemberNames(std::vector<Text>& names, const Text& path);
    int GetCount(const Text& path);
    JsonDoc GetSubDocument(const Text& path);

    // A raw value is JSON text.
    bool AddItem(const Text& value, const Text& path, bool isRaw = false, bool atFront = false);
    JsonDoc GetItemDocument(int index, const Text& path);
    Text GetItemText(int index, const Text& path, bool asJson = false);
    bool SetItem(int index, const Text& path, const Text& value, bool isRaw = false);
    bool RemoveItem(int index, const Text& path);
    bool Delete(const Text& path);

    bool SetNumber(const Text& path, double value);
    double GetNumber(const Text& path);
    Text GetJson(const Text& path);

    // Every string, number and boolean member below the path, as text; `recursive` descends
    // into nested objects and arrays.
    int GetAllValues(std::vector<Text>& values, const Text& path, bool recursive = false);

    // A further reference to the engine that holds this document.
    std::shared_ptr<ScriptEngine> GetEngine() const;

  private:
    Text FullPath(const Text& path);
    bool HoldsValue(const Text& resolved);
    JsonTypeCode TypeAt(const Text& resolved);
    Text SerialisedAt(const Text& resolved);
    JsonDoc DocumentFrom(const Text& serialisation);

    std::shared_ptr<ScriptEngine> engine_;
};

}  // namespace trelvano
