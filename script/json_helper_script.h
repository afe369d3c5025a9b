// The helper functions every document engine carries, as script text.
#pragma once

#include <string_view>

namespace trelvano {

// get__nodeValue, get__count, get__name_All, get__extend, then the globals `str_Code` (U+2400,
// the stand-in for a stored backslash) and `str_reg`. It leaves the root alone, so it can be
// loaded after the root has been filled.
std::string_view JsonHelperScript() noexcept;

}  // namespace trelvano
