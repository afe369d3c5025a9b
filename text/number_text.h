// Numbers read from and written as program text.
#pragma once

#include <string>

#include "text/text_types.h"

namespace trelvano {

// The leading decimal number of the text (after blanks, with an optional sign), 0 when there is
// none; values beyond the 32-bit range are clamped to it.
int LeadingInteger(const Text& text);

inline Text DecimalText(long long value) {
    return std::to_string(value);
}

}  // namespace trelvano
