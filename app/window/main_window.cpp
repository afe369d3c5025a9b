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
#include "app/window/form_names.h"
#include "app/window/help_text.h"
#include "app/window/offer_line.h"
#include "app/window/report_list.h"
#include "app/window/tab_page_placer.h"
#include "features/ui/window_roles.h"

namespace trelvano {

namespace {

// Builds the main window once, in its constructor, and afterwards only moves lists and find bars.
// Controls on the tab pages go through the TabPagePlacer, which measures from the tab control's
// corner; the others are direct children with window coordinates. Each list, label and button is
// kept in an array slot given by its role, and that slot is what the accessors and the naming step
// read. Find bars are the exception: they are made on demand and found again through their page.
constexpr char kWindowTitle[] = "TrelvanoV2.5  双击视频即可播放";
// The size a native window draws its default caption font at; it keeps the seven tab captions
// within the 520 pixels of the tab control.
constexpr int kFontPixelSize = 12;
// The help has more lines than 256 pixels hold at the window's font.
constexpr int kHelpFontPixelSize = 11;

// Measured from the tab control's corner, not the page's. It covers y 32 to 551, and ShowFindBar
// both divides this place and restores it.
const QRect kListGeometry(18, 32, 461, 520);

QLabel* MakeLabel(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* label = new QLabel(QString::fromUtf8(caption), parent);
    label->setGeometry(geometry);
    return label;
}

// The button type is a parameter so that the refresh button can be a DoubleClickButton; a type
// used here needs a constructor taking a text and a parent.
template <typename Button>
Button* MakeButton(QWidget* parent, const char* caption, const QRect& geometry) {
    auto* button = new Button(QString::fromUtf8(caption), parent);
    button->setGeometry(geometry);
    return button;
}

}  // namespace

// The order matters: the font is set before the help label copies it, and NameControls comes last
// because it dereferences every control the earlier steps create.
MainWindow::MainWindow(QWidget* parent) : QWidget(parent) {
    QFont font = this->font();
    font.setPixelSize(kFontPixelSize);
    setFont(font);
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setGeometry(50, 50, 911, 718);

    BuildTabPages();
    player_ = new MediaPlayerWidget(this);
    player_->setGeometry(520, 8, 375, 667);
    BuildControlsBelowTheTabs();
    NameControls();
}

// Needs every array slot filled; a role that no builder has assigned would still be a null pointer
// here.
void MainWindow::NameControls() {
    for (ListControl list : kAllLists) {
        List(list)->setObjectName(QString::fromUtf8(FormName(list)));
    }
    // The index is the role's value in both arrays, so labels_ and kLabels must keep the same
    // order. The buttons below follow the same rule.
    for (std::size_t i = 0; i < kLabelCount; ++i) {
        labels_.at(i)->setObjectName(QString::fromUtf8(form_names::kLabels.at(i)));
    }
    mediaUrlEdit_->setObjectName(QString::fromUtf8(FormName(kMediaUrlEdit)));
    shareLinkEdit_->setObjectName(QString::fromUtf8(FormName(kShareLinkEdit)));
    for (std::size_t i = 0; i < kButtonCount; ++i) {
        buttons_.at(i)->setObjectName(QString::fromUtf8(form_names::kButtons.at(i)));
    }
    playModeBox_->setObjectName(QString::fromUtf8(form_names::kPlayModeBox));
    pages_->setObjectName(QString::fromUtf8(form_names::kPages));
    player_->setObjectName(QString::fromUtf8(form_names::kPlayer));
}

void MainWindow::BuildTabPages() {
    pages_ = new QTabWidget(this);
    pages_->setGeometry(0, 0, 520, 576);
    auto* tabStyle = new CompactTabStyle;
    // QWidget::setStyle does not take ownership, so the style is given a parent that deletes it.
    tabStyle->setParent(pages_);
    pages_->tabBar()->setStyle(tabStyle);
    // Without scroll buttons or elision each caption is drawn whole, so the captions have to fit
    // the width of the tab control together.
    pages_->setUsesScrollButtons(false);
    pages_->setElideMode(Qt::ElideNone);
    // Must exist before the first page is filled. It is a child of the tab control and is deleted
    // with it.
    placer_ = new TabPagePlacer(pages_);
    TabPagePlacer* placer = placer_;

    auto addPage = [this](const char* caption) {
        auto* page = new QWidget;
        // The page joins the tab control before anything is placed on it, because the placer maps
        // the page's corner to the tab control and needs it as an ancestor.
        pages_->addTab(page, QString::fromUtf8(caption));
        return page;
    };
    // Each list fills its page at the same place.
    auto addListPage = [&](ListControl role, const char* caption,
                           std::initializer_list<ListColumn> columns) {
        QWidget* page = addPage(caption);
        ReportList* list = MakeReportList(page, columns);
        placer->Place(page, list, kListGeometry);
        // From here on the list is reached by role, whatever tab it stands on.
        lists_.at(RoleIndex(role)) = list;
    };
    addListPage(kVideoList, "抖音视频榜",
                {{"排名", 60},
                 {"视频标题", 280},
                 {"视频指数", 100},
                 {"link", 0},
                 {"作者", 0},
                 {"变化", 50}});
    // The two topic billboards show the same columns.
    const std::initializer_list<ListColumn> topicColumns = {{"排名", 60},      {"热点标题", 280},
                                                            {"热度指数", 100}, {"link", 0},
                                                            {"相关视频", 50},  {"变化", 50}};
    addListPage(kHotTopicsList, "抖音热点榜", topicColumns);
    addListPage(kRisingTopicsList, "抖音上升榜", topicColumns);
    addListPage(kHotSongsList, "抖音热歌榜",
                {{"歌曲名字", 200},
                 {"歌曲作者", 100},
                 {"歌曲时长", 80},
                 {"热度", 70},
                 {"link", 0},
                 {"变化", 50}});
    addListPage(kCustomList, "自定义榜单", {{"序号", 60}, {"视频标题", 280}, {"link", 0}});
    // The order of these calls is the order of the tabs. This page holds no ReportList and comes
    // sixth, so the user's works are on page 6 counted from 0, although there are only six lists.
    // A tab index therefore can't stand in for a list's role.
    BuildSharePage(addPage("分享视频解析"), *placer);
    addListPage(kUserWorksList, "用户视频",
                {{"序号", 60},
                 {"视频标题", 280},
                 {"link", 0},
                 {"评论数", 50},
                 {"点赞量", 50},
                 {"转发量", 50},
                 {"时长", 0}});
}

// All rectangles here are measured from the tab control's corner. The placer subtracts the page's
// own offset, so they must not be corrected for the height of the tab bar.
void MainWindow::BuildSharePage(QWidget* sharePage, TabPagePlacer& placer) {
    shareLinkEdit_ = new QPlainTextEdit(sharePage);
    placer.Place(sharePage, shareLinkEdit_, QRect(23, 40, 432, 56));
    auto addButton = [&](WindowButton role, const char* caption, const QRect& geometry) {
        auto* button = new QPushButton(QString::fromUtf8(caption), sharePage);
        placer.Place(sharePage, button, geometry);
        buttons_.at(RoleIndex(role)) = button;
    };
    addButton(WindowButton::BatchAdd, "批量添加", QRect(95, 144, 80, 24));
    addButton(WindowButton::UserWorks, "用户全部作品", QRect(215, 144, 80, 24));
    addButton(WindowButton::PlayShareLink, "单个播放", QRect(328, 144, 80, 24));
    // A label shows the help as lines; the text keeps its Windows line ends for whoever reads it.
    auto* help = new QLabel(
        QString::fromUtf8(kHelpText).replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
        sharePage);
    // Starting from the window's font keeps the family and style and changes only the size.
    QFont helpFont = font();
    helpFont.setPixelSize(kHelpFontPixelSize);
    help->setFont(helpFont);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placer.Place(sharePage, help, QRect(23, 304, 312, 256));
    labels_.at(RoleIndex(kHelpLabel)) = help;
}

// These are children of the window itself, so plain setGeometry is enough. The tab control ends at
// y 576, the first row starts at 585, and the offer line ends at 716 inside the window's 718
// pixels.
void MainWindow::BuildControlsBelowTheTabs() {
    // Both helpers return a reference to the array slot, so a call can stand on the left of an
    // assignment.
    auto label = [this](LabelControl role) -> QLabel*& { return labels_.at(RoleIndex(role)); };
    auto button = [this](WindowButton role) -> QPushButton*& {
        return buttons_.at(RoleIndex(role));
    };
    label(kLikesLabel) = MakeLabel(this, "点赞数：", QRect(40, 585, 120, 16));
    label(kCommentsLabel) = MakeLabel(this, "评论数：", QRect(160, 585, 120, 16));
    playModeBox_ = new QComboBox(this);
    playModeBox_->addItems({QString::fromUtf8("顺序播放"), QString::fromUtf8("随机播放"),
                            QString::fromUtf8("单个循环")});
    playModeBox_->setGeometry(320, 585, 80, 20);
    button(WindowButton::ExportWorks) =
        MakeButton<QPushButton>(this, "保存", QRect(424, 585, 32, 24));
    // The same button is kept twice: with its own type, for the doubleClicked signal, and in
    // buttons_, so that naming and Button() treat it like the others.
    refreshButton_ = MakeButton<DoubleClickButton>(this, "刷新", QRect(480, 585, 32, 24));
    button(WindowButton::Refresh) = refreshButton_;
    mediaUrlEdit_ = new QLineEdit(this);
    mediaUrlEdit_->setGeometry(9, 616, 400, 32);
    button(WindowButton::Download) =
        MakeButton<QPushButton>(this, "去下载", QRect(424, 616, 80, 32));
    label(kNowPlayingLabel) = MakeLabel(this, "", QRect(24, 656, 456, 16));
    label(kAuthorLabel) = MakeLabel(this, "作者：", QRect(16, 672, 184, 16));
    offerLine_ = new OfferLine(this);
    offerLine_->setGeometry(9, 690, 886, 26);
}

// The page itself remembers the bar: it is looked up among the page's direct children, so a second
// call returns the first bar and no member has to be kept. This relies on each page having at most
// one list.
FindBar* MainWindow::FindBarOf(ListControl list) {
    ReportList* shown = List(list);
    auto* bar = shown->parentWidget()->findChild<FindBar*>(QString(), Qt::FindDirectChildrenOnly);
    if (bar == nullptr) {
        bar = new FindBar;
        // An explicit hide keeps the bar from appearing along with its page until ShowFindBar
        // makes it visible.
        bar->hide();
        // The empty rectangle only registers the bar with the placer; ShowFindBar gives it a real
        // place before showing it.
        placer_->Place(shown->parentWidget(), bar, QRect());
    }
    return bar;
}

// With a bar 24 pixels high, the list shrinks from 520 to 496 and covers y 32 to 527, and the bar
// takes 528 to 551. Heights are always taken from kListGeometry, not from the list's present size,
// so showing the bar twice does not shrink the list twice.
void MainWindow::ShowFindBar(ListControl list, bool shown) {
    FindBar* bar = FindBarOf(list);
    QRect listPlace = kListGeometry;
    if (shown) {
        const int height = bar->sizeHint().height();
        listPlace.setHeight(kListGeometry.height() - height);
        // QRect::bottom() is the last row inside the rectangle, hence the 1 added to start just
        // below the list.
        placer_->MoveTo(bar, QRect(kListGeometry.left(), listPlace.bottom() + 1,
                                   kListGeometry.width(), height));
    }
    // Runs in both cases; when hiding, listPlace is still the full rectangle.
    placer_->MoveTo(List(list), listPlace);
    bar->setVisible(shown);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // Emitted before the base class handles the event, so directly connected slots can still read
    // the controls.
    emit closing();
    QWidget::closeEvent(event);
}

}  // namespace trelvano
