// Reading the leading number of a text.
#include "text/number_text.h"

#include <limits>

namespace trelvano {

// Skips blanks, takes at most one sign, then accumulates digits up to the first other byte, so "
// -12ab" gives -12 and "-" gives 0.
int LeadingInteger(const Text& text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == Text::npos) {
        return 0;
    }
    bool negative = false;
    if (text[i] == '-' || text[i] == '+') {
        negative = text[i] == '-';
        ++i;
    }
    constexpr long long kLimit = std::numeric_limits<int>::max();
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kLimit) {
            // One above the int maximum still leaves room for another digit in long long, and
            // negated it is exactly the int minimum: "-9999999999" gives -2147483648.
            value = kLimit + 1;  // keep going without overflow; clamped below
        }
    }
    if (negative) {
        value = -value;
    }
    if (value > kLimit) {
        return std::numeric_limits<int>::max();
    }
    if (value < std::numeric_limits<int>::min()) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(value);
}

}  // namespace trelvano
