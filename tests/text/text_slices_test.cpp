// General text work: markers, splitting, replacing and ASCII case folding.
#include "text/text_slices.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace trelvano {
namespace {

TEST(TextMarkers, BetweenBeforeAfter) {
    const Text quote = Utf8ToGbk("#引号");
    EXPECT_EQ(TextBetween("a \"q\" b \"r\"", quote, quote), "q");
    EXPECT_EQ(TextBetween("key=[v]", "=[", "]"), "v");
    EXPECT_EQ(TextBetween("abc", "x", "c"), "");
    EXPECT_EQ(TextBetween("abc", "a", "x"), "");
    // The right marker is searched only after the left one.
    EXPECT_EQ(TextBetween("]a[b]", "[", "]"), "b");
    EXPECT_EQ(TextAfter("X: a: b", ": "), "b");
    EXPECT_EQ(TextBefore("X: a: b", ": "), "X");
    EXPECT_EQ(TextAfter("abc", "x"), "");
    EXPECT_EQ(TextBefore("abc", "x"), "");
}

TEST(TextSlices, SplittingKeepsEmptyPartsButLinesDropAFinalBreak) {
    struct Case {
        Text text;
        std::vector<Text> parts;  // SplitText at CR LF
        std::vector<Text> lines;  // SplitLines
    };
    const std::vector<Case> cases = {
        {"", {""}, {""}},
        {"a", {"a"}, {"a"}},
        {"a\r\nb", {"a", "b"}, {"a", "b"}},
        {"a\r\n", {"a", ""}, {"a"}},
        {"a\r\n\r\n", {"a", "", ""}, {"a", ""}},
        {"\r\n", {"", ""}, {""}},
        {"a\nb\r\n", {"a\nb", ""}, {"a\nb"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SplitText(c.text, "\r\n"), c.parts) << c.text;
        EXPECT_EQ(SplitLines(c.text), c.lines) << c.text;
    }
}

TEST(TextSlices, ReplaceAllAndCaseBlindPrefixes) {
    EXPECT_EQ(ReplaceAll("a#b##c", "#", "\""), "a\"b\"\"c");
    EXPECT_EQ(ReplaceAll("aaa", "aa", "b"), "ba");  // left to right, no overlap
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceAll("abc", "b", ""), "ac");
    EXPECT_TRUE(StartsWithIgnoringCase("HTTPS://x", "https://"));
    EXPECT_TRUE(StartsWithIgnoringCase("http://", "HTTP://"));
    EXPECT_FALSE(StartsWithIgnoringCase("http:/", "http://"));
    EXPECT_FALSE(StartsWithIgnoringCase("xhttp://", "http://"));
    // Only A-Z fold: a GBK byte is compared as itself.
    EXPECT_FALSE(StartsWithIgnoringCase("\xC1", "\xE1"));
}

}  // namespace
}  // namespace trelvano
