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
#include "app/window/help_text.h"
#include "features/ui_host.h"
#include "features/window_roles.h"

namespace trelvano {
namespace {

class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Where a control sits, measured from its parent as the layout gives it: the window, or the
    // tab control for the controls of a tab page.
    QRect PlaceOf(QWidget* control) {
        QWidget* origin = window.选择夹1->isAncestorOf(control)
                              ? static_cast<QWidget*>(window.选择夹1)
                              : static_cast<QWidget*>(&window);
        return QRect(control->mapTo(origin, QPoint(0, 0)), control->size());
    }

    MainWindow window;
};

TEST_F(MainWindowTest, EveryControlSitsWhereTheLayoutSays) {
    EXPECT_EQ(window.geometry(), QRect(50, 50, 911, 718));
    struct Place {
        const char* name;
        QWidget* control;
        int page;  // -1 for controls of the window
        QRect rect;
    };
    const std::vector<Place> places = {
        {"选择夹1", window.选择夹1, -1, {0, 0, 520, 576}},
        {"超级列表框6", window.超级列表框6, 0, {18, 32, 461, 520}},
        {"超级列表框4", window.超级列表框4, 1, {18, 32, 461, 520}},
        {"超级列表框5", window.超级列表框5, 2, {18, 32, 461, 520}},
        {"超级列表框1", window.超级列表框1, 3, {18, 32, 461, 520}},
        {"超级列表框2", window.超级列表框2, 4, {18, 32, 461, 520}},
        {"编辑框2", window.编辑框2, 5, {23, 40, 432, 56}},
        {"按钮3", window.按钮3, 5, {95, 144, 80, 24}},
        {"按钮4", window.按钮4, 5, {215, 144, 80, 24}},
        {"按钮2", window.按钮2, 5, {328, 144, 80, 24}},
        {"标签4", window.标签4, 5, {23, 304, 312, 256}},
        {"超级列表框3", window.超级列表框3, 6, {18, 32, 461, 520}},
        {"播放器1", window.播放器1, -1, {520, 8, 375, 667}},
        {"标签2", window.标签2, -1, {40, 585, 120, 16}},
        {"标签3", window.标签3, -1, {160, 585, 120, 16}},
        {"组合框1", window.组合框1, -1, {320, 585, 80, 20}},
        {"按钮5", window.按钮5, -1, {424, 585, 32, 24}},
        {"按钮6", window.按钮6, -1, {480, 585, 32, 24}},
        {"编辑框1", window.编辑框1, -1, {9, 616, 400, 32}},
        {"按钮1", window.按钮1, -1, {424, 616, 80, 32}},
        {"标签1", window.标签1, -1, {24, 656, 456, 16}},
        {"标签5", window.标签5, -1, {16, 672, 184, 16}},
    };
    for (const Place& place : places) {
        if (place.page >= 0) {
            window.选择夹1->setCurrentIndex(place.page);
            QCoreApplication::processEvents();
            EXPECT_EQ(window.选择夹1->indexOf(place.control->parentWidget()), place.page)
                << place.name;
        }
        EXPECT_EQ(PlaceOf(place.control), place.rect) << place.name;
    }
}

TEST_F(MainWindowTest, CaptionsAreTheProgramsOwn) {
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("TrelvanoV2.5  双击视频即可播放"));
    const QStringList tabs = {"抖音视频榜", "抖音热点榜",   "抖音上升榜", "抖音热歌榜",
                              "自定义榜单", "分享视频解析", "用户视频"};
    ASSERT_EQ(window.选择夹1->count(), tabs.size());
    for (int page = 0; page < tabs.size(); ++page) {
        EXPECT_EQ(window.选择夹1->tabText(page), tabs.at(page));
    }
    EXPECT_EQ(window.按钮1->text(), QString::fromUtf8("去下载"));
    EXPECT_EQ(window.按钮2->text(), QString::fromUtf8("单个播放"));
    EXPECT_EQ(window.按钮3->text(), QString::fromUtf8("批量添加"));
    EXPECT_EQ(window.按钮4->text(), QString::fromUtf8("用户全部作品"));
    EXPECT_EQ(window.按钮5->text(), QString::fromUtf8("保存"));
    EXPECT_EQ(window.按钮6->text(), QString::fromUtf8("刷新"));
    EXPECT_EQ(window.标签1->text(), QString());
    EXPECT_EQ(window.标签2->text(), QString::fromUtf8("点赞数："));
    EXPECT_EQ(window.标签3->text(), QString::fromUtf8("评论数："));
    EXPECT_EQ(window.标签5->text(), QString::fromUtf8("作者："));
    EXPECT_EQ(window.编辑框1->text(), QString());
    EXPECT_EQ(window.编辑框2->toPlainText(), QString());
    ASSERT_EQ(window.组合框1->count(), 3);
    EXPECT_EQ(window.组合框1->itemText(0), QString::fromUtf8("顺序播放"));
    EXPECT_EQ(window.组合框1->itemText(1), QString::fromUtf8("随机播放"));
    EXPECT_EQ(window.组合框1->itemText(2), QString::fromUtf8("单个循环"));
}

TEST_F(MainWindowTest, ListsHaveTheirColumnsAndZeroWidthColumnsStayHidden) {
    struct Column {
        const char* title;
        int width;
    };
    struct ListColumns {
        ListControl list;
        std::vector<Column> columns;
    };
    const std::vector<ListColumns> lists = {
        {ListControl::超级列表框6,
         {{"排名", 60},
          {"视频标题", 280},
          {"视频指数", 100},
          {"link", 0},
          {"作者", 0},
          {"变化", 50}}},
        {ListControl::超级列表框4,
         {{"排名", 60},
          {"热点标题", 280},
          {"热度指数", 100},
          {"link", 0},
          {"相关视频", 50},
          {"变化", 50}}},
        {ListControl::超级列表框5,
         {{"排名", 60},
          {"热点标题", 280},
          {"热度指数", 100},
          {"link", 0},
          {"相关视频", 50},
          {"变化", 50}}},
        {ListControl::超级列表框1,
         {{"歌曲名字", 200},
          {"歌曲作者", 100},
          {"歌曲时长", 80},
          {"热度", 70},
          {"link", 0},
          {"变化", 50}}},
        {ListControl::超级列表框2, {{"序号", 60}, {"视频标题", 280}, {"link", 0}}},
        {ListControl::超级列表框3,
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
        window.选择夹1->setCurrentWidget(list->parentWidget());
        QCoreApplication::processEvents();
        ASSERT_EQ(list->columnCount(), static_cast<int>(expected.columns.size()));
        EXPECT_FALSE(list->rootIsDecorated());
        auto* row = new QTreeWidgetItem;
        list->addTopLevelItem(row);
        for (int column = 0; column < list->columnCount(); ++column) {
            const Column& c = expected.columns.at(column);
            EXPECT_EQ(list->headerItem()->text(column), QString::fromUtf8(c.title));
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
    EXPECT_EQ(window.List(kHotSongsList)->headerItem()->text(SongColumn::Length),
              QString::fromUtf8("歌曲时长"));
    EXPECT_EQ(window.List(kUserWorksList)->headerItem()->text(WorksColumn::Length),
              QString::fromUtf8("时长"));
    EXPECT_EQ(window.选择夹1->tabText(TabPage::CustomList), QString::fromUtf8("自定义榜单"));
    EXPECT_EQ(window.选择夹1->tabText(TabPage::UserWorks), QString::fromUtf8("用户视频"));
}

TEST_F(MainWindowTest, AllSevenTabCaptionsShowAtOnceWithinTheTabControl) {
    QTabBar* bar = window.选择夹1->tabBar();
    const int last = bar->count() - 1;
    EXPECT_LE(bar->mapTo(window.选择夹1, bar->tabRect(last).topRight()).x(),
              window.选择夹1->width() - 1);
    EXPECT_LE(bar->sizeHint().width(), window.选择夹1->width());
    for (int tab = 0; tab <= last; ++tab) {
        // Each caption has room for its whole text.
        EXPECT_GE(bar->tabRect(tab).width(),
                  bar->fontMetrics().horizontalAdvance(bar->tabText(tab)))
            << tab;
    }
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
        expected += expected.empty() ? "" : "\r\n\r\n";
        expected += line;
    }
    expected += "\r\n\r\n\r\n\r\n\r\n";
    EXPECT_EQ(std::string(kHelpText), expected);

    const QStringList shown = window.标签4->text().split(u'\n');
    ASSERT_GE(shown.size(), 13);
    for (int line = 0; line < 7; ++line) {
        EXPECT_EQ(shown.at(line * 2), QString::fromUtf8(lines[line]));
        if (line < 6) {
            EXPECT_TRUE(shown.at(line * 2 + 1).isEmpty());
        }
    }
    // The trailing line ends are blank, so only the text above them has to fit.
    QLabel visiblePart(window.标签4->text().trimmed());
    visiblePart.setFont(window.标签4->font());
    visiblePart.setWordWrap(true);
    EXPECT_LE(visiblePart.heightForWidth(window.标签4->width()), window.标签4->height());
}

}  // namespace
}  // namespace trelvano
