// MainWindow: every control of the program's one window, laid out at fixed places.
#pragma once

#include <QWidget>

#include "app/window/report_list.h"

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
// Declared in app/ui_host.h, which the meta-object compiler cannot read.
enum class ListControl;
enum class LabelControl;
enum class EditControl;

class MainWindow : public QWidget {
    Q_OBJECT
  public:
    explicit MainWindow(QWidget* parent = nullptr);

    ReportList* List(ListControl list) const;
    QLabel* Label(LabelControl label) const;
    QWidget* Edit(EditControl edit) const;
    MediaPlayerWidget* Player() const { return 播放器1; }
    QTabWidget* Pages() const { return 选择夹1; }
    QComboBox* PlayModeBox() const { return 组合框1; }
    // The line at the foot of the window that offers something without waiting for the answer.
    OfferLine* Offer() const { return offerLine_; }
    // The find bar of `list`, made hidden under it the first time it is asked for.
    FindBar* FindBarOf(ListControl list);
    // Shows the find bar in the bottom strip of its list's place, the list giving up that
    // height so that no row is covered, or hides it and gives the list its whole place back.
    void ShowFindBar(ListControl list, bool shown);

    // The controls keep their form names.
    QTabWidget* 选择夹1;
    ReportList* 超级列表框6;
    ReportList* 超级列表框4;
    ReportList* 超级列表框5;
    ReportList* 超级列表框1;
    ReportList* 超级列表框2;
    QPlainTextEdit* 编辑框2;
    QPushButton* 按钮3;
    QPushButton* 按钮4;
    QPushButton* 按钮2;
    QLabel* 标签4;
    ReportList* 超级列表框3;
    MediaPlayerWidget* 播放器1;
    QLabel* 标签2;
    QLabel* 标签3;
    QComboBox* 组合框1;
    QPushButton* 按钮5;
    DoubleClickButton* 按钮6;
    QLineEdit* 编辑框1;
    QPushButton* 按钮1;
    QLabel* 标签1;
    QLabel* 标签5;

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
    // The seven pages of 选择夹1 with their lists, the share-link page and the controls under the
    // tabs, each at its fixed place.
    void BuildTabPages();
    void BuildSharePage(QWidget* sharePage, TabPagePlacer& placer);
    void BuildControlsBelowTheTabs();

    TabPagePlacer* placer_ = nullptr;
    OfferLine* offerLine_ = nullptr;
};

}  // namespace trelvano
