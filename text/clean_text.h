// Text from outside made fit to store as a label inside a file: no control or bidi characters,
// valid UTF-8, and of a bounded length.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace trelvano {

// `utf8` with malformed sequences replaced by "?", control characters (C0, DEL, C1) and bidi
// controls dropped (line breaks and tabs become spaces), and cut after `maxCharacters` characters.
std::string CleanLabelText(std::string_view utf8, std::size_t maxCharacters);

}  // namespace trelvano
