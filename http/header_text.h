// Taking header lines and header blocks apart, and normalising header names.
#pragma once

#include "text/text_types.h"

namespace trelvano {

// The trimmed text after the first ":" of the line; "" when there is none.
Text HeaderLineValue(const Text& line);
// The trimmed text before the first ":" of the line; "" when there is none.
Text HeaderLineName(const Text& line);
// True when the line has a colon and its name (trimmed) is `name`, ignoring ASCII case.
bool HeaderLineIsNamed(const Text& line, const Text& name);
// The word with its first byte upper-cased when it is a letter a-z.
Text CapitaliseFirst(const Text& word);
// Rebuilds every "name: value" line with each dash-separated word of the name capitalised;
// lines without a colon are dropped and the result carries no final CRLF.
Text NormaliseHeaderText(const Text& block);
// The value of the first line of `block` that starts with `name` (exact case).
Text HeaderValue(const Text& block, const Text& name);

}  // namespace trelvano
