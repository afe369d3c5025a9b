// One table of host cases run against both hosts: the window's host on real widgets and the
// in-memory host the feature tests use. A feature test proves only what the in-memory host does
// as the window does.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "app/window/offer_line.h"
#include "features/ui/window_roles.h"
#include "tests/support/in_memory_ui_host.h"
#include "text/charset.h"

namespace trelvano {
namespace {

using Observations = std::vector<std::string>;

// A host and what a person sees of the controls that UiHost cannot read back.
class HostUnderTest {
  public:
    // The test holds either host through a pointer to this class, so the destructor has to be
    // virtual for the real host and its window to be torn down.
    virtual ~HostUnderTest() = default;
    // Cases act through this interface alone; the other methods are for looking, except
    // AnswerOffer, which stands in for the person.
    virtual UiHost& Host() = 0;
    virtual Text Caption(LabelControl label) = 0;
    virtual int ShownPage() = 0;
    // The URLs the player was last handed.
    virtual Text PlayerUrls() = 0;
    // The offer line on show, "question|go-on label"; "" when none is.
    virtual Text ShownOffer() = 0;
    // A click on the shown line's go-on button or 不用了; nothing when no line is shown.
    virtual void AnswerOffer(bool goOn) = 0;
};

// Reads from the widgets rather than from what was passed in, so a text that is changed or lost on
// its way to the screen shows as a difference. ToText turns the widget's QString back into the
// program's Text, the form in which the cases state their expectations.
class WindowHost final : public HostUnderTest {
  public:
    UiHost& Host() override { return host_; }
    Text Caption(LabelControl label) override {
        return ToText(host_.Window().Label(label)->text());
    }
    int ShownPage() override { return host_.Window().Pages()->currentIndex(); }
    Text PlayerUrls() override { return ToText(host_.Window().Player()->CurrentUrls()); }
    Text ShownOffer() override {
        const OfferLine& line = *host_.Window().Offer();
        // isHidden asks about the line's own state. isVisible would not do: it is false for each
        // child of a window that is not shown, and the cases never show the window.
        return line.isHidden()
                   ? ""
                   : ToText(line.Question()->text()) + "|" + ToText(line.GoOnButton()->text());
    }
    void AnswerOffer(bool goOn) override {
        const OfferLine& line = *host_.Window().Offer();
        // A hidden button still reacts to click(), so without this check an answer could reach an
        // offer that is no longer on show.
        if (!line.isHidden()) {
            (goOn ? line.GoOnButton() : line.DropButton())->click();
        }
    }

  private:
    QtUiHost host_;
};

// Reads the in-memory host's records. Pages, URLs and offers are kept as lists, so the last entry
// is the present state, and an empty list has to be answered with what a new window shows: page 0,
// no URL, no offer.
class MemoryHost final : public HostUnderTest {
  public:
    UiHost& Host() override { return host_; }
    Text Caption(LabelControl label) override { return host_.labels[label]; }
    int ShownPage() override { return host_.shownPages.empty() ? 0 : host_.shownPages.back(); }
    Text PlayerUrls() override { return host_.playerUrls.empty() ? "" : host_.playerUrls.back(); }
    Text ShownOffer() override {
        return host_.offers.empty()
                   ? ""
                   : host_.offers.back().question + "|" + host_.offers.back().goOnLabel;
    }
    void AnswerOffer(bool goOn) override {
        if (!host_.offers.empty()) {
            host_.AnswerOffer(goOn);
        }
    }

  private:
    testing::InMemoryUiHost host_;
};

// Observations are all strings, so counts and indexes go through here to be compared in one
// vector.
std::string Number(int value) {
    return std::to_string(value);
}

void AppendRows(UiHost& ui, ListControl list, int rows) {
    for (int i = 0; i < rows; ++i) {
        // The text comes from the index the host answered, not from the loop counter: two rows
        // added to a list that already has two read "row 2" and "row 3".
        const int row = ui.ListAppendRow(list);
        ui.ListSetCell(list, row, 0, "row " + Number(row));
    }
}

// `expected` is written once and holds for both hosts; there is no place for an answer that
// differs between them. `observe` is given a new host on each run, so cases cannot affect one
// another.
struct HostCase {
    const char* name;
    std::function<Observations(HostUnderTest&)> observe;
    Observations expected;
};
// ctest lists a case by its name.
void PrintTo(const HostCase& c, std::ostream* out) {
    *out << c.name;
}

// The table is built before main() runs, Utf8ToGbk calls included, so its expectations must not
// need the application object; only the `observe` bodies may. Each name becomes part of a test
// name, so it must be unique and made of letters, digits and underscores.
const HostCase kCases[] = {
    {"CellsOfRowsAndColumnsThatDoNotExistReadEmptyAndTakeNoWrites",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         // Rows 0 to 2 now exist, which makes 3 and -1 the nearest indexes outside on either side.
         AppendRows(ui, kVideoList, 3);
         ui.ListSetCell(kVideoList, 3, 0, "past the end");
         ui.ListSetCell(kVideoList, -1, 0, "before the start");
         ui.ListSetCell(kVideoList, 0, VideoColumn::Count, "past the last column");
         ui.ListSetCell(kVideoList, 0, -1, "before the first column");
         // A count of 3 shows that writing to row 3 did not create it, and "row 2" that the write
         // did not land on the last row instead. The final read is from a list that has no rows at
         // all.
         return Observations{
             Number(ui.ListRowCount(kVideoList)), ui.ListGetCell(kVideoList, 2, 0),
             ui.ListGetCell(kVideoList, -1, 0),   ui.ListGetCell(kVideoList, 3, 0),
             ui.ListGetCell(kVideoList, 50, 0),   ui.ListGetCell(kVideoList, 0, VideoColumn::Count),
             ui.ListGetCell(kVideoList, 0, -1),   ui.ListGetCell(kHotSongsList, 0, 0)};
     },
     {"3", "row 2", "", "", "", "", "", ""}},
    {"ACurrentRowThatDoesNotExistReadsMinusOne",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         // Read once with no rows and again after three are added: adding rows does not select
         // one.
         Observations seen{Number(ui.ListGetCurrentRow(kCustomList))};
         AppendRows(ui, kCustomList, 3);
         seen.push_back(Number(ui.ListGetCurrentRow(kCustomList)));
         // Each row that does not exist comes after a valid one, so the "-1" it gives shows that
         // the selection is cleared, not left alone: 1, then -1 clears; 2, then 3 (one past the
         // last row) clears; 0, then 10 clears. The final 2 shows that selecting still works
         // afterwards.
         for (int row : {1, -1, 2, 3, 0, 10, 2}) {
             ui.ListSetCurrentRow(kCustomList, row);
             seen.push_back(Number(ui.ListGetCurrentRow(kCustomList)));
         }
         return seen;
     },
     {"-1", "-1", "1", "-1", "2", "-1", "0", "-1", "2"}},
    {"DeletingAllRowsLeavesNoCurrentRow",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         AppendRows(ui, kHotTopicsList, 4);
         ui.ListSetCurrentRow(kHotTopicsList, 2);
         ui.ListDeleteAllRows(kHotTopicsList);
         Observations seen{Number(ui.ListGetCurrentRow(kHotTopicsList)),
                           Number(ui.ListRowCount(kHotTopicsList))};
         // Row 2 exists again after this, so a host that had merely kept the old index would now
         // report 2 instead of -1.
         AppendRows(ui, kHotTopicsList, 4);
         seen.push_back(Number(ui.ListGetCurrentRow(kHotTopicsList)));
         seen.push_back(ui.ListGetCell(kHotTopicsList, 2, 0));
         return seen;
     },
     {"-1", "0", "-1", "row 2"}},
    {"AppendingRowsKeepsTheCurrentRow",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         AppendRows(ui, kUserWorksList, 2);
         ui.ListSetCurrentRow(kUserWorksList, 1);
         // The answer is the new row's index, 2 after the two rows before it, and the selection
         // stays on row 1.
         const int appended = ui.ListAppendRow(kUserWorksList);
         return Observations{Number(appended), Number(ui.ListGetCurrentRow(kUserWorksList)),
                             Number(ui.ListRowCount(kUserWorksList))};
     },
     {"2", "1", "3"}},
    {"RowsAppendedInOneStepFollowTheRowsBeforeInTheirOrder",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         AppendRows(ui, kHotSongsList, 2);
         ui.ListSetCurrentRow(kHotSongsList, 1);
         // The rows are uneven on purpose: one cell short of the six columns, a single cell, none
         // at all, and one with an empty cell in the middle. Missing cells read as "", and the row
         // without cells still counts, so 2 + 4 gives 6 rows.
         const bool added = ui.ListAppendRows(
             kHotSongsList, {{"a0", "a1", "a2", "a3", "a4"}, {"b0"}, {}, {"d0", "", "d2"}},
             [] { return true; });
         Observations seen{added ? "added" : "refused", Number(ui.ListRowCount(kHotSongsList)),
                           Number(ui.ListGetCurrentRow(kHotSongsList))};
         // Each row's cells joined by "|"; row 6 does not exist.
         for (int row = 0; row < 7; ++row) {
             std::string cells = ui.ListGetCell(kHotSongsList, row, 0);
             for (int column = 1; column < SongColumn::Count; ++column) {
                 cells += "|" + ui.ListGetCell(kHotSongsList, row, column);
             }
             seen.push_back(cells);
         }
         return seen;
     },
     {"added", "6", "1", "row 0|||||", "row 1|||||", "a0|a1|a2|a3|a4|", "b0|||||", "|||||",
      "d0||d2|||", "|||||"}},
    {"CellsPastTheLastColumnOfARowStepAreDropped",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         // A null predicate means that nobody is asked and the step goes ahead. The surplus cells
         // must not turn up in the columns past the last, which both read "".
         ui.ListAppendRows(kCustomList, {{"1", "title", "link", "past", "the end"}}, nullptr);
         ui.ListSetCell(kCustomList, 0, CustomColumn::Count - 1, "set");
         return Observations{ui.ListGetCell(kCustomList, 0, CustomColumn::Count - 1),
                             ui.ListGetCell(kCustomList, 0, CustomColumn::Count),
                             ui.ListGetCell(kCustomList, 0, CustomColumn::Count + 1)};
     },
     {"set", "", ""}},
    {"ARowStepNoLongerWantedAddsNothing",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         AppendRows(ui, kVideoList, 1);
         int asked = 0;
         // Two rows but one question: `asked` ends at 1, so the answer covers the whole step and
         // neither row goes in.
         const bool refused = !ui.ListAppendRows(kVideoList, {{"x"}, {"y"}}, [&] {
             ++asked;
             return false;
         });
         // A wanted step without rows still answers true; the result tells whether the step was
         // wanted, not whether the list grew. With the null predicate below adding "z", the count
         // is 1 + 0 + 0 + 1 = 2, and "z" sits in row 1, where the refused "x" would have been.
         const bool emptyStep = ui.ListAppendRows(kVideoList, {}, [] { return true; });
         const bool unasked = ui.ListAppendRows(kVideoList, {{"z"}}, nullptr);
         return Observations{refused ? "refused" : "added",       Number(asked),
                             emptyStep ? "added" : "refused",     unasked ? "added" : "refused",
                             Number(ui.ListRowCount(kVideoList)), ui.ListGetCell(kVideoList, 1, 0)};
     },
     {"refused", "1", "added", "added", "2", "z"}},
    {"TheMultiLineBoxAnswersItsLinesJoinedByCrLf",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         Observations seen;
         // A lone line feed comes back as CR LF, while a lone carriage return vanishes and joins
         // its neighbours: "a\rb" reads "ab". A line break at the end is kept, so "\r\n" alone is
         // not the same as "".
         for (const char* text : {"a\r\nb\r\n", "a\nb", "a\rb", "", "\r\n"}) {
             ui.EditSetText(kShareLinkEdit, text);
             seen.push_back(ui.EditGetText(kShareLinkEdit));
         }
         return seen;
     },
     {"a\r\nb\r\n", "a\r\nb", "ab", "", "\r\n"}},
    {"TheUrlBoxKeepsItsTextAsSet",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         Observations seen{ui.EditGetText(kMediaUrlEdit)};
         // Unlike the multi-line box, this one gives back a line break inside the text untouched.
         for (const char* text : {"https://a/1.mp4,https://a/2.mp4", "x\r\ny", ""}) {
             ui.EditSetText(kMediaUrlEdit, text);
             seen.push_back(ui.EditGetText(kMediaUrlEdit));
         }
         ui.EditSetText(kMediaUrlEdit, Utf8ToGbk("地址"));
         // Compared here and reported as a word, so a failure prints something readable instead of
         // GBK bytes.
         seen.push_back(ui.EditGetText(kMediaUrlEdit) == Utf8ToGbk("地址") ? "gbk" : "changed");
         return seen;
     },
     {"", "https://a/1.mp4,https://a/2.mp4", "x\r\ny", "", "gbk"}},
    {"ThePlayModeBoxSelectsOnlyItsThreeItems",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         Observations seen{Number(ui.ComboGetSelection(kPlayModeCombo))};
         // 3 and -1 lie just outside the items 0 to 2. As with a list's current row, either one
         // clears the selection to -1 rather than leaving the earlier choice.
         for (int index : {2, 3, 1, -1, 0}) {
             ui.ComboSetSelection(kPlayModeCombo, index);
             seen.push_back(Number(ui.ComboGetSelection(kPlayModeCombo)));
         }
         return seen;
     },
     {"0", "2", "-1", "1", "-1", "0"}},
    // The player takes every text as handed over, mirrors it refuses included; "" stops it.
    {"ThePlayerHoldsTheUrlsLastHandedOver",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         Observations seen{h.PlayerUrls()};
         // Commas separate the mirrors of one item. The text is read back straight after the call,
         // so the case is about what the player was handed, not about whether anything could be
         // loaded.
         ui.PlayerSetUrl("https://127.0.0.1:9/a.mp4,https://127.0.0.1:9/b.mp4");
         seen.push_back(h.PlayerUrls());
         ui.PlayerSetUrl("file:///etc/hostname");
         seen.push_back(h.PlayerUrls());
         ui.PlayerSetUrl("");
         seen.push_back(h.PlayerUrls());
         return seen;
     },
     {"", "https://127.0.0.1:9/a.mp4,https://127.0.0.1:9/b.mp4", "file:///etc/hostname", ""}},
    {"LabelsShowTheirCaptionAsSet",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         Observations seen;
         // The captions are set one after another on the same label, so the final "" also shows
         // that an empty caption clears the one before.
         for (const char* caption : {"正在播放 夏天的第一场雨 #1", "点赞数：", "a\r\nb", ""}) {
             ui.LabelSetCaption(kNowPlayingLabel, Utf8ToGbk(caption));
             seen.push_back(h.Caption(kNowPlayingLabel));
         }
         return seen;
     },
     {Utf8ToGbk("正在播放 夏天的第一场雨 #1"), Utf8ToGbk("点赞数："), "a\r\nb", ""}},
    {"APageThatDoesNotExistLeavesTheShownPage",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         ui.TabSelectPage(kPages, TabPage::UserWorks);
         Observations seen{Number(h.ShownPage())};
         // One past the last page, then one before the first. Both leave page 6 on show, unlike a
         // list or the play mode box, where a bad index clears the selection; the change to page 4
         // afterwards still works.
         ui.TabSelectPage(kPages, TabPage::UserWorks + 1);
         ui.TabSelectPage(kPages, -1);
         seen.push_back(Number(h.ShownPage()));
         ui.TabSelectPage(kPages, TabPage::CustomList);
         seen.push_back(Number(h.ShownPage()));
         return seen;
     },
     {"6", "6", "4"}},
    // An item handed over to start part-way in is where it starts until it plays; nothing
    // playing is at 0, as is an item whose every mirror the player refuses.
    {"ThePlayerStartsAnItemWhereItWasAskedTo",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         const Text item = "https://127.0.0.1:9/a.mp4,https://127.0.0.1:9/b.mp4";
         Observations seen{Number(ui.PlayerPositionMs())};
         // The position is read before anything plays, so the answer is the requested start
         // itself: 12500.
         ui.PlayerSetUrlFrom(item, 12500);
         seen.push_back(h.PlayerUrls());
         seen.push_back(Number(ui.PlayerPositionMs()));
         // A negative start is taken as the beginning, so this reads 0.
         ui.PlayerSetUrlFrom(item, -40);
         seen.push_back(Number(ui.PlayerPositionMs()));
         ui.PlayerSetUrlFrom(item, 700);
         // The same item without a start: the 700 asked for just before must be forgotten, or it
         // would show up here.
         ui.PlayerSetUrl(item);
         seen.push_back(Number(ui.PlayerPositionMs()));
         // Neither mirror is accepted, so nothing is waiting to start and the position is 0,
         // although the text is still held. In the next call one https mirror is enough for the
         // 3000 to count.
         ui.PlayerSetUrlFrom("file:///etc/hostname,smb://host/a.mp4", 3000);
         seen.push_back(h.PlayerUrls());
         seen.push_back(Number(ui.PlayerPositionMs()));
         ui.PlayerSetUrlFrom("file:///etc/hostname,https://127.0.0.1:9/c.mp4", 3000);
         seen.push_back(Number(ui.PlayerPositionMs()));
         ui.PlayerSetUrlFrom("", 3000);
         seen.push_back(h.PlayerUrls());
         seen.push_back(Number(ui.PlayerPositionMs()));
         return seen;
     },
     {"0", "https://127.0.0.1:9/a.mp4,https://127.0.0.1:9/b.mp4", "12500", "0", "0",
      "file:///etc/hostname,smb://host/a.mp4", "0", "3000", "", "0"}},
    // The line waits for its answer, which runs once; a later offer takes the line over and the
    // earlier one is never answered; an answer may ask again on the same line.
    {"AnOfferWaitsForOneAnswerAndALaterOneTakesTheLineOver",
     [](HostUnderTest& h) {
         UiHost& ui = h.Host();
         // Shared because the callbacks are handed to the host, which lives on after this function
         // returns and may still hold them.
         auto answers = std::make_shared<std::string>();
         // Makes a callback that adds its word to the log, with a comma before it unless it is the
         // first, so the log shows both which answers ran and in what order.
         const auto note = [answers](const char* what) {
             return [answers, what] { *answers += std::string(*answers == "" ? "" : ",") + what; };
         };
         Observations seen{h.ShownOffer()};
         ui.ShowOffer(Utf8ToGbk("上次播放到《标题》，继续？"), Utf8ToGbk("继续"), note("go 1"),
                      note("drop 1"));
         seen.push_back(h.ShownOffer());
         // Replaces the first offer without answering it: the log read below is still "", so being
         // replaced does not count as "drop 1".
         ui.ShowOffer("second", "play", note("go 2"), note("drop 2"));
         seen.push_back(h.ShownOffer());
         seen.push_back(*answers);
         h.AnswerOffer(true);
         seen.push_back(h.ShownOffer());
         // The line is gone after the first answer, so neither of these two clicks may run
         // anything; the log stays at "go 2".
         h.AnswerOffer(true);
         h.AnswerOffer(false);
         seen.push_back(*answers);
         // The new offer is made from inside the answer to the old one. A host must therefore take
         // the old offer down before it runs the callback; doing so afterwards would remove
         // "fourth" as well. This callback writes nothing to the log, which is why it ends as "go
         // 2,drop 4".
         ui.ShowOffer("third", "play", note("go 3"), [&ui, note] {
             ui.ShowOffer("fourth", "play", note("go 4"), note("drop 4"));
         });
         h.AnswerOffer(false);
         seen.push_back(h.ShownOffer());
         h.AnswerOffer(false);
         seen.push_back(h.ShownOffer());
         seen.push_back(*answers);
         return seen;
     },
     {"", Utf8ToGbk("上次播放到《标题》，继续？") + "|" + Utf8ToGbk("继续"), "second|play", "", "",
      "go 2", "fourth|play", "", "go 2,drop 4"}},
};

enum class HostKind { Window, Memory };
void PrintTo(HostKind kind, std::ostream* out) {
    *out << (kind == HostKind::Window ? "WindowHost" : "MemoryHost");
}

// The parameter pairs a case with a host, so each pairing is a test that can pass, fail or be run
// by itself.
class HostLikenessTest : public ::testing::TestWithParam<std::tuple<HostCase, HostKind>> {};

TEST_P(HostLikenessTest, HostAnswersAsTheWindowDoes) {
    const auto& [hostCase, kind] = GetParam();
    // Built anew for each test and destroyed at its end, so rows, captions or offers left by one
    // case never reach the next.
    std::unique_ptr<HostUnderTest> host;
    if (kind == HostKind::Window) {
        host = std::make_unique<WindowHost>();
    } else {
        host = std::make_unique<MemoryHost>();
    }
    // The whole sequence is compared at once, so a failure prints every observation in order and
    // the position shows which step differed.
    EXPECT_EQ(hostCase.observe(*host), hostCase.expected);
}

// Combine pairs every case with both kinds, so a case added to the table runs on the window and in
// memory without further work here.
INSTANTIATE_TEST_SUITE_P(Cases, HostLikenessTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::Values(HostKind::Window, HostKind::Memory)),
                         [](const auto& info) {
                             // Each case occurs twice, so the name alone would clash; the suffix
                             // keeps the two apart, as in
                             // "DeletingAllRowsLeavesNoCurrentRow_WindowHost" and
                             // "DeletingAllRowsLeavesNoCurrentRow_MemoryHost".
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == HostKind::Window ? "_WindowHost"
                                                                                 : "_MemoryHost");
                         });

}  // namespace
}  // namespace trelvano
