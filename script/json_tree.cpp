// A parsed document held natively, so that a document that runs no script is read without the
// script engine.
#include "script/json_tree.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "script/engine_forms.h"
#include "text/ascii_stretches.h"
#include "text/common_gbk_characters.h"

namespace trelvano {

namespace {

// Object.prototype's and Array.prototype's own members in the engine; a test holds these lists
// to the engine's.
constexpr std::array<std::string_view, 12> kObjectMembers = {
    "constructor",      "__proto__",        "toString",         "toLocaleString",
    "valueOf",          "hasOwnProperty",   "isPrototypeOf",    "propertyIsEnumerable",
    "__defineGetter__", "__defineSetter__", "__lookupGetter__", "__lookupSetter__"};
constexpr std::array<std::string_view, 23> kArrayMembers = {
    "length",  "constructor", "toString", "toLocaleString", "concat",     "join",
    "pop",     "push",        "reverse",  "shift",          "slice",      "sort",
    "splice",  "unshift",     "indexOf",  "lastIndexOf",    "every",      "some",
    "forEach", "map",         "filter",   "reduce",         "reduceRight"};

// An array index as the engine reads a key: digits without a leading zero, below 2^32 - 1.
std::optional<std::uint32_t> IndexOf(std::string_view step) {
    if (step.empty() || step.size() > 10 || (step.size() > 1 && step.front() == '0')) {
        return std::nullopt;
    }
    std::uint64_t index = 0;
    for (const char c : step) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        index = index * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (index >= 0xFFFFFFFFu) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(index);
}

// The JSON text of a string the engine writes unchanged but for quotes and backslashes:
// printable ASCII and the common characters of Chinese text. Nullopt for any other.
std::optional<std::string> PlainJsonString(std::string_view utf8) {
    std::string json = "\"";
    std::size_t at = 0;
    while (at < utf8.size()) {
        const std::size_t asciiEnd = AsciiRunEnd(utf8, at);
        for (; at < asciiEnd; ++at) {
            const char c = utf8[at];
            if (c < 0x20 || c == 0x7F) {
                return std::nullopt;
            }
            if (c == '"' || c == '\\') {
                json += '\\';
            }
            json += c;
        }
        if (at < utf8.size()) {
            const std::size_t end = Utf8StretchEnd(utf8, at);
            if (!SurvivesGbkUnchanged(utf8.substr(at, end - at))) {
                return std::nullopt;
            }
            json.append(utf8.substr(at, end - at));
            at = end;
        }
    }
    return json + "\"";
}

// Texts are in the JSON text itself, or past its end among the unescaped ones.
std::string_view TextIn(std::string_view json, std::string_view unescaped, std::uint32_t first,
                        std::uint32_t size) {
    return first < json.size() ? json.substr(first, size)
                               : unescaped.substr(first - json.size(), size);
}

// The tree finds a member by comparing its key with each; an object with more members than this
// is read in the engine, so that reading many members of it costs no quadratic time.
constexpr std::uint32_t kMembersSearchedInTurn = 1024;

// Up to this many members an open object finds a key met again by comparing it with each; past
// it, through a hash table, so that a text of very many keys costs linear time, not quadratic.
constexpr std::size_t kKeysComparedInTurn = 16;

// The positions of an open object's members, found by the hashes of their keys (open
// addressing with linear probing; the table is at most half full).
class KeyIndex {
  public:
    // The position of the member whose key is `name`; `position`, now taken for it, when no
    // member has that key yet. `keyAt` gives the key of a position already taken.
    template <typename KeyAt>
    std::size_t FindOrAdd(std::string_view name, std::size_t position, const KeyAt& keyAt) {
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow();
        }
        const std::size_t hash = std::hash<std::string_view>{}(name);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.position == kEmpty) {
                slot = {hash, position};
                ++count_;
                return position;
            }
            if (slot.hash == hash && keyAt(slot.position) == name) {
                return slot.position;
            }
        }
    }

  private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Slot {
        std::size_t hash = 0;
        std::size_t position = kEmpty;
    };

    void Grow() {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.position == kEmpty) {
                continue;
            }
            std::size_t at = slot.hash & mask;
            while (slots_[at].position != kEmpty) {
                at = (at + 1) & mask;
            }
            slots_[at] = slot;
        }
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace

bool IsInheritedObjectMember(std::string_view name) {
    return std::find(kObjectMembers.begin(), kObjectMembers.end(), name) != kObjectMembers.end();
}

bool IsInheritedArrayMember(std::string_view name) {
    return IsInheritedObjectMember(name) ||
           std::find(kArrayMembers.begin(), kArrayMembers.end(), name) != kArrayMembers.end();
}

// Builds the nodes from the reader's events. Members of an open container wait in `pending_`
// and move to the tree's list, one run per container, when the container is complete.
class JsonTreeBuilder final : public JsonValueBuilder {
  public:
    JsonTreeBuilder(JsonTree& tree, std::string_view json) : tree_(tree), json_(json) {}

    void PushObject() override { Open(JsonTree::Kind::Object); }
    void PushArray() override { Open(JsonTree::Kind::Array); }
    void PushString(const char* text, std::size_t size) override {
        PushText(JsonTree::Kind::String, text, size);
    }
    void PushNumber(double value) override { Push({JsonTree::Kind::Number, 0, 0, value}); }
    void PushNumberText(const char* text, std::size_t size) override {
        PushText(JsonTree::Kind::EngineNumber, text, size);
    }
    void PushBoolean(bool value) override {
        Push({value ? JsonTree::Kind::True : JsonTree::Kind::False, 0, 0, 0});
    }
    void PushNull() override { Push({JsonTree::Kind::Null, 0, 0, 0}); }

    // A key met again keeps its place and takes the new value, as in the engine.
    void SetMember() override {
        const std::uint32_t value = Pop();
        const JsonTree::Node key = tree_.nodes_[Pop()];
        Complete(value);
        const std::size_t earlier = PendingMemberNamed(TextAt(key.first, key.size));
        if (earlier < pending_.size()) {
            pending_[earlier].node = value;
            return;
        }
        pending_.push_back({key.first, key.size, value});
    }
    void SetElement(std::uint32_t /*index*/) override {
        const std::uint32_t value = Pop();
        Complete(value);
        pending_.push_back({0, 0, value});
    }

    // The root, complete.
    std::uint32_t Finish() {
        const std::uint32_t root = Pop();
        Complete(root);
        return root;
    }

  private:
    struct OpenContainer {
        std::uint32_t node;
        std::size_t pendingStart;
        bool indexed;  // its keys are in the last of `indexes_`
    };

    void Push(const JsonTree::Node& node) {
        stack_.push_back(static_cast<std::uint32_t>(tree_.nodes_.size()));
        tree_.nodes_.push_back(node);
    }
    // A text of the JSON itself stays there; an unescaped one (in the reader's scratch) is
    // kept past the JSON's end.
    void PushText(JsonTree::Kind kind, const char* text, std::size_t size) {
        const auto at = reinterpret_cast<std::uintptr_t>(text);
        const auto start = reinterpret_cast<std::uintptr_t>(json_.data());
        std::size_t first = at - start;
        if (at < start || at > start + json_.size()) {
            first = json_.size() + tree_.unescaped_.size();
            tree_.unescaped_.append(text, size);
        }
        Push({kind, static_cast<std::uint32_t>(first), static_cast<std::uint32_t>(size), 0});
    }
    std::string_view TextAt(std::uint32_t first, std::uint32_t size) const {
        return TextIn(json_, tree_.unescaped_, first, size);
    }
    void Open(JsonTree::Kind kind) {
        open_.push_back({static_cast<std::uint32_t>(tree_.nodes_.size()), pending_.size(), false});
        Push({kind, 0, 0, 0});
    }
    std::uint32_t Pop() {
        const std::uint32_t node = stack_.back();
        stack_.pop_back();
        return node;
    }
    // A container that is the value being set is complete: its members take their final place.
    void Complete(std::uint32_t node) {
        if (open_.empty() || open_.back().node != node) {
            return;
        }
        const std::size_t start = open_.back().pendingStart;
        JsonTree::Node& container = tree_.nodes_[node];
        container.first = static_cast<std::uint32_t>(tree_.members_.size());
        container.size = static_cast<std::uint32_t>(pending_.size() - start);
        tree_.members_.insert(tree_.members_.end(),
                              pending_.begin() + static_cast<std::ptrdiff_t>(start),
                              pending_.end());
        pending_.resize(start);
        if (open_.back().indexed) {
            indexes_.pop_back();
        }
        open_.pop_back();
    }
    // The position among the pending members of the innermost open object of the one named
    // `name`; the end of the pending members, which the new member then takes, when none is.
    std::size_t PendingMemberNamed(std::string_view name) {
        OpenContainer& object = open_.back();
        const std::size_t next = pending_.size();
        const auto keyAt = [this](std::size_t i) {
            return TextAt(pending_[i].keyFirst, pending_[i].keySize);
        };
        if (object.indexed) {
            return indexes_.back().FindOrAdd(name, next, keyAt);
        }
        for (std::size_t i = object.pendingStart; i < next; ++i) {
            if (keyAt(i) == name) {
                return i;
            }
        }
        if (next - object.pendingStart >= kKeysComparedInTurn) {
            KeyIndex& index = indexes_.emplace_back();
            for (std::size_t i = object.pendingStart; i < next; ++i) {
                index.FindOrAdd(keyAt(i), i, keyAt);
            }
            index.FindOrAdd(name, next, keyAt);
            object.indexed = true;
        }
        return next;
    }

    JsonTree& tree_;
    std::string_view json_;
    std::vector<std::uint32_t> stack_;
    std::vector<OpenContainer> open_;
    std::vector<JsonTree::Member> pending_;
    std::vector<KeyIndex> indexes_;
};

std::optional<JsonTree> JsonTree::Read(std::string& utf8Json) {
    if (utf8Json.size() >= 0xFFFFFFFFu / 2) {
        return std::nullopt;  // beyond what the tree's offsets count
    }
    JsonTree tree;
    // Unescaped texts are shorter than the JSON that holds them; the scratch is written only
    // where escapes are met.
    const std::unique_ptr<char[]> scratch(new char[utf8Json.size() + 1]);
    JsonTreeBuilder builder(tree, utf8Json);
    if (!ReadCommonJson(utf8Json, scratch.get(), builder)) {
        return std::nullopt;
    }
    tree.root_ = builder.Finish();
    tree.json_ = std::move(utf8Json);  // the offsets count from its start, wherever it lives
    return tree;
}

std::string_view JsonTree::TextAt(std::uint32_t first, std::uint32_t size) const {
    return TextIn(json_, unescaped_, first, size);
}

std::string_view JsonTree::TextOf(const Node& node) const {
    return TextAt(node.first, node.size);
}

// Where a walk ends: a node, undefined, an array's length, or an error (a member of undefined
// or null), which reads as the empty answer.
struct JsonTree::Value {
    enum class Kind { Node, Undefined, Length, Failed } kind;
    std::uint32_t node;
    double length;
};

// Nullopt when the engine must walk.
std::optional<JsonTree::Value> JsonTree::Walk(const std::vector<std::string_view>& steps) const {
    if (steps.empty() || steps.front() != kDocumentRoot) {
        return Value{Value::Kind::Failed, 0, 0};  // the only name a document has is its root
    }
    Value value{Value::Kind::Node, root_, 0};
    for (std::size_t i = 1; i < steps.size(); ++i) {
        if (value.kind == Value::Kind::Undefined ||
            (value.kind == Value::Kind::Node && nodes_[value.node].kind == Kind::Null)) {
            return Value{Value::Kind::Failed, 0, 0};
        }
        if (value.kind != Value::Kind::Node) {
            return std::nullopt;  // a member of a length: a number's, which the engine knows
        }
        const Node& holder = nodes_[value.node];
        const std::string_view step = steps[i];
        if (holder.kind == Kind::Object) {
            if (holder.size > kMembersSearchedInTurn) {
                return std::nullopt;  // the engine's objects find their members by hash
            }
            const auto begin = members_.begin() + holder.first;
            const auto found = std::find_if(begin, begin + holder.size, [&](const Member& m) {
                return TextAt(m.keyFirst, m.keySize) == step;
            });
            if (found != begin + holder.size) {
                value = {Value::Kind::Node, found->node, 0};
            } else if (IsInheritedObjectMember(step)) {
                return std::nullopt;
            } else {
                value = {Value::Kind::Undefined, 0, 0};
            }
        } else if (holder.kind == Kind::Array) {
            if (const auto index = IndexOf(step)) {
                value = *index < holder.size
                            ? Value{Value::Kind::Node, members_[holder.first + *index].node, 0}
                            : Value{Value::Kind::Undefined, 0, 0};
            } else if (step == "length") {
                value = {Value::Kind::Length, 0, static_cast<double>(holder.size)};
            } else if (IsInheritedArrayMember(step)) {
                return std::nullopt;
            } else {
                value = {Value::Kind::Undefined, 0, 0};
            }
        } else {
            return std::nullopt;  // members of strings, numbers and booleans
        }
    }
    return value;
}

// What a value is, for the conversions.
struct JsonTree::Facts {
    bool nothing;  // undefined or null
    bool isNull;
    Kind kind;
    double number;
    std::string_view text;
    std::uint32_t size;   // of an array or object
    std::uint32_t first;  // its first member
};

JsonTree::Facts JsonTree::FactsOf(const Value& value) const {
    if (value.kind == Value::Kind::Length) {
        return {false, false, Kind::Number, value.length, {}, 0, 0};
    }
    if (value.kind != Value::Kind::Node) {
        return {true, false, Kind::Null, 0, {}, 0, 0};
    }
    const Node& node = nodes_[value.node];
    const bool isNull = node.kind == Kind::Null;
    const bool textual = node.kind == Kind::String || node.kind == Kind::EngineNumber;
    const std::string_view text = textual ? TextOf(node) : std::string_view();
    return {isNull, isNull, node.kind, node.number, text, node.size, node.first};
}

namespace {

using Answer = JsonTree::Answer;
using Kind = JsonTree::Kind;

std::optional<Answer> TextAnswer(std::optional<Text> text) {
    if (!text) {
        return std::nullopt;
    }
    Answer answer;
    answer.text = std::move(*text);
    return answer;
}

Answer Failed() {
    Answer answer;
    answer.failed = true;
    return answer;
}

ValueClass ClassOf(bool nothing, Kind kind) {
    if (nothing) {
        return ValueClass::Nothing;
    }
    switch (kind) {
        case Kind::String:
            return ValueClass::String;
        case Kind::Object:
            return ValueClass::Object;
        case Kind::Array:
            return ValueClass::Array;
        case Kind::True:
        case Kind::False:
            return ValueClass::Boolean;
        case Kind::Number:
        case Kind::EngineNumber:
        case Kind::Null:
            break;
    }
    return ValueClass::Number;
}

}  // namespace

// The answer as the engine's conversions give it, where they are plain; nullopt elsewhere.
std::optional<JsonTree::Answer> JsonTree::Convert(const Value& value, PathReading reading) const {
    if (value.kind == Value::Kind::Failed) {
        return Failed();
    }
    const Facts facts = FactsOf(value);
    Answer answer;
    switch (reading) {
        case PathReading::HoldsValue:
            answer.boolean = !facts.nothing;
            return answer;
        case PathReading::Count:
            answer.number = !facts.nothing && facts.kind == Kind::Array ? facts.size : 0;
            return answer;
        case PathReading::Class:
            answer.valueClass = ClassOf(facts.nothing, facts.kind);
            return answer;
        case PathReading::Number:
            return NumberOf(facts);
        case PathReading::Text:
            return TextOf(facts);
        case PathReading::Json:
            return JsonOf(facts);
        case PathReading::String:
            if (facts.nothing || facts.kind != Kind::String) {
                return Failed();  // only a string answers text
            }
            return TextAnswer(FromEngineText(facts.text));
    }
    return std::nullopt;
}

std::optional<JsonTree::Answer> JsonTree::NumberOf(const Facts& facts) {
    Answer answer;
    if (facts.nothing || facts.kind == Kind::False) {
        return answer;
    }
    if (facts.kind == Kind::True || facts.kind == Kind::Number) {
        answer.number = facts.kind == Kind::True ? 1 : facts.number;
        return answer;
    }
    return std::nullopt;
}

std::optional<JsonTree::Answer> JsonTree::TextOf(const Facts& facts) const {
    if (facts.nothing) {
        return Failed();  // no text of null or undefined
    }
    switch (facts.kind) {
        case Kind::String:
            return TextAnswer(FromEngineText(facts.text));
        case Kind::Number:
            return TextAnswer(WholeNumberText(facts.number));
        case Kind::True:
        case Kind::False:
            return TextAnswer(Text(facts.kind == Kind::True ? "true" : "false"));
        case Kind::Array:
            return TextAnswer(JoinedElements(facts));
        default:
            return std::nullopt;
    }
}

// An array's text is its elements' texts joined by commas, null as nothing. Elements whose
// text the engine writes in its own way leave the whole text to it.
std::optional<Text> JsonTree::JoinedElements(const Facts& facts) const {
    std::string joined;
    for (std::uint32_t i = 0; i < facts.size; ++i) {
        const Node& element = nodes_[members_[facts.first + i].node];
        joined += i == 0 ? "" : ",";
        if (element.kind == Kind::String) {
            joined.append(TextOf(element));
        } else if (element.kind == Kind::Number) {
            const auto digits = WholeNumberText(element.number);
            if (!digits) {
                return std::nullopt;
            }
            joined += *digits;
        } else if (element.kind == Kind::True || element.kind == Kind::False) {
            joined += element.kind == Kind::True ? "true" : "false";
        } else if (element.kind != Kind::Null) {
            return std::nullopt;
        }
    }
    return FromEngineText(joined);
}

std::optional<JsonTree::Answer> JsonTree::JsonOf(const Facts& facts) {
    if (facts.nothing && !facts.isNull) {
        return Failed();  // undefined has no JSON text
    }
    switch (facts.kind) {
        case Kind::Null:
            return TextAnswer(Text("null"));
        case Kind::String: {
            const auto json = PlainJsonString(facts.text);
            return json ? TextAnswer(FromEngineText(*json)) : std::nullopt;
        }
        case Kind::Number:
            return TextAnswer(WholeNumberText(facts.number));
        case Kind::True:
        case Kind::False:
            return TextAnswer(Text(facts.kind == Kind::True ? "true" : "false"));
        default:
            return std::nullopt;
    }
}

std::optional<JsonTree::Answer> JsonTree::Read(const std::vector<std::string_view>& steps,
                                               PathReading reading) const {
    const auto value = Walk(steps);
    if (!value) {
        return std::nullopt;
    }
    return Convert(*value, reading);
}

void JsonTree::Replay(JsonValueBuilder& builder) const {
    ReplayNode(root_, builder);
}

// Recursion stays within the reader's few hundred levels.
void JsonTree::ReplayNode(std::uint32_t index, JsonValueBuilder& builder) const {
    const Node& node = nodes_[index];
    switch (node.kind) {
        case Kind::Null:
            builder.PushNull();
            return;
        case Kind::False:
        case Kind::True:
            builder.PushBoolean(node.kind == Kind::True);
            return;
        case Kind::Number:
            builder.PushNumber(node.number);
            return;
        case Kind::EngineNumber:
        case Kind::String: {
            const std::string_view text = TextOf(node);
            node.kind == Kind::String ? builder.PushString(text.data(), text.size())
                                      : builder.PushNumberText(text.data(), text.size());
            return;
        }
        case Kind::Object:
        case Kind::Array:
            break;
    }
    node.kind == Kind::Object ? builder.PushObject() : builder.PushArray();
    for (std::uint32_t i = 0; i < node.size; ++i) {
        const Member& member = members_[node.first + i];
        if (node.kind == Kind::Object) {
            const std::string_view key = TextAt(member.keyFirst, member.keySize);
            builder.PushString(key.data(), key.size());
            ReplayNode(member.node, builder);
            builder.SetMember();
        } else {
            ReplayNode(member.node, builder);
            builder.SetElement(i);
        }
    }
}

}  // namespace trelvano
