// Finding rows by a piece of their text: case, Chinese, hostile cells, steps and wrap-around.
#include "features/lists/row_finder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace trelvano::testing {
namespace {

// Returns the finder by value so that a test can keep it const once SetRows has run.
RowFinder FinderOf(const std::vector<RowCells>& rows) {
    RowFinder finder;
    finder.SetRows(rows);
    return finder;
}

TEST(RowFinderTest, MatchesAnyCellLatinCaseBlindAndChineseAsTyped) {
    // Expected rows are zero-based positions, not the number in the first cell: "2" finds row 1.
    // That first cell is searched too, which is how row 4 answers "cat".
    const RowFinder finder = FinderOf({
        {"1", "Cat video 猫咪"},
        {"2", "dog"},
        {"3", "小猫咪 CAT"},
        {"4", "猫"},
        {"CaT", "作者"},
    });
    struct Case {
        const char* query;
        std::vector<int> rows;
    };
    // An empty query matches no row, not every row. "咪 c" spans a space and folds only its Latin
    // letter, so it finds row 2 alone.
    const Case cases[] = {
        {"cat", {0, 2, 4}}, {"CAT", {0, 2, 4}}, {"猫咪", {0, 2}}, {"猫", {0, 2, 3}}, {"2", {1}},
        {"作者", {4}},      {"", {}},           {"cats", {}},     {"video 猫", {0}}, {"咪 c", {2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(finder.MatchingRows(c.query), c.rows) << c.query;
    }
}

TEST(RowFinderTest, OnlyLatinLettersFoldAndNoLetterMatchesInsideAChineseCharacter) {
    // "Ａ" (full width) and "É" are not folded; "乱" in UTF-8 holds no ASCII byte to match "a".
    const RowFinder finder = FinderOf({{"Ａ"}, {"É"}, {"乱"}, {"a"}});
    EXPECT_EQ(finder.MatchingRows("ａ"), std::vector<int>{});
    EXPECT_EQ(finder.MatchingRows("é"), std::vector<int>{});
    EXPECT_EQ(finder.MatchingRows("A"), std::vector<int>{3});
}

TEST(RowFinderTest, HostileCellsAreSearchedWithoutHarm) {
    // Sized in bytes: 猫 takes three in UTF-8, so each replace below fills its slot exactly and the
    // length stays 60000.
    std::string longTitle(std::size_t{20000} * 3, '\0');
    for (std::size_t at = 0; at < longTitle.size(); at += 3) {
        longTitle.replace(at, 3, "猫");
    }
    longTitle += "needle";
    // The explicit length 9 keeps the bytes after the embedded NUL; a plain literal would end at
    // "a". The last row has no cells at all.
    const RowFinder finder = FinderOf({
        {std::string("a\0b\x01\x1f\x7f\r\nc", 9)},
        {"\u202Egpj.exe\u2066x\u2069"},
        {longTitle},
        {"\xff\xfe\xc3 broken \xe7\x8c"},
        {},
    });
    EXPECT_EQ(finder.MatchingRows(std::string("\0b", 2)), std::vector<int>{0});
    EXPECT_EQ(finder.MatchingRows("\r\nC"), std::vector<int>{0});
    EXPECT_EQ(finder.MatchingRows("GPJ"), std::vector<int>{1});
    EXPECT_EQ(finder.MatchingRows("\u2066X"), std::vector<int>{1});
    EXPECT_EQ(finder.MatchingRows("猫猫NEEDLE"), std::vector<int>{2});
    EXPECT_EQ(finder.MatchingRows("BROKEN"), std::vector<int>{3});
    // Matching goes by bytes, so a lone lead byte finds both the whole 猫 of row 2 and the cut-off
    // character ending row 3.
    EXPECT_EQ(finder.MatchingRows("\xe7"), (std::vector<int>{2, 3}));
    EXPECT_EQ(finder.MatchingRows(longTitle + "x"), std::vector<int>{});
}

TEST(RowFinderTest, StepsWrapAroundAtEitherEnd) {
    const std::vector<int> matches = {2, 5, 9};
    struct Case {
        int current;
        FindStep step;
        int row;
    };
    // Here accepts the current row or the first match after it, so 3 gives 5; Next and Previous
    // exclude the current row. With no current row (-1), Previous wraps to the last match, 9.
    const Case cases[] = {
        {-1, FindStep::Here, 2},    {2, FindStep::Here, 2},      {3, FindStep::Here, 5},
        {10, FindStep::Here, 2},    {-1, FindStep::Next, 2},     {2, FindStep::Next, 5},
        {9, FindStep::Next, 2},     {6, FindStep::Next, 9},      {5, FindStep::Previous, 2},
        {2, FindStep::Previous, 9}, {-1, FindStep::Previous, 9}, {7, FindStep::Previous, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StepToMatch(matches, c.current, c.step), c.row)
            << c.current << " " << static_cast<int>(c.step);
    }
    EXPECT_EQ(StepToMatch({}, 3, FindStep::Next), -1);
}

TEST(RowFinderTest, TheCountNamesThePlaceOfTheRowAmongTheMatches) {
    // The place counts from one: row 5 is second of three. A row that is no match, like 4 below,
    // has place 0.
    EXPECT_EQ(MatchCountText({2, 5, 9}, 5, true), "2 / 3");
    EXPECT_EQ(MatchCountText({2, 5, 9}, 9, true), "3 / 3");
    EXPECT_EQ(MatchCountText({2, 5, 9}, 4, true), "0 / 3");
    EXPECT_EQ(MatchCountText({}, -1, true), "0 / 0");
    // Only the last argument differs from the line above: false gives empty text instead of "0 /
    // 0".
    EXPECT_EQ(MatchCountText({}, -1, false), "");
}

}  // namespace
}  // namespace trelvano::testing
