// The line an empty list shows: the Qt host and the in-memory host agree on when it shows, and
// the real list paints it inside itself without changing anything else.
#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <ostream>
#include <vector>

#include "app/host/qt_text.h"
#include "app/host/qt_ui_host.h"
#include "app/window/main_window.h"
#include "app/window/report_list.h"
#include "features/ui/window_roles.h"
#include "tests/support/in_memory_ui_host.h"
#include "text/charset.h"

namespace trelvano {
namespace {

// Runs the same steps on two UiHost implementations and reduces each to a Seen, so that both are
// held to one expected value. The steps use the UiHost interface alone, and each case gets fresh
// hosts. Together the cases fix the rule that a line lasts until rows arrive or go: a row drops
// it, and a line set behind rows is cleared along with them. The last test leaves the hosts aside
// and compares grabbed pictures of a real window's list.
constexpr ListControl kList = kHotTopicsList;

// What a person sees of the line: it is painted only while the list has no rows.
struct Seen {
    Text line;
    int rows;
    bool operator==(const Seen&) const = default;
};
// GoogleTest finds this by argument type and uses it in failure messages. The line is held in GBK,
// so it is converted to stay readable there.
void PrintTo(const Seen& seen, std::ostream* out) {
    *out << "line \"" << GbkToUtf8(seen.line) << "\", " << seen.rows << " rows";
}

struct PlaceholderCase {
    // Becomes part of the test's name, so it must be unique and use only letters, digits and
    // underscores.
    const char* name;
    // Takes the interface, not a concrete host, so one function can drive both.
    std::function<void(UiHost&)> steps;
    Seen expected;
};
void PrintTo(const PlaceholderCase& c, std::ostream* out) {
    *out << c.name;
}

const Text kNote = Utf8ToGbk("加载失败：无法连接到服务器，双击“刷新”重试");

Seen SeenIn(QtUiHost& host) {
    ReportList* list = host.Window().List(kList);
    const int rows = list->topLevelItemCount();
    // The stored text counts only while there are no rows, the condition under which it can be
    // seen.
    return {rows == 0 ? ToText(list->Placeholder()) : Text(), rows};
}

Seen SeenIn(testing::InMemoryUiHost& host) {
    const int rows = host.ListRowCount(kList);
    // A list that was never given a line has no entry in the map, which reads as an empty line.
    const auto it = host.placeholders.find(kList);
    return {rows == 0 && it != host.placeholders.end() ? it->second : Text(), rows};
}

class PlaceholderTest : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderTest, BothHostsShowTheSameLine) {
    QtUiHost qtHost;
    testing::InMemoryUiHost memoryHost;
    GetParam().steps(qtHost);
    GetParam().steps(memoryHost);
    EXPECT_EQ(SeenIn(qtHost), GetParam().expected);
    EXPECT_EQ(SeenIn(memoryHost), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, PlaceholderTest,
    ::testing::Values(PlaceholderCase{"ShownOnAnEmptyList",
                                      [](UiHost& ui) { ui.ListSetPlaceholder(kList, kNote); },
                                      {kNote, 0}},
                      PlaceholderCase{"GoneWhenARowArrives",
                                      [](UiHost& ui) {
                                          ui.ListSetPlaceholder(kList, kNote);
                                          ui.ListAppendRow(kList);
                                      },
                                      {"", 1}},
                      PlaceholderCase{"GoneWhenAStepOfRowsArrives",
                                      [](UiHost& ui) {
                                          ui.ListSetPlaceholder(kList, kNote);
                                          // Two rows in one call, with no callback to ask whether
                                          // they are still wanted.
                                          ui.ListAppendRows(kList, {{"1"}, {"2"}}, nullptr);
                                      },
                                      {"", 2}},
                      PlaceholderCase{"KeptWhenAStepBringsNoRowsOrIsNotWanted",
                                      [](UiHost& ui) {
                                          ui.ListSetPlaceholder(kList, kNote);
                                          // Two ways of adding nothing: an empty batch, then a
                                          // batch whose callback answers false. Neither leaves a
                                          // row, so the line must stay.
                                          ui.ListAppendRows(kList, {}, nullptr);
                                          ui.ListAppendRows(kList, {{"1"}}, [] { return false; });
                                      },
                                      {kNote, 0}},
                      PlaceholderCase{"NotBackWhenTheRowsAreDeleted",
                                      [](UiHost& ui) {
                                          ui.ListSetPlaceholder(kList, kNote);
                                          ui.ListAppendRow(kList);
                                          // The row already dropped the text, so deleting it
                                          // leaves an empty list with no line.
                                          ui.ListDeleteAllRows(kList);
                                      },
                                      {"", 0}},
                      PlaceholderCase{"HiddenBehindRowsAndGoneWithThem",
                                      [](UiHost& ui) {
                                          // The reverse order: the line is set while a row hides
                                          // it, and deleting the rows must clear it instead of
                                          // revealing it.
                                          ui.ListAppendRow(kList);
                                          ui.ListSetPlaceholder(kList, kNote);
                                          ui.ListDeleteAllRows(kList);
                                      },
                                      {"", 0}},
                      PlaceholderCase{"EmptyTextShowsNothing",
                                      [](UiHost& ui) {
                                          // Set first, so that the empty text has something to
                                          // clear.
                                          ui.ListSetPlaceholder(kList, kNote);
                                          ui.ListSetPlaceholder(kList, "");
                                      },
                                      {"", 0}},
                      PlaceholderCase{"OtherListsKeepTheirOwn",
                                      [](UiHost& ui) { ui.ListSetPlaceholder(kVideoList, kNote); },
                                      {"", 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The list's picture as drawn now.
QImage Picture(QTreeWidget* list) {
    // Grabs the viewport alone, which leaves the header and the frame out of the comparison.
    return list->viewport()->grab().toImage();
}

TEST(ReportListPainting, TheLineIsPaintedInsideTheEmptyListOnly) {
    MainWindow window;
    window.show();
    // Waits until the window is on screen, so that the geometry and the first picture come from a
    // shown window.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ReportList* list = window.List(kVideoList);
    // Taken before the line is set: the picture has to change afterwards, while the list's place
    // has to stay the same.
    const QRect place = list->geometry();
    const QImage empty = Picture(list);

    list->SetPlaceholder(QString::fromUtf8("加载失败：无法连接到服务器，双击“刷新”重试"));
    const QImage withLine = Picture(list);
    EXPECT_NE(withLine, empty);
    EXPECT_EQ(list->geometry(), place);

    // The tree widget takes ownership of the item.
    list->addTopLevelItem(new QTreeWidgetItem);
    const QImage withRow = Picture(list);
    // The text is cleared behind the row: if any of it had been painted with the row there, the
    // two pictures would differ.
    list->SetPlaceholder(QString());
    EXPECT_EQ(Picture(list), withRow) << "the line shows through the rows";
}

}  // namespace
}  // namespace trelvano
