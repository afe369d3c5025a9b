// Charset conversion: UTF-8, UTF-16LE and GBK with the "?" replacement rules.
#include "text/charset.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <vector>

#include "text/unicode_codec.h"

namespace trelvano {
namespace {

const Text kReMenGbk = "\xC8\xC8\xC3\xC5";  // 热门
const std::string kReMenUtf8 = "\xE7\x83\xAD\xE9\x97\xA8";
const Text kMenRongGbk = "\x82\x83\xE9\x46";  // 們镕
const std::string kMenRongUtf8 = "\xE5\x80\x91\xE9\x95\x95";
const std::string kGrinningUtf8 = "\xF0\x9F\x98\x80";  // U+1F600
const std::string kGrinningCesu8 = "\xED\xA0\xBD\xED\xB8\x80";

ByteBuffer Bytes(std::string_view text) {
    return ToBytes(text);
}

struct ConvertCase {
    const char* name;
    std::string input;
    Text from;
    Text to;
    std::optional<int> position;
    std::string expected;
};
// ctest lists a case by its name, not by its bytes.
void PrintTo(const ConvertCase& c, std::ostream* out) {
    *out << c.name;
}

class ConvertCharsetTest : public testing::TestWithParam<ConvertCase> {};

TEST_P(ConvertCharsetTest, GivesTheExpectedBytes) {
    const ConvertCase& c = GetParam();
    EXPECT_EQ(ConvertCharset(Bytes(c.input), c.from, c.to, c.position), Bytes(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvertCharsetTest,
    testing::Values(
        ConvertCase{"Empty", "", "", "", std::nullopt, ""},
        ConvertCase{"Ascii", "{\"a\":1}", "", "", std::nullopt, "{\"a\":1}"},
        ConvertCase{"ChineseToGbk", kReMenUtf8, "", "", std::nullopt, kReMenGbk},
        ConvertCase{"EmojiBecomesQuestionMark", "a" + kGrinningUtf8 + "b", "", "", std::nullopt,
                    "a?b"},
        ConvertCase{"MalformedUtf8Replaced",
                    "a\xFF\xC3"
                    "b",
                    "", "", std::nullopt, "a??b"},
        ConvertCase{"TruncatedSequenceAtEnd", "ab\xE7\x83", "", "", std::nullopt, "ab??"},
        ConvertCase{"EndsAtFirstNul", std::string("ab\0cd", 5), "", "", std::nullopt, "ab"},
        ConvertCase{"Position3", "abc" + kReMenUtf8, "", "", 3, kReMenGbk},
        ConvertCase{"PositionPastEnd", "ab", "", "", 9, ""},
        ConvertCase{"ExplicitNames", kReMenUtf8, "UTF-8", "GBK", std::nullopt, kReMenGbk},
        ConvertCase{"Gb2312Source", kReMenGbk, "gb2312", "utf-8", std::nullopt, kReMenUtf8},
        ConvertCase{"GbkToUtf8", "x" + kReMenGbk, "GBK", "UTF-8", std::nullopt, "x" + kReMenUtf8},
        // 們 and 镕 are in code page 936 but not in GB2312 proper: every name of the code page
        // decodes them intact.
        ConvertCase{"Gb2312UpperCaseHoldsGbkOnlyCharacters", kMenRongGbk, "GB2312", "UTF-8",
                    std::nullopt, kMenRongUtf8},
        ConvertCase{"XGbkName", kMenRongGbk, "x-gbk", "UTF-8", std::nullopt, kMenRongUtf8},
        ConvertCase{"Cp936Name", kMenRongGbk, "CP936", "UTF-8", std::nullopt, kMenRongUtf8},
        ConvertCase{"Gb2312Target", kMenRongUtf8, "UTF-8", "gb2312", std::nullopt, kMenRongGbk},
        ConvertCase{"EmojiNarrowedEvenToUtf8", kGrinningUtf8, "UTF-8", "UTF-8", std::nullopt, "?"},
        ConvertCase{"ByteOrderMarkDropped", "\xEF\xBB\xBFok", "", "", std::nullopt, "ok"},
        ConvertCase{"UnknownSource", "abc", "no-such-charset", "", std::nullopt, ""},
        ConvertCase{"UnknownTarget", "abc", "", "no-such-charset", std::nullopt, ""}),
    [](const testing::TestParamInfo<ConvertCase>& info) { return info.param.name; });

TEST(NamesCodePage936Test, EveryNameInAnyCase) {
    for (const char* name : {"GBK", "gbk", "GB2312", "gb2312", "Gb2312", "x-gbk", "X-GBK", "CP936",
                             "cp936", "MS936", "windows-936"}) {
        EXPECT_TRUE(NamesCodePage936(name)) << name;
    }
    for (const char* name : {"", "utf-8", "gb18030", "big5", "gbk2", "x-gbk "}) {
        EXPECT_FALSE(NamesCodePage936(name)) << name;
    }
}

TEST(Utf16Test, ToUtf16AddsTerminatorAndEmptyStaysEmpty) {
    EXPECT_TRUE(ToUtf16("").empty());
    EXPECT_EQ(ToUtf16("A" + kReMenGbk), (ByteBuffer{'A', 0, 0xED, 0x70, 0xE8, 0x95, 0, 0}));
}

TEST(Utf16Test, FromUtf16StopsAtFirstZeroAndReplacesWhatGbkLacks) {
    EXPECT_EQ(FromUtf16({}), "");
    EXPECT_EQ(FromUtf16({0, 0, 'A', 0}), "");
    EXPECT_EQ(FromUtf16({'A', 0, 0xED, 0x70, 0, 0, 'B', 0}), "A\xC8\xC8");
    // A surrogate pair (U+1F600) and a lone surrogate both become "?".
    EXPECT_EQ(FromUtf16({0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xD8, 'z', 0}), "??z");
}

TEST(Utf16Test, RoundTripKeepsGbkText) {
    const Text text = "Trelvano " + kReMenGbk + " 2.5";
    EXPECT_EQ(FromUtf16(ToUtf16(text)), text);
}

TEST(Utf8TextToGbkTest, ConvertsAndReplaces) {
    EXPECT_EQ(Utf8TextToGbk(""), "");
    EXPECT_EQ(Utf8TextToGbk("plain"), "plain");
    EXPECT_EQ(Utf8TextToGbk(kReMenUtf8), kReMenGbk);
    EXPECT_EQ(Utf8TextToGbk("x" + kGrinningUtf8 + "y\xC0"), "x?y?");
}

TEST(Utf8ToGbkTest, JoinsCesu8SurrogatePairsIntoOneCharacter) {
    // One character beyond U+FFFF: a single "?", not garbage bytes or two replacements.
    EXPECT_EQ(Utf8ToGbk("a" + kGrinningCesu8 + "b"), "a?b");
    EXPECT_EQ(Utf8ToGbk("\xED\xA0\xBD"
                        "x"),
              "?x");  // a high surrogate alone
}

TEST(GbkToUtf8Test, DecodesAndReplacesBrokenBytes) {
    EXPECT_EQ(GbkToUtf8(kReMenGbk), kReMenUtf8);
    EXPECT_EQ(GbkToUtf8("a\xC8"), "a?");           // lead byte without its trail
    EXPECT_EQ(GbkToUtf8("\x80"), "\xE2\x82\xAC");  // code page 936 maps 0x80 to the euro sign
}

TEST(CodePointsTest, GbkWidensToCharactersAndNarrowsBack) {
    EXPECT_EQ(GbkToCodePoints("a" + kReMenGbk + "\\"),
              (std::u32string{U'a', 0x70ED, 0x95E8, U'\\'}));
    // 0xB0 0x5C is one character whose trail byte is the backslash's code.
    EXPECT_EQ(GbkToCodePoints("\xB0\x5C"), std::u32string{0x7668});
    EXPECT_EQ(GbkToCodePoints("a\xC8"), U"a?");
    EXPECT_EQ(CodePointsToGbk(U"x\u70ED\u95E8y"), "x" + kReMenGbk + "y");
    // Beyond GBK, a lone surrogate and a value past Unicode: one "?" each.
    EXPECT_EQ(CodePointsToGbk(std::u32string{0x1F600, 0xD800, 0x110000, U'z'}), "???z");
}

// The cheap route must give exactly what the two conversions give, whatever the input.
TEST(Utf8TextThroughGbkTest, EqualsTheTripThroughGbkForEveryCharacterAndMixture) {
    std::string everyCharacter;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        everyCharacter += unicode::EncodeUtf8(std::u32string{c, U'|'});
    }
    EXPECT_EQ(Utf8TextThroughGbk(everyCharacter), GbkToUtf8(Utf8TextToGbk(everyCharacter)));

    const std::vector<std::string> pieces = {
        kReMenUtf8, kGrinningUtf8, kGrinningCesu8, "\xC2\xB7",     "\xE0\x82\xB7",  // overlong
        "\xE4\xB8", "\xFF",        "\xEF\xBC\x81", "\xEF\xBB\xBF", "\xE2\x80\xA8",
        "\xC3\xA9", "a",           "\"",           "\\",           std::string(1, '\0')};
    std::mt19937 random(936);
    for (int round = 0; round < 500; ++round) {
        std::string text;
        for (int i = static_cast<int>(random() % 10); i > 0; --i) {
            text += pieces[random() % pieces.size()];
        }
        ASSERT_EQ(Utf8TextThroughGbk(text), GbkToUtf8(Utf8TextToGbk(text)))
            << testing::PrintToString(text);
    }
}

// Common characters are narrowed by a table made from the converter; every character must come
// out as the converter writes it.
TEST(Utf8ToGbkTest, EveryCharacterNarrowsAsTheConverterWritesIt) {
    std::u32string codePoints;
    for (char32_t c = 0x80; c < 0x10000; ++c) {
        if (c < 0xD800 || c > 0xDFFF) {
            codePoints += std::u32string{c, U'|'};
        }
    }
    EXPECT_EQ(Utf8ToGbk(unicode::EncodeUtf8(codePoints)), CodePointsToGbk(codePoints));
}

TEST(Utf8TextThroughGbkTest, CopiesChineseTextAndEndsAtTheFirstNul) {
    const std::string chinese =
        "\xE7\x83\xAD\xE9\x97\xA8\xEF\xBC\x9A\xE2\x80\x9C\xE3\x80\x82";  // 热门：“。
    EXPECT_EQ(Utf8TextThroughGbk("{\"t\":\"" + chinese + "\"}"), "{\"t\":\"" + chinese + "\"}");
    EXPECT_EQ(Utf8TextThroughGbk("a" + kGrinningUtf8 + "b"), "a?b");
    EXPECT_EQ(Utf8TextThroughGbk(std::string("ab\0cd", 5)), "ab");
}

}  // namespace
}  // namespace trelvano
