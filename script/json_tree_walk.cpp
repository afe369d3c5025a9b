// The native document tree: walking the steps of a plain path to the value they name, as the
// engine would.
#include <algorithm>
#include <array>
#include <cstdint>

#include "script/json_tree.h"
#include "script/json_tree_p.h"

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

}  // namespace

bool IsInheritedObjectMember(std::string_view name) {
    return std::find(kObjectMembers.begin(), kObjectMembers.end(), name) != kObjectMembers.end();
}

bool IsInheritedArrayMember(std::string_view name) {
    return IsInheritedObjectMember(name) ||
           std::find(kArrayMembers.begin(), kArrayMembers.end(), name) != kArrayMembers.end();
}

// The node of the member of `object` named `name`: compared in turn in a small object, found
// through its key index in a larger one.
std::optional<std::uint32_t> JsonTree::MemberNamed(std::uint32_t object,
                                                   std::string_view name) const {
    const Node& holder = nodes_[object];
    const auto indexed = indexes_.find(object);
    if (indexed != indexes_.end()) {
        // Positions in the index count from where the object's members were first met.
        const std::size_t firstMet = indexed->second.firstMet;
        const auto memberAt = [this, &holder, firstMet](std::size_t position) -> const Member& {
            return members_[holder.first + (position - firstMet)];
        };
        const auto keyAt = [this, &memberAt](std::size_t position) {
            const Member& member = memberAt(position);
            return TextAt(member.keyFirst, member.keySize);
        };
        const auto found = indexed->second.index.Find(name, keyAt);
        return found ? std::optional(memberAt(*found).node) : std::nullopt;
    }
    const auto begin = members_.begin() + holder.first;
    const auto found = std::find_if(begin, begin + holder.size, [&](const Member& m) {
        return TextAt(m.keyFirst, m.keySize) == name;
    });
    return found != begin + holder.size ? std::optional(found->node) : std::nullopt;
}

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
            if (const auto member = MemberNamed(value.node, step)) {
                value = {Value::Kind::Node, *member, 0};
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

}  // namespace trelvano
