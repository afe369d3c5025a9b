// MainWindow: every control of the program's one window, laid out at fixed places.
#pragma once

#include <QWidget>
#include <array>
#include <cstddef>

#include "app/window/report_list.h"
#include "features/ui/window_roles.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace trelvano {

class FindBar;
class OfferLine;
class TabPagePlacer;

class DoubleClickButton;
class MediaPlayerWidget;

// The window's push buttons, by what a click on them starts.
enum class WindowButton { Download, PlayShareLink, BatchAdd, UserWorks, ExportWorks, Refresh };
inline constexpr std::size_t kButtonCount = 6;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    ReportList* List(ListControl list) const { return lists_.at(RoleIndex(list)); }
    QLabel* Label(LabelControl label) const { return labels_.at(RoleIndex(label)); }
    QLineEdit* MediaUrlEdit() const { return mediaUrlEdit_; }
    QPlainTextEdit* ShareLinkEdit() const { return shareLinkEdit_; }
    QPushButton* Button(WindowButton button) const { return buttons_.at(RoleIndex(button)); }
    // The refresh button answers only a double-click.
    DoubleClickButton* RefreshButton() const { return refreshButton_; }
    MediaPlayerWidget* Player() const { return player_; }
    QTabWidget* Pages() const { return pages_; }
    QComboBox* PlayModeBox() const { return playModeBox_; }
    // The line at the foot of the window that offers something without waiting for the answer.
    OfferLine* Offer() const { return offerLine_; }
    // The find bar of `list`, made hidden under it the first time it is asked for.
    FindBar* FindBarOf(ListControl list);
    // Shows the find bar in the bottom strip of its list's place, the list giving up that
    // height so that no row is covered, or hides it and gives the list its whole place back.
    void ShowFindBar(ListControl list, bool shown);

  signals:
    // The window exists and is shown; raised once by the host.
    void created();
    // The user or the program asked the window to close; it closes right after.
    void closing();
    // The program has set the caption of a label (what plays now, its author, its counts).
    void captionChanged(LabelControl label, const QString& caption);

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    // The seven pages of the tab control with their lists, the share-link page and the controls
    // under the tabs, each at its fixed place.
    void BuildTabPages();
    void BuildSharePage(QWidget* sharePage, TabPagePlacer& placer);
    void BuildControlsBelowTheTabs();

    // Gives every control its form name as its object name.
    void NameControls();

    TabPagePlacer* placer_ = nullptr;
    QTabWidget* pages_ = nullptr;
    std::array<ReportList*, kListCount> lists_{};
    std::array<QLabel*, kLabelCount> labels_{};
    QLineEdit* mediaUrlEdit_ = nullptr;
    QPlainTextEdit* shareLinkEdit_ = nullptr;
    std::array<QPushButton*, kButtonCount> buttons_{};
    DoubleClickButton* refreshButton_ = nullptr;
    MediaPlayerWidget* player_ = nullptr;
    QComboBox* playModeBox_ = nullptr;
    OfferLine* offerLine_ = nullptr;
};

}  // namespace trelvano
