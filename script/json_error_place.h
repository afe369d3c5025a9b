// Finds where in a parsed text the engine's JSON error lies.
#pragma once

#include <string_view>

#include "script/script_error.h"

namespace trelvano {

// Sets `Line`, `Column` and `SourceText` of `error` from the engine's message, which names the
// place as "at offset N", or from the number that the engine refused for its exponent; leaves
// them alone when neither tells the place.
void LocateJsonError(std::string_view message, std::string_view utf8Text, ScriptError& error);

}  // namespace trelvano
