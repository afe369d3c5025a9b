// The characters that GBK keeps unchanged on a trip through it, and their GBK codes: the
// ideographs and punctuation of Chinese text, nearly all that the service sends beyond ASCII.
#pragma once

#include <string_view>

#include "text/text_types.h"

namespace trelvano {

// True when `utf8` is well-formed UTF-8 made only of such characters.
bool SurvivesGbkUnchanged(std::string_view utf8);

// Appends the GBK of `utf8` when it is made only of such characters, and answers whether it
// did; `out` is left as it was otherwise.
bool AppendCommonCharactersAsGbk(std::string_view utf8, Text& out);

}  // namespace trelvano
