// The iconv owner: unknown names, replacement and moves.
#include "text/iconv_converter.h"

#include <gtest/gtest.h>

#include <utility>

namespace trelvano {
namespace {

// Converters are opened by target name first and source name second. The tests cover a failed
// open, replacement of input the target cannot hold, and how ownership moves between converters.
TEST(IconvConverterTest, UnknownNameGivesNothing) {
    EXPECT_FALSE(IconvConverter::Open("UTF-8", "no-such-charset").has_value());
}

TEST(IconvConverterTest, ReplacesWhatTheTargetLacksAndGoesOn) {
    auto converter = IconvConverter::Open("ASCII", "UTF-8");
    ASSERT_TRUE(converter.has_value());
    // The unit size of 1 makes a replacement cover one byte, so C3 and A9, which together are one
    // character, give two question marks.
    EXPECT_EQ(converter->Convert("a\xC3\xA9"
                                 "b",
                                 1, "?"),
              "a??b");
}

TEST(IconvConverterTest, MovedFromOwnerIsEmptyAndTargetWorks) {
    auto converter = IconvConverter::Open("UTF-8", "CP936");
    ASSERT_TRUE(converter.has_value());
    IconvConverter moved = std::move(*converter);
    EXPECT_FALSE(converter->valid());
    EXPECT_EQ(converter->Convert("abc", 1, "?"), "");
    // C8 C8 is one GBK character, U+70ED, which takes three bytes in UTF-8.
    EXPECT_EQ(moved.Convert("\xC8\xC8", 1, "?"), "\xE7\x83\xAD");

    auto other = IconvConverter::Open("UTF-8", "CP936");
    ASSERT_TRUE(other.has_value());
    *other = std::move(moved);  // the old descriptor of `other` is closed, not leaked
    EXPECT_TRUE(other->valid());
    EXPECT_FALSE(moved.valid());
}

}  // namespace
}  // namespace trelvano
