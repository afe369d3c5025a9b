// Tests of the regex matcher: the system's two patterns, flags, positions, replacement, copies.
#include "script/regex_matcher.h"

#include <gtest/gtest.h>

#include "text/charset.h"

namespace trelvano {
namespace {

// Runs the matcher through Create and then reads its matches, groups, positions and replacements,
// with subjects and expected texts converted to GBK where they are not plain ASCII. Tables cover
// the nineteen-digit ids, the pattern dialect and the replacement patterns; single tests cover
// letter case, invalid patterns, the quote marker, positions and copies. Matches and groups are
// counted from one, positions from zero in GBK bytes. Each Create on the same matcher replaces the
// results of the one before.
Text Gbk(const char* utf8) {
    return Utf8ToGbk(utf8);
}

// Nothing anchors the run at either end, so a longer run of digits is cut: twenty digits give one
// match of the first nineteen, and the digit left over is too short for another.
constexpr const char* kIdPattern = R"((\d{19}))";
// The optional non-word character takes the quote in charset="utf-8" and matches nothing in
// CHARSET=GBK. The hyphen in the group keeps utf-8 whole.
constexpr const char* kMetaPattern = R"(<meta.+?charset=[^\w]?([-\w]+))";

struct IdCase {
    const char* subject;
    int count;
    const char* first;
    const char* second;
};

class ItemIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(ItemIdTest, CutsNineteenDigitRuns) {
    RegexMatcher matcher;
    // Create answers true even for the subjects without a match: it reports whether the pattern
    // was usable, not whether anything was found.
    EXPECT_TRUE(matcher.Create(kIdPattern, GetParam().subject));
    EXPECT_EQ(matcher.GetMatchCount(), GetParam().count);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), GetParam().first);
    EXPECT_EQ(matcher.GetSubMatch(2, 1), GetParam().second);
}

INSTANTIATE_TEST_SUITE_P(
    Links, ItemIdTest,
    ::testing::Values(IdCase{"https://www.iesdouyin.com/share/video/7123456789012345678/?region=CN",
                             1, "7123456789012345678", ""},
                      IdCase{"id=71234567890123456789", 1, "7123456789012345678", ""},
                      IdCase{"7123456789012345678 and 7000000000000000001", 2,
                             "7123456789012345678", "7000000000000000001"},
                      IdCase{"123456789012345678", 0, "", ""},
                      IdCase{"no digits at all", 0, "", ""}, IdCase{"", 0, "", ""}));

TEST(RegexMatcherTest, MetaCharsetIgnoresLetterCaseUnlessAsked) {
    const Text page = R"(<HTML><HEAD><META HTTP-EQUIV="Content-Type" CONTENT="text/html; )"
                      R"(CHARSET=GBK"></HEAD>)";
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(kMetaPattern, page));
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "GBK");

    // The third argument asks for matching letter case, so the lower-case pattern no longer finds
    // META.
    ASSERT_TRUE(matcher.Create(kMetaPattern, page, true));
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "");

    ASSERT_TRUE(matcher.Create(kMetaPattern, R"(<meta charset="utf-8">)"));
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "utf-8");
}

TEST(RegexMatcherTest, AnInvalidPatternAnswersFalseAndEmptyReads) {
    RegexMatcher matcher;
    EXPECT_EQ(matcher.GetPattern(), "");
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    EXPECT_EQ(matcher.Replace("x"), "");

    EXPECT_FALSE(matcher.Create("(", "some ( text"));
    // The refused pattern can still be read back, although every read of matches is empty.
    EXPECT_EQ(matcher.GetPattern(), "(");
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    EXPECT_EQ(matcher.GetSubMatchCount(), 0);
    // The start value is neither a place nor the answer for no match, so the -2 below must have
    // been written by GetMatch.
    int position = 7;
    EXPECT_EQ(matcher.GetMatch(1, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "");
    EXPECT_EQ(matcher.Replace("x"), "");
}

TEST(RegexMatcherTest, QuoteMarkerStandsForADoubleQuote) {
    const Text pattern = Gbk("charset=#引号(\\w+)");
    RegexMatcher matcher;
    // The last argument turns the marker in the pattern into a double quote before matching, and
    // GetPattern shows the pattern after that change.
    ASSERT_TRUE(matcher.Create(pattern, R"(charset="gbk")", false, true, true, true));
    EXPECT_EQ(matcher.GetPattern(), R"(charset="(\w+))");
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "gbk");

    // Without that argument the marker is ordinary text: it misses the real quote here and matches
    // only a subject that contains the marker itself, as in the next Create.
    ASSERT_TRUE(matcher.Create(pattern, R"(charset="gbk")"));
    EXPECT_EQ(matcher.GetMatchCount(), 0);
    ASSERT_TRUE(matcher.Create(pattern, Gbk("charset=#引号utf8")));
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "utf8");
}

struct DialectCase {
    const char* pattern;
    const char* subject;
    bool matchCase;
    bool multiline;
    bool global;
    int count;
    const char* first;
};

class DialectTest : public ::testing::TestWithParam<DialectCase> {};

TEST_P(DialectTest, MatchesLikeTheScriptDialect) {
    const DialectCase& c = GetParam();
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(Gbk(c.pattern), Gbk(c.subject), c.matchCase, c.multiline, c.global));
    // The count is needed beside the first match, since an empty text stands both for an empty
    // match and for none.
    EXPECT_EQ(matcher.GetMatchCount(), c.count);
    EXPECT_EQ(matcher.GetMatch(1), Gbk(c.first));
}

// On baaa, a* matches empty at 0, aaa at 1 and empty at the end, hence three. Digits and word
// characters are ASCII only, so full-width digits are passed over, while a dot takes a whole
// Chinese character rather than one of its bytes. Without multiline, $ does not match before a
// final line feed.
INSTANTIATE_TEST_SUITE_P(
    Cases, DialectTest,
    ::testing::Values(DialectCase{"a.c", "a\nc abc", false, true, true, 1, "abc"},
                      DialectCase{"\\d+", "１２ 34", false, true, true, 1, "34"},
                      DialectCase{"\\w+", "中文abc", false, true, true, 1, "abc"},
                      DialectCase{"^..$", "中文", false, true, true, 1, "中文"},
                      DialectCase{"abc", "ABC abc", false, true, true, 2, "ABC"},
                      DialectCase{"abc", "ABC abc", true, true, true, 1, "abc"},
                      DialectCase{"^b", "a\nb", false, true, true, 1, "b"},
                      DialectCase{"^b", "a\nb", false, false, true, 0, ""},
                      DialectCase{"a$", "a\n", false, false, true, 0, ""},
                      DialectCase{"\\d", "1 2 3", false, true, false, 1, "1"},
                      DialectCase{"a*", "baaa", false, true, true, 3, ""},
                      DialectCase{"\\u4e2d", "中", false, true, true, 1, "中"},
                      DialectCase{"x+?", "xxx", false, true, true, 3, "x"}));

TEST(RegexMatcherTest, PositionsCountGbkBytes) {
    RegexMatcher matcher;
    int position = -1;
    ASSERT_TRUE(matcher.Create("\\d+", "ab123"));
    EXPECT_EQ(matcher.GetMatch(1, &position), "123");
    EXPECT_EQ(position, 2);

    // Two Chinese characters take four bytes and ab two more, so the digits start at 6.
    ASSERT_TRUE(matcher.Create("\\d+", Gbk("中文ab123")));
    EXPECT_EQ(matcher.GetMatch(1, &position), "123");
    EXPECT_EQ(position, 6);

    // A later match after two-byte characters gets its own place, not an earlier look-alike.
    ASSERT_TRUE(matcher.Create("x1", Gbk("中中中 x1 x1")));
    // Six bytes and a space put the first x1 at 7; two bytes and another space put the second at
    // 10.
    EXPECT_EQ(matcher.GetMatch(2, &position), "x1");
    EXPECT_EQ(position, 10);

    // Both groups hold the same text, so only the group's own place can give 3; searching for the
    // text would find the first digit at 2.
    ASSERT_TRUE(matcher.Create("(\\d)(\\d)", Gbk("中11")));
    EXPECT_EQ(matcher.GetSubMatch(1, 2, &position), "1");
    EXPECT_EQ(position, 3);

    // A group that took no part in the match, a group number past the last and a match number past
    // the last all answer empty text and -2. The optional group still counts among the two.
    ASSERT_TRUE(matcher.Create("(a)(b)?", "a"));
    EXPECT_EQ(matcher.GetSubMatchCount(), 2);
    EXPECT_EQ(matcher.GetSubMatch(1, 2, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(matcher.GetSubMatch(1, 3, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(matcher.GetMatch(2, &position), "");
    EXPECT_EQ(position, -2);
}

struct ReplaceCase {
    const char* pattern;
    const char* subject;
    bool global;
    const char* replacement;
    const char* expected;
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceTest, ExpandsTheReplacementPatterns) {
    const ReplaceCase& c = GetParam();
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(Gbk(c.pattern), Gbk(c.subject), false, true, c.global));
    EXPECT_EQ(matcher.Replace(Gbk(c.replacement)), Gbk(c.expected));
}

// A reference to a group the pattern lacks stays as written, so $2 and $0 survive in the fifth
// case. With eleven groups $11 is the eleventh, but $12 has no group of its own and reads as $1
// followed by a 2, giving x2. A group that matched nothing expands to empty text.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceTest,
    ::testing::Values(ReplaceCase{"(\\d+)", "a1b22", true, "<$1>", "a<1>b<22>"},
                      ReplaceCase{"(\\d+)", "a1b22", false, "<$1>", "a<1>b22"},
                      ReplaceCase{"\\d", "a1b", true, "$&$&", "a11b"},
                      ReplaceCase{"\\d", "a1b", true, "[$`|$']", "a[a|b]b"},
                      ReplaceCase{"\\d", "a1b", true, "$$ $2 $0", "a$ $2 $0b"},
                      ReplaceCase{"(a)(b)?", "ac", true, "[$2$1]", "[a]c"},
                      ReplaceCase{"(x)(x)(x)(x)(x)(x)(x)(x)(x)(x)(x)", "xxxxxxxxxxx", true,
                                  "$11 $01 $12", "x x x2"},
                      ReplaceCase{"文", "中文字", true, "-", "中-字"},
                      ReplaceCase{"z", "unchanged", true, "-", "unchanged"}));

TEST(RegexMatcherTest, CopiesShareTheMatchesOfTheirCreate) {
    RegexMatcher matcher;
    ASSERT_TRUE(matcher.Create(kIdPattern, "7123456789012345678"));
    RegexMatcher copy = matcher.Copy();
    EXPECT_EQ(copy.GetSubMatch(1, 1), "7123456789012345678");

    // The copy was taken before this Create, so it has to keep the earlier pattern and matches
    // while the source moves on to new ones.
    ASSERT_TRUE(matcher.Create("(b)", "abc"));
    EXPECT_EQ(matcher.GetSubMatch(1, 1), "b");
    EXPECT_EQ(copy.GetSubMatch(1, 1), "7123456789012345678");
    EXPECT_EQ(copy.GetPattern(), kIdPattern);
}

}  // namespace
}  // namespace trelvano
