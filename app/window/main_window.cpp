// Building MainWindow: captions, list columns and the fixed geometry of every control.
#include "app/window/main_window.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

#include "app/player/media_player_widget.h"
#include "app/window/compact_tab_style.h"
#include "app/window/double_click_button.h"
#include "app/window/find_bar.h"
#include "app/window/help_text.h"
#include "app/window/offer_line.h"
#include "app/window/report_list.h"
#include "app/window/tab_page_placer.h"
#include "features/ui_host.h"

namespace trelvano {

namespace {

constexpr char kWindowTitle[] = "TrelvanoV2.5  双击视频即可播放";
// The size a native window draws its default caption font at; it keeps the seven tab captions
// within the 520 pixels of 选择夹1.
constexpr int kFontPixelSize = 12;
// The help has more lines than 256 pixels hold at the window's font.
constexpr int kHelpFontPixelSize = 11;

const QRect kListGeometry(18, 32, 461, 520);

QLabel* MakeLabel(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setGeometry(geometry);
    return label;
}

template <typename Button>
Button* MakeButton(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* button = new Button(QString::fromUtf8(caption), parent);
    button->setGeometry(geometry);
    return button;
}

}  // namespace

MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    QFont font = this->font();
    font.setPixelSize(kFontPixelSize);
    setFont(font);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setGeometry(50, 50, 911, 718);

    BuildTabPages();
    播放器1 = new MediaPlayerWidget(this);
    播放器1->setGeometry(520, 8, 375, 667);
    BuildControlsBelowTheTabs();
}

void MainWindow::BuildTabPages() {
    选择夹1 = new QTabWidget(this);
    选择夹1->setGeometry(0, 0, 520, 576);
    auto* tabStyle = new CompactTabStyle;
    tabStyle->setParent(选择夹1);
    选择夹1->tabBar()->setStyle(tabStyle);
    选择夹1->setUsesScrollButtons(false);
    选择夹1->setElideMode(Qt::ElideNone);
    placer_ = new TabPagePlacer(选择夹1);
    TabPagePlacer* placer = placer_;

    auto addPage = [this](const char* caption) {
        auto* page = new QWidget;
        选择夹1->addTab(page, QString::fromUtf8(caption));
        return page;
    };
    // Each list fills its page at the same place.
    auto addListPage = [&](const char* caption, std::initializer_list<ListColumn> columns) {
        QWidget* page = addPage(caption);
        ReportList* list = MakeReportList(page, columns);
        placer->Place(page, list, kListGeometry);
        return list;
    };
    超级列表框6 = addListPage("抖音视频榜", {{"排名", 60},
                                             {"视频标题", 280},
                                             {"视频指数", 100},
                                             {"link", 0},
                                             {"作者", 0},
                                             {"变化", 50}});
    超级列表框4 = addListPage("抖音热点榜", {{"排名", 60},
                                             {"热点标题", 280},
                                             {"热度指数", 100},
                                             {"link", 0},
                                             {"相关视频", 50},
                                             {"变化", 50}});
    超级列表框5 = addListPage("抖音上升榜", {{"排名", 60},
                                             {"热点标题", 280},
                                             {"热度指数", 100},
                                             {"link", 0},
                                             {"相关视频", 50},
                                             {"变化", 50}});
    超级列表框1 = addListPage("抖音热歌榜", {{"歌曲名字", 200},
                                             {"歌曲作者", 100},
                                             {"歌曲时长", 80},
                                             {"热度", 70},
                                             {"link", 0},
                                             {"变化", 50}});
    超级列表框2 = addListPage("自定义榜单", {{"序号", 60}, {"视频标题", 280}, {"link", 0}});
    BuildSharePage(addPage("分享视频解析"), *placer);
    超级列表框3 = addListPage("用户视频", {{"序号", 60},
                                           {"视频标题", 280},
                                           {"link", 0},
                                           {"评论数", 50},
                                           {"点赞量", 50},
                                           {"转发量", 50},
                                           {"时长", 0}});
}

void MainWindow::BuildSharePage(QWidget* sharePage, TabPagePlacer& placer) {
    编辑框2 = new QPlainTextEdit(sharePage);
    placer.Place(sharePage, 编辑框2, QRect(23, 40, 432, 56));
    按钮3 = new QPushButton(QString::fromUtf8("批量添加"), sharePage);
    placer.Place(sharePage, 按钮3, QRect(95, 144, 80, 24));
    按钮4 = new QPushButton(QString::fromUtf8("用户全部作品"), sharePage);
    placer.Place(sharePage, 按钮4, QRect(215, 144, 80, 24));
    按钮2 = new QPushButton(QString::fromUtf8("单个播放"), sharePage);
    placer.Place(sharePage, 按钮2, QRect(328, 144, 80, 24));
    // A label shows the help as lines; the text keeps its Windows line ends for whoever reads it.
    标签4 = new QLabel(
        QString::fromUtf8(kHelpText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
        sharePage);
    QFont helpFont = font();
    helpFont.setPixelSize(kHelpFontPixelSize);
    标签4->setFont(helpFont);
    标签4->setWordWrap(true);
    标签4->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placer.Place(sharePage, 标签4, QRect(23, 304, 312, 256));
}

void MainWindow::BuildControlsBelowTheTabs() {
    标签2 = MakeLabel(this, "点赞数：", QRect(40, 585, 120, 16));
    标签3 = MakeLabel(this, "评论数：", QRect(160, 585, 120, 16));
    组合框1 = new QComboBox(this);
    组合框1->addItems({QString::fromUtf8("顺序播放"), QString::fromUtf8("随机播放"),
                       QString::fromUtf8("单个循环")});
    组合框1->setGeometry(320, 585, 80, 20);
    按钮5 = MakeButton<QPushButton>(this, "保存", QRect(424, 585, 32, 24));
    按钮6 = MakeButton<DoubleClickButton>(this, "刷新", QRect(480, 585, 32, 24));
    编辑框1 = new QLineEdit(this);
    编辑框1->setGeometry(9, 616, 400, 32);
    按钮1 = MakeButton<QPushButton>(this, "去下载", QRect(424, 616, 80, 32));
    标签1 = MakeLabel(this, "", QRect(24, 656, 456, 16));
    标签5 = MakeLabel(this, "作者：", QRect(16, 672, 184, 16));
    offerLine_ = new OfferLine(this);
    offerLine_->setGeometry(9, 690, 886, 26);
}

ReportList* MainWindow::List(ListControl list) const {
    switch (list) {
        case ListControl::超级列表框1:
            return 超级列表框1;
        case ListControl::超级列表框2:
            return 超级列表框2;
        case ListControl::超级列表框3:
            return 超级列表框3;
        case ListControl::超级列表框4:
            return 超级列表框4;
        case ListControl::超级列表框5:
            return 超级列表框5;
        case ListControl::超级列表框6:
            return 超级列表框6;
    }
    return nullptr;
}

FindBar* MainWindow::FindBarOf(ListControl list) {
    ReportList* shown = List(list);
    auto* bar = shown->parentWidget()->findChild<FindBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr) {
        bar = new FindBar;
        bar->hide();
        placer_->Place(shown->parentWidget(), bar, QRect());
    }
    return bar;
}

void MainWindow::ShowFindBar(ListControl list, bool shown) {
    FindBar* bar = FindBarOf(list);
    QRect listPlace = kListGeometry;
    if (shown) {
        const int height = bar->sizeHint().height();
        listPlace.setHeight(kListGeometry.height() - height);
        placer_->MoveTo(bar, QRect(kListGeometry.left(), listPlace.bottom() + 1,
                                   kListGeometry.width(), height));
    }
    placer_->MoveTo(List(list), listPlace);
    bar->setVisible(shown);
}

QLabel* MainWindow::Label(LabelControl label) const {
    switch (label) {
        case LabelControl::标签1:
            return 标签1;
        case LabelControl::标签2:
            return 标签2;
        case LabelControl::标签3:
            return 标签3;
        case LabelControl::标签4:
            return 标签4;
        case LabelControl::标签5:
            return 标签5;
    }
    return nullptr;
}

QWidget* MainWindow::Edit(EditControl edit) const {
    switch (edit) {
        case EditControl::编辑框1:
            return 编辑框1;
        case EditControl::编辑框2:
            return 编辑框2;
    }
    return nullptr;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
}

}  // namespace trelvano
