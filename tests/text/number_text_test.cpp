// The clamped integer reader: blanks, sign, where the digits stop, and the 32-bit clamp.
#include "text/number_text.h"

#include <gtest/gtest.h>

#include <climits>

namespace trelvano {
namespace {

// A table-driven check of LeadingInteger, with a short check of DecimalText at the end. Each row
// becomes a test of its own through the parameterized fixture, so one failing row does not hide
// the others. The rows go from empty input through blanks and signs to the limits of int and
// beyond them.
struct IntegerCase {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // letters, digits and underscores.
    const char* name;
    Text text;
    int expected;
};

// GoogleTest finds this printer by argument-dependent lookup, so it must stay in the namespace of
// IntegerCase. The quotes make blanks visible in a failure message.
void PrintTo(const IntegerCase& c, std::ostream* out) {
    *out << c.name << " \"" << c.text << "\"";
}

class LeadingIntegerTest : public testing::TestWithParam<IntegerCase> {};

TEST_P(LeadingIntegerTest, ReadsTheLeadingNumber) {
    EXPECT_EQ(LeadingInteger(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LeadingIntegerTest,
    testing::Values(IntegerCase{"Empty", "", 0}, IntegerCase{"BlanksOnly", " \t ", 0},
                    IntegerCase{"NoDigits", "abc", 0}, IntegerCase{"Plain", "8080", 8080},
                    IntegerCase{"StopsAtFirstNonDigit", "12ab3", 12},
                    IntegerCase{"LeadingBlanks", " \t42", 42}, IntegerCase{"PlusSign", "+7", 7},
                    IntegerCase{"MinusSign", "-7", -7}, IntegerCase{"SignAlone", "-", 0},
                    IntegerCase{"DoubleSign", "--1", 0}, IntegerCase{"BlankAfterSign", "- 1", 0},
                    IntegerCase{"LeadingZeros", "007", 7},
                    IntegerCase{"Max", "2147483647", INT_MAX},
                    IntegerCase{"OnePastMaxClamps", "2147483648", INT_MAX},
                    IntegerCase{"Min", "-2147483648", INT_MIN},
                    IntegerCase{"OnePastMinClamps", "-2147483649", INT_MIN},
                    IntegerCase{"PortPastRange", "65536", 65536},
                    // Past the 64-bit range too: the reader never overflows on the way.
                    IntegerCase{"HugeClamps", "99999999999999999999999", INT_MAX},
                    IntegerCase{"HugeNegativeClamps", "-99999999999999999999999", INT_MIN}),
    [](const testing::TestParamInfo<IntegerCase>& info) { return info.param.name; });

TEST(DecimalText, WritesTheNumber) {
    EXPECT_EQ(DecimalText(-12), "-12");
    EXPECT_EQ(DecimalText(0), "0");
}

}  // namespace
}  // namespace trelvano
