// Cutting texts at markers, trimming, splitting, replacing and ASCII case folding: the one home
// of general text work.
#pragma once

#include <vector>

#include "text/text_types.h"

namespace trelvano {

// The text between the first `left` and the next `right`; "#引号" in a marker stands for '"'.
Text TextBetween(const Text& text, const Text& left, const Text& right);
// The text before the first `separator`; "" when there is none.
Text TextBefore(const Text& text, const Text& separator);
// The text after the last `separator`; "" when there is none.
Text TextAfter(const Text& text, const Text& separator);

// Removes leading and trailing space characters.
Text Trim(const Text& text);
Text ToLowerAscii(Text text);
// True when `text` contains `part`, letters A-Z matching a-z and every other byte only itself.
bool ContainsIgnoringCase(const Text& text, const Text& part);
// 0-based byte offset of `part` in `text` from `from`, ignoring ASCII case; npos when absent.
std::size_t FindIgnoringCase(const Text& text, const Text& part, std::size_t from = 0);
bool EqualsIgnoringCase(const Text& a, const Text& b);
bool StartsWithIgnoringCase(const Text& text, const Text& prefix);
bool EndsWith(const Text& text, const Text& suffix);

// Every occurrence of `what` replaced by `with`, left to right; "" for `what` changes nothing.
Text ReplaceAll(const Text& text, std::string_view what, std::string_view with);

// Every part between separators, empty parts included; "" gives one empty part.
std::vector<Text> SplitText(const Text& text, const Text& separator);
// Lines separated by CR LF; a final CR LF does not make an extra, empty line, and "" gives one
// empty line.
std::vector<Text> SplitLines(const Text& text);
Text JoinText(const std::vector<Text>& parts, const Text& separator);

}  // namespace trelvano
