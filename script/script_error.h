// The error record a JSON parse fills in for its caller.
#pragma once

#include <cstdint>

#include "text/text_types.h"

namespace trelvano {

// The engine's account of the last parse: `Number` is 0 when it went through. `Line` and
// `Column` are 1-based and count characters of the parsed text; they stay 0 when the error
// has no place in it.
struct ScriptError {
    std::int32_t Number = 0;
    Text Source;
    Text Description;
    Text HelpFile;
    std::int32_t HelpContext = 0;
    Text SourceText;  // the line of the parsed text that holds the error
    std::int32_t Line = 0;
    std::int32_t Column = 0;
};

}  // namespace trelvano
