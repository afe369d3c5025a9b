// Splits a plain member path into the names it walks, so it can be read without compiling it.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace trelvano {

// "da.a['b c'][3]" gives {"da", "a", "b c", "3"}. Only a global name followed by ".name",
// "['text']", "[\"text\"]" and "[digits]" steps qualifies; any other form (spaces, escapes,
// expressions, calls, octal-looking numbers) gives nullopt and is left to the script engine.
// The pieces point into `utf8Path`.
std::optional<std::vector<std::string_view>> SplitMemberPath(std::string_view utf8Path);

// The same into `steps`, whose room is reused; false (and `steps` unspecified) for other forms.
bool SplitMemberPath(std::string_view utf8Path, std::vector<std::string_view>& steps);

}  // namespace trelvano
