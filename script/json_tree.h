// A parsed document held natively, so that a document that runs no script is read without the
// script engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/json_reader.h"
#include "script/key_index.h"
#include "script/script_engine.h"
#include "text/text_types.h"

namespace trelvano {

// What a read of a path answers: the value's text, its JSON text, its array length, whether it
// holds a value, its number, its class, or its text only when it is a string.
enum class PathReading { Text, Json, Count, HoldsValue, Number, Class, String };

// Members that plain objects and arrays inherit in the engine. A path naming one is left to the
// engine, which knows what it holds.
bool IsInheritedObjectMember(std::string_view name);
bool IsInheritedArrayMember(std::string_view name);

class JsonTree {
  public:
    // The answer to a read: `failed` where the snippet would raise an error (the empty answer).
    struct Answer {
        bool failed = false;
        Text text;
        double number = 0;
        bool boolean = false;
        ValueClass valueClass = ValueClass::Unreadable;
    };

    // Reads JSON text in the engine's form as the engine would. On success the tree takes the
    // text over (its strings stay where they are in it); nullopt, with the text left as it
    // was, when the reader declines it and the engine must read it itself.
    static std::optional<JsonTree> Read(std::string& utf8Json);

    // The answer the engine would give for the steps of a plain path below the root, or nullopt
    // when only the engine can tell: a member the data inherits, a value whose text the engine
    // writes in its own way.
    std::optional<Answer> Read(const std::vector<std::string_view>& steps,
                               PathReading reading) const;

    // Builds the document's value again through `builder`, as the reader built it. Keeps
    // nothing that needs unwinding in its frames.
    void Replay(JsonValueBuilder& builder) const;

    // Every text that a replay hands the engine: keys, strings, and the numbers it reads itself.
    template <typename Visit>
    void ForEachText(const Visit& visit) const {
        for (const Node& node : nodes_) {
            if (node.kind == Kind::String || node.kind == Kind::EngineNumber) {
                visit(TextOf(node));
            } else if (node.kind == Kind::Object) {
                for (std::uint32_t i = 0; i < node.size; ++i) {
                    const Member& member = members_[node.first + i];
                    visit(TextAt(member.keyFirst, member.keySize));
                }
            }
        }
    }
    // The slots that finding keys visited while the document was read: for tests, which hold
    // it to a multiple of the keys whatever keys the text chose.
    std::size_t KeyProbes() const { return keyProbes_; }

    enum class Kind : std::uint8_t {
        Null,
        False,
        True,
        Number,
        EngineNumber,
        String,
        Object,
        Array
    };
    struct Node {
        Kind kind;
        std::uint32_t first;  // text: where it starts (see TextAt); object, array: first member
        std::uint32_t size;   // text: bytes; object, array: members
        double number;
    };
    struct Member {
        std::uint32_t keyFirst;  // see TextAt; unused for array elements
        std::uint32_t keySize;
        std::uint32_t node;
    };

  private:
    friend class JsonTreeBuilder;

    struct Value;
    struct Facts;
    std::optional<Value> Walk(const std::vector<std::string_view>& steps) const;
    std::optional<std::uint32_t> MemberNamed(std::uint32_t object, std::string_view name) const;
    std::optional<Answer> Convert(const Value& value, PathReading reading) const;
    Facts FactsOf(const Value& value) const;
    static std::optional<Answer> NumberOf(const Facts& facts);
    std::optional<Answer> TextOf(const Facts& facts) const;
    std::optional<Text> JoinedElements(const Facts& facts) const;
    static std::optional<Answer> JsonOf(const Facts& facts);
    std::string_view TextOf(const Node& node) const;
    // Texts are in the JSON text itself, or past its end in `unescaped_` when they held escapes.
    std::string_view TextAt(std::uint32_t first, std::uint32_t size) const;
    void ReplayNode(std::uint32_t index, JsonValueBuilder& builder) const;

    std::string json_;
    std::string unescaped_;
    std::vector<Node> nodes_;
    std::vector<Member> members_;
    std::uint32_t root_ = 0;
    // The key indexes of objects of many members, by node: positions in them count from the
    // start of the members as they were met (`firstMet`), and from `Node::first` here.
    struct IndexedObject {
        KeyIndex index;
        std::size_t firstMet;
    };
    std::unordered_map<std::uint32_t, IndexedObject> indexes_;
    std::size_t keyProbes_ = 0;
};

}  // namespace trelvano
