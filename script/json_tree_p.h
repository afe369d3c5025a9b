// The parts that the files of the native document tree share. Private to those files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "script/json_tree.h"

namespace trelvano {

// Where a walk ends: a node, undefined, an array's length, or an error (a member of undefined
// or null), which reads as the empty answer.
struct JsonTree::Value {
    enum class Kind { Node, Undefined, Length, Failed } kind;
    std::uint32_t node;
    double length;
};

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

}  // namespace trelvano

namespace trelvano::json_tree_private {

// Up to this many members an object finds a key by comparing it with each; past it, through
// its key index, so that a text of very many keys costs linear time, not quadratic.
constexpr std::size_t kKeysComparedInTurn = 16;

// Texts are in the JSON text itself, or past its end among the unescaped ones.
inline std::string_view TextIn(std::string_view json, std::string_view unescaped,
                               std::uint32_t first, std::uint32_t size) {
    return first < json.size() ? json.substr(first, size)
                               : unescaped.substr(first - json.size(), size);
}

}  // namespace trelvano::json_tree_private
