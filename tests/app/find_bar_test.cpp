// The find bar in the real window: Ctrl+F on each list, matches in order with wrap-around, the
// count, Esc, committed input-method text, rows that change under an open bar, hostile cells.
#include "app/window/find_bar.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/host/qt_ui_host.h"
#include "app/input/gesture_handlers.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"
#include "text/charset.h"

namespace trelvano {
namespace {

struct ListCase {
    ListControl list;
    int page;
    int titleColumn;
    int linkColumn;  // hidden
};

constexpr ListCase kListCases[] = {
    {kVideoList, TabPage::Videos, VideoColumn::Title, VideoColumn::Link},
    {kHotTopicsList, TabPage::HotTopics, TopicColumn::Title, TopicColumn::Link},
    {kRisingTopicsList, TabPage::RisingTopics, TopicColumn::Title, TopicColumn::Link},
    {kHotSongsList, TabPage::HotSongs, SongColumn::Name, SongColumn::Link},
    {kCustomList, TabPage::CustomList, CustomColumn::Title, CustomColumn::Link},
    {kUserWorksList, TabPage::UserWorks, WorksColumn::Title, WorksColumn::Link},
};

class FindBarTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ConnectGestures(window, GestureHandlers{});
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Rows with these titles (UTF-8), each with a hidden link that holds "alpha".
    void Fill(const ListCase& c, std::initializer_list<const char*> titles) {
        for (const char* title : titles) {
            const int row = host.ListAppendRow(c.list);
            host.ListSetCell(c.list, row, c.titleColumn, Utf8ToGbk(title));
            host.ListSetCell(c.list, row, c.linkColumn,
                             "https://alpha.test/" + std::to_string(row));
        }
    }
    FindBar* OpenBar(const ListCase& c) {
        window.Pages()->setCurrentIndex(c.page);
        QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
        return window.FindBarOf(c.list);
    }
    int Current(ListControl list) {
        QTreeWidget* widget = window.List(list);
        return widget->indexOfTopLevelItem(widget->currentItem());
    }
    // Where the row is now and what the bar counts.
    std::pair<int, QString> At(const ListCase& c) {
        return {Current(c.list), window.FindBarOf(c.list)->Count()};
    }
    static std::pair<int, QString> Is(int row, const char* count) {
        return {row, QString::fromUtf8(count)};
    }

    QtUiHost host;
    MainWindow& window = host.Window();
};

TEST_F(FindBarTest, CtrlFOnEachListFindsTheShownTextsInOrderAndWrapsAround) {
    for (const ListCase& c : kListCases) {
        SCOPED_TRACE(c.page);
        Fill(c, {"Alpha 猫", "beta", "ALPHA dog", "gamma", "alphabet"});
        QTreeWidget* list = window.List(c.list);
        window.Pages()->setCurrentIndex(c.page);
        const QRect whole = list->geometry();
        FindBar* bar = OpenBar(c);
        ASSERT_TRUE(bar->isVisible());
        EXPECT_TRUE(bar->Query()->hasFocus());
        // Under the list, which gives up the bar's height rather than being covered.
        EXPECT_EQ(list->geometry().bottom() + 1, bar->geometry().top());
        EXPECT_EQ(bar->geometry().bottom(), whole.bottom());

        QTest::keyClicks(bar->Query(), QStringLiteral("alpha"));
        // The hidden links all hold "alpha"; only the titles a person sees count.
        EXPECT_EQ(At(c), Is(0, "1 / 3"));
        QTest::keyClick(bar->Query(), Qt::Key_Return);
        EXPECT_EQ(At(c), Is(2, "2 / 3"));
        QTest::keyClick(bar->Query(), Qt::Key_F3);
        EXPECT_EQ(At(c), Is(4, "3 / 3"));
        QTest::keyClick(bar->Query(), Qt::Key_F3);
        EXPECT_EQ(At(c), Is(0, "1 / 3"));
        QTest::keyClick(bar->Query(), Qt::Key_F3, Qt::ShiftModifier);
        EXPECT_EQ(At(c), Is(4, "3 / 3"));
        // Typing on keeps a row that still holds the text.
        QTest::keyClick(bar->Query(), Qt::Key_B);
        EXPECT_EQ(At(c), Is(4, "1 / 1"));
        QTest::keyClicks(bar->Query(), QStringLiteral("x"));
        EXPECT_EQ(At(c), Is(4, "0 / 0"));

        QTest::keyClick(bar->Query(), Qt::Key_Escape);
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(list->geometry(), whole);
        EXPECT_TRUE(list->hasFocus());
        // Finding selects; it never hides or removes a row.
        EXPECT_EQ(list->topLevelItemCount(), 5);
        for (int row = 0; row < 5; ++row) {
            EXPECT_FALSE(list->topLevelItem(row)->isHidden());
        }
        EXPECT_EQ(Current(c.list), 4);
    }
}

TEST_F(FindBarTest, F3GoesOnFromTheListAndFindsRowsAddedWhileTheBarIsOpen) {
    const ListCase& c = kListCases[0];
    Fill(c, {"one cat", "two", "three cat"});
    FindBar* bar = OpenBar(c);
    QTest::keyClicks(bar->Query(), QStringLiteral("CAT"));
    EXPECT_EQ(At(c), Is(0, "1 / 2"));
    window.List(c.list)->setFocus();
    Fill(c, {"four cat"});
    QTest::keyClick(window.List(c.list), Qt::Key_F3);
    EXPECT_EQ(At(c), Is(2, "2 / 3"));
    QTest::keyClick(window.List(c.list), Qt::Key_F3);
    EXPECT_EQ(At(c), Is(3, "3 / 3"));
    // Esc on the list closes its open bar too; Ctrl+F again brings back the text, all selected.
    QTest::keyClick(window.List(c.list), Qt::Key_Escape);
    EXPECT_FALSE(bar->isVisible());
    OpenBar(c);
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->Query()->selectedText(), QStringLiteral("CAT"));
}

TEST_F(FindBarTest, ChineseIsFoundOnceTheInputMethodCommitsIt) {
    const ListCase& c = kListCases[4];
    Fill(c, {"猫咪的日常", "小狗", "大猫 MAO"});
    FindBar* bar = OpenBar(c);
    // A Chinese input method composes in Latin letters; the match waits for the characters.
    QInputMethodEvent composing(QStringLiteral("mao"), {});
    QApplication::sendEvent(bar->Query(), &composing);
    EXPECT_EQ(At(c), Is(-1, ""));
    QInputMethodEvent committed;
    committed.setCommitString(QStringLiteral("猫"));
    QApplication::sendEvent(bar->Query(), &committed);
    EXPECT_EQ(bar->Query()->text(), QStringLiteral("猫"));
    EXPECT_EQ(At(c), Is(0, "1 / 2"));
    QTest::keyClick(bar->Query(), Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(At(c), Is(2, "2 / 2"));
    QTest::keyClicks(bar->Query(), QStringLiteral(" m"));
    EXPECT_EQ(At(c), Is(2, "1 / 1"));
}

TEST_F(FindBarTest, HostileCellsAreFoundWithoutHarm) {
    const ListCase& c = kListCases[5];
    std::string longTitle;
    for (int at = 0; at < 20000; ++at) {
        longTitle += Utf8ToGbk("猫");
    }
    // Cells as the program writes them (GBK), broken ones included, and as only a widget holds.
    for (const std::string& gbk :
         {std::string("a\x01\x1b[31mred\x7f\r\nb", 14), longTitle + "END",
          std::string("\x81 lone lead \xff\xff"), std::string("\xd7\xd4 x \x80")}) {
        host.ListSetCell(c.list, host.ListAppendRow(c.list), c.titleColumn, gbk);
    }
    QTreeWidget* list = window.List(c.list);
    auto* bidi = new QTreeWidgetItem(list);
    bidi->setText(c.titleColumn, QStringLiteral("\u202Egpj.exe\u2066 \u2069"));
    auto* surrogate = new QTreeWidgetItem(list);
    surrogate->setText(c.titleColumn, QString(QChar(0xD800)) + QStringLiteral("x lone"));

    FindBar* bar = OpenBar(c);
    struct Case {
        QString query;
        std::pair<int, QString> at;
    };
    const Case cases[] = {
        {QStringLiteral("red"), Is(0, "1 / 1")},  {QStringLiteral("猫猫end"), Is(1, "1 / 1")},
        {QStringLiteral("LEAD"), Is(2, "1 / 1")}, {QStringLiteral("GPJ.EXE"), Is(4, "1 / 1")},
        {QString(QChar(0x202E)), Is(4, "1 / 1")}, {QStringLiteral("lone"), Is(5, "2 / 2")},
    };
    for (const Case& each : cases) {
        bar->Query()->setText(each.query);
        EXPECT_EQ(At(c), each.at) << each.query.toStdString();
    }
    QTest::keyClick(bar->Query(), Qt::Key_F3);
    EXPECT_EQ(At(c), Is(2, "1 / 2"));
}

TEST_F(FindBarTest, TheShareLinkPageHasNothingToFind) {
    window.Pages()->setCurrentIndex(TabPage::ShareLinks);
    QTest::keyClick(&window, Qt::Key_F, Qt::ControlModifier);
    for (const ListCase& c : kListCases) {
        EXPECT_FALSE(window.FindBarOf(c.list)->isVisible());
    }
}

}  // namespace
}  // namespace trelvano
