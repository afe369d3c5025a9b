// MainWindow as laid out: places, captions, list columns, the tab bar and the help text.
#include "app/window/main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QHeaderView>
#include <QHoverEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>
#include <vector>

#include "app/player/media_player_widget.h"
#include "app/window/double_click_button.h"
#include "app/window/form_names.h"
#include "app/window/help_text.h"
#include "features/ui/ui_host.h"
#include "features/ui/window_roles.h"

namespace trelvano {
namespace {

// Shows a real MainWindow for each test and compares what Qt reports about it with literal tables
// of rectangles, captions, column titles and widths. The fixture shows the window first, since
// geometry is settled by the layout once a window is on screen. Tests that look inside a tab page
// raise that page before they measure. The expected values are written out here rather than read
// from the window's own constants, so a deliberate change to the layout or wording has to be made
// in these tables too.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        // A fatal failure in SetUp keeps the test body from running, so no geometry is read from a
        // window that never appeared.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Where a control sits, measured from its parent as the layout gives it: the window, or the
    // tab control for the controls of a tab page.
    QRect PlaceOf(QWidget* control) {
        // isAncestorOf is false for the tab control itself, so it is measured from the window, as
        // are the player and the labels below. The casts give both branches one pointer type,
        // which the conditional operator needs.
        QWidget* origin = window.Pages()->isAncestorOf(control)
                              ? static_cast<QWidget*>(window.Pages())
                              : static_cast<QWidget*>(&window);
        // mapTo requires the origin to be an ancestor of the control. It adds up the offsets of
        // the widgets between, so the result includes the height of the tab bar and not just the
        // position within the page.
        return QRect(control->mapTo(origin, QPoint(0, 0)), control->size());
    }

    // GoogleTest builds a new fixture for each test, so rows added or pages raised in one test are
    // not seen by the next.
    MainWindow window;
};

TEST_F(MainWindowTest, EveryControlSitsWhereTheLayoutSays) {
    // geometry() leaves out the window frame, so 911 by 718 is the area the controls share.
    EXPECT_EQ(window.geometry(), QRect(50, 50, 911, 718));
    struct Place {
        const char* name;
        QWidget* control;
        // Index of the tab that holds the control, counted from 0. It decides whether a page is
        // raised before measuring.
        int page;  // -1 for controls of the window
        QRect rect;
    };
    const std::vector<Place> places = {
        {form_names::kPages, window.Pages(), -1, {0, 0, 520, 576}},
        {FormName(kVideoList), window.List(kVideoList), 0, {18, 32, 461, 520}},
        {FormName(kHotTopicsList), window.List(kHotTopicsList), 1, {18, 32, 461, 520}},
        {FormName(kRisingTopicsList), window.List(kRisingTopicsList), 2, {18, 32, 461, 520}},
        {FormName(kHotSongsList), window.List(kHotSongsList), 3, {18, 32, 461, 520}},
        {FormName(kCustomList), window.List(kCustomList), 4, {18, 32, 461, 520}},
        {FormName(kShareLinkEdit), window.ShareLinkEdit(), 5, {23, 40, 432, 56}},
        {FormName(WindowButton::BatchAdd),
         window.Button(WindowButton::BatchAdd),
         5,
         {95, 144, 80, 24}},
        {FormName(WindowButton::UserWorks),
         window.Button(WindowButton::UserWorks),
         5,
         {215, 144, 80, 24}},
        {FormName(WindowButton::PlayShareLink),
         window.Button(WindowButton::PlayShareLink),
         5,
         {328, 144, 80, 24}},
        {FormName(kHelpLabel), window.Label(kHelpLabel), 5, {23, 304, 312, 256}},
        {FormName(kUserWorksList), window.List(kUserWorksList), 6, {18, 32, 461, 520}},
        {form_names::kPlayer, window.Player(), -1, {520, 8, 375, 667}},
        {FormName(kLikesLabel), window.Label(kLikesLabel), -1, {40, 585, 120, 16}},
        {FormName(kCommentsLabel), window.Label(kCommentsLabel), -1, {160, 585, 120, 16}},
        {form_names::kPlayModeBox, window.PlayModeBox(), -1, {320, 585, 80, 20}},
        {FormName(WindowButton::ExportWorks),
         window.Button(WindowButton::ExportWorks),
         -1,
         {424, 585, 32, 24}},
        {FormName(WindowButton::Refresh), window.RefreshButton(), -1, {480, 585, 32, 24}},
        {FormName(kMediaUrlEdit), window.MediaUrlEdit(), -1, {9, 616, 400, 32}},
        {FormName(WindowButton::Download),
         window.Button(WindowButton::Download),
         -1,
         {424, 616, 80, 32}},
        {FormName(kNowPlayingLabel), window.Label(kNowPlayingLabel), -1, {24, 656, 456, 16}},
        {FormName(kAuthorLabel), window.Label(kAuthorLabel), -1, {16, 672, 184, 16}},
    };
    for (const Place& place : places) {
        if (place.page >= 0) {
            // A page that has not been shown may still have layout work pending. Raising it and
            // running the event loop lets that finish before the rectangle is read.
            window.Pages()->setCurrentIndex(place.page);
            QCoreApplication::processEvents();
            // indexOf knows the page widgets alone and gives -1 for others, so this also demands
            // that the control be a direct child of its page. An extra container in between would
            // fail here even if the rectangle stayed the same.
            EXPECT_EQ(window.Pages()->indexOf(place.control->parentWidget()), place.page)
                << place.name;
        }
        EXPECT_EQ(PlaceOf(place.control), place.rect) << place.name;
    }
}

TEST_F(MainWindowTest, CaptionsAreTheProgramsOwn) {
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("TrelvanoV2.5  双击视频即可播放"));
    const QStringList tabs = {"抖音视频榜", "抖音热点榜",   "抖音上升榜", "抖音热歌榜",
                              "自定义榜单", "分享视频解析", "用户视频"};
    // Stops at a wrong count, since the loop below runs over the expected names and would not
    // notice an extra tab.
    ASSERT_EQ(window.Pages()->count(), tabs.size());
    for (int page = 0; page < tabs.size(); ++page) {
        EXPECT_EQ(window.Pages()->tabText(page), tabs.at(page));
    }
    EXPECT_EQ(window.Button(WindowButton::Download)->text(), QString::fromUtf8("去下载"));
    EXPECT_EQ(window.Button(WindowButton::PlayShareLink)->text(), QString::fromUtf8("单个播放"));
    EXPECT_EQ(window.Button(WindowButton::BatchAdd)->text(), QString::fromUtf8("批量添加"));
    EXPECT_EQ(window.Button(WindowButton::UserWorks)->text(), QString::fromUtf8("用户全部作品"));
    EXPECT_EQ(window.Button(WindowButton::ExportWorks)->text(), QString::fromUtf8("保存"));
    EXPECT_EQ(window.RefreshButton()->text(), QString::fromUtf8("刷新"));
    // The title is empty until something plays, whereas the three labels after it start with their
    // prefix already in place.
    EXPECT_EQ(window.Label(kNowPlayingLabel)->text(), QString());
    EXPECT_EQ(window.Label(kLikesLabel)->text(), QString::fromUtf8("点赞数："));
    EXPECT_EQ(window.Label(kCommentsLabel)->text(), QString::fromUtf8("评论数："));
    EXPECT_EQ(window.Label(kAuthorLabel)->text(), QString::fromUtf8("作者："));
    EXPECT_EQ(window.MediaUrlEdit()->text(), QString());
    EXPECT_EQ(window.ShareLinkEdit()->toPlainText(), QString());
    // The order of the entries matters as well as their wording: each text is checked at its own
    // index.
    ASSERT_EQ(window.PlayModeBox()->count(), 3);
    EXPECT_EQ(window.PlayModeBox()->itemText(0), QString::fromUtf8("顺序播放"));
    EXPECT_EQ(window.PlayModeBox()->itemText(1), QString::fromUtf8("随机播放"));
    EXPECT_EQ(window.PlayModeBox()->itemText(2), QString::fromUtf8("单个循环"));
}

TEST_F(MainWindowTest, ListsHaveTheirColumnsAndZeroWidthColumnsStayHidden) {
    struct Column {
        const char* title;
        // Width in pixels; 0 marks a column that holds data for the program but is not shown to
        // the user.
        int width;
    };
    struct ListColumns {
        ListControl list;
        std::vector<Column> columns;
    };
    const std::vector<ListColumns> lists = {
        {ListControl::Video,
         {{"排名", 60},
          {"视频标题", 280},
          {"视频指数", 100},
          {"link", 0},
          {"作者", 0},
          {"变化", 50}}},
        {ListControl::HotTopics,
         {{"排名", 60},
          {"热点标题", 280},
          {"热度指数", 100},
          {"link", 0},
          {"相关视频", 50},
          {"变化", 50}}},
        {ListControl::RisingTopics,
         {{"排名", 60},
          {"热点标题", 280},
          {"热度指数", 100},
          {"link", 0},
          {"相关视频", 50},
          {"变化", 50}}},
        {ListControl::HotSongs,
         {{"歌曲名字", 200},
          {"歌曲作者", 100},
          {"歌曲时长", 80},
          {"热度", 70},
          {"link", 0},
          {"变化", 50}}},
        {ListControl::Custom, {{"序号", 60}, {"视频标题", 280}, {"link", 0}}},
        {ListControl::UserWorks,
         {{"序号", 60},
          {"视频标题", 280},
          {"link", 0},
          {"评论数", 50},
          {"点赞量", 50},
          {"转发量", 50},
          {"时长", 0}}},
    };
    for (const ListColumns& expected : lists) {
        QTreeWidget* list = window.List(expected.list);
        // Works because each list is a direct child of its page; setCurrentWidget needs the page
        // itself, not a widget inside it.
        window.Pages()->setCurrentWidget(list->parentWidget());
        QCoreApplication::processEvents();
        // Must be fatal: the loop below runs to the list's own column count, and at() would throw
        // on a column the table lacks.
        ASSERT_EQ(list->columnCount(), static_cast<int>(expected.columns.size()));
        EXPECT_FALSE(list->rootIsDecorated());
        auto* row = new QTreeWidgetItem;
        // The list takes ownership of the row here, so the test never deletes it; clear() at the
        // end of the pass does.
        list->addTopLevelItem(row);
        for (int column = 0; column < list->columnCount(); ++column) {
            const Column& c = expected.columns.at(column);
            EXPECT_EQ(list->headerItem()->text(column), QString::fromUtf8(c.title));
            // sectionSize is 0 for a section hidden outright as well as for one set to no width,
            // so either way of hiding a column passes.
            EXPECT_EQ(list->header()->sectionSize(column), c.width) << c.title;
            // A hidden column keeps its text, and none of it shows.
            row->setText(column, QStringLiteral("cell"));
            EXPECT_EQ(row->text(column), QStringLiteral("cell"));
            if (c.width == 0) {
                EXPECT_EQ(list->visualRect(list->indexFromItem(row, column)).width(), 0) << c.title;
            }
        }
        list->clear();
    }
}

// The features address cells through the column names; they must name the window's columns.
TEST_F(MainWindowTest, ColumnNamesOfTheFeaturesMatchTheWindowsColumns) {
    // Column positions come from the features' constants and captions from the literal here. The
    // two agree only if each constant points at the right header: for the video list, Link has to
    // be 3, the fourth column.
    struct Case {
        ListControl list;
        int count;
        int link;
        int title;
        const char* titleCaption;
    };
    const Case cases[] = {
        {kVideoList, VideoColumn::Count, VideoColumn::Link, VideoColumn::Title, "视频标题"},
        {kHotTopicsList, TopicColumn::Count, TopicColumn::Link, TopicColumn::Title, "热点标题"},
        {kRisingTopicsList, TopicColumn::Count, TopicColumn::Link, TopicColumn::Title, "热点标题"},
        {kHotSongsList, SongColumn::Count, SongColumn::Link, SongColumn::Name, "歌曲名字"},
        {kCustomList, CustomColumn::Count, CustomColumn::Link, CustomColumn::Title, "视频标题"},
        {kUserWorksList, WorksColumn::Count, WorksColumn::Link, WorksColumn::Title, "视频标题"},
    };
    for (const Case& c : cases) {
        QTreeWidget* list = window.List(c.list);
        EXPECT_EQ(list->columnCount(), c.count) << c.titleCaption;
        EXPECT_EQ(list->headerItem()->text(c.link), QStringLiteral("link"));
        EXPECT_EQ(list->headerItem()->text(c.title), QString::fromUtf8(c.titleCaption));
    }
    // The length columns are checked apart from the table because just the song and user works
    // lists are tested for one, at positions 2 and 6.
    EXPECT_EQ(window.List(kHotSongsList)->headerItem()->text(SongColumn::Length),
              QString::fromUtf8("歌曲时长"));
    EXPECT_EQ(window.List(kUserWorksList)->headerItem()->text(WorksColumn::Length),
              QString::fromUtf8("时长"));
    // TabPage values are used directly as tab indices, so inserting or moving a tab means changing
    // them: these two captions sit at 4 and 6.
    EXPECT_EQ(window.Pages()->tabText(TabPage::CustomList), QString::fromUtf8("自定义榜单"));
    EXPECT_EQ(window.Pages()->tabText(TabPage::UserWorks), QString::fromUtf8("用户视频"));
}

TEST_F(MainWindowTest, AllSevenTabCaptionsShowAtOnceWithinTheTabControl) {
    QTabBar* bar = window.Pages()->tabBar();
    const int last = bar->count() - 1;
    // QRect's right edge is the last pixel inside it, hence the minus one: in a tab control 520
    // wide, the last tab may reach x = 519.
    EXPECT_LE(bar->mapTo(window.Pages(), bar->tabRect(last).topRight()).x(),
              window.Pages()->width() - 1);
    // The bar's preferred width has to fit too; otherwise the tabs could be inside merely because
    // they had been squeezed.
    EXPECT_LE(bar->sizeHint().width(), window.Pages()->width());
    for (int tab = 0; tab <= last; ++tab) {
        // Each caption has room for its whole text.
        EXPECT_GE(bar->tabRect(tab).width(),
                  bar->fontMetrics().horizontalAdvance(bar->tabText(tab)))
            << tab;
    }
    // QTabBar keeps its scroll arrows as child tool buttons and shows them when the tabs do not
    // fit.
    for (QToolButton* scroll : bar->findChildren<QToolButton*>()) {
        EXPECT_FALSE(scroll->isVisible());
    }
}

TEST_F(MainWindowTest, HelpTextIsTheProgramsOwnAndFitsItsLabel) {
    const char* lines[] = {
        "操作方法：",
        "1、复制分享链接到上边输入框，点击单个播放即可播放分享的视频",
        "2、支持批量添加到自定义榜单，多个分享链接用换行符分开，点击批量添加（添加到自定义榜单）",
        "2、分享链接格式为https://v.douyin.com/******/，短链接不然会提示错误",
        "3、音乐跟视频支持顺序播放/随机播放/单个循环，默认顺序播放",
        "4、复制作者首页地址，可查看该作者全部作品以及相应数据",
        "5、支持单个视频全屏播放，播放时选择视频部分可全屏播放或右键缩放里面找全屏播放",
    };
    std::string expected;
    for (const char* line : lines) {
        // Puts a blank line between entries and nothing before the first.
        expected += expected.empty() ? "" : "\r\n\r\n";
        expected += line;
    }
    expected += "\r\n\r\n\r\n\r\n\r\n";
    // Compares bytes, so the CR LF pairs and the five line ends at the tail count as much as the
    // words.
    EXPECT_EQ(std::string(kHelpText), expected);

    const QStringList shown = window.Label(kHelpLabel)->text().split(u'\n');
    // Seven lines with six blanks between them make 13 pieces, at indices 0 to 12. The trailing
    // line ends may add more, so this is a lower bound that keeps at() in range.
    ASSERT_GE(shown.size(), 13);
    for (int line = 0; line < 7; ++line) {
        // Entry n stands at index 2n, so the last is at 12. Equality also means that no carriage
        // return is left in the label's text.
        EXPECT_EQ(shown.at(line * 2), QString::fromUtf8(lines[line]));
        // What follows the last entry is not checked, as index 13 need not exist.
        if (line < 6) {
            EXPECT_TRUE(shown.at(line * 2 + 1).isEmpty());
        }
    }
    // The trailing line ends are blank, so only the text above them has to fit.
    QLabel visiblePart(window.Label(kHelpLabel)->text().trimmed());
    // The copy needs the label's font and word wrap to measure alike; without wrapping, a long
    // entry would count as one line and the height would come out too small.
    visiblePart.setFont(window.Label(kHelpLabel)->font());
    visiblePart.setWordWrap(true);
    EXPECT_LE(visiblePart.heightForWidth(window.Label(kHelpLabel)->width()),
              window.Label(kHelpLabel)->height());
}

}  // namespace
}  // namespace trelvano
