// Finding in a list: Ctrl+F opens the find bar under the list shown, typing selects the next
// row that holds the text, Return or F3 goes to the next match and Shift+F3 to the one before,
// Esc closes the bar. Rows are only selected, never hidden.
#pragma once

#include <QObject>
#include <vector>

#include "features/lists/row_finder.h"

class QKeyEvent;
class QTreeWidget;

namespace trelvano {

class FindBar;
class MainWindow;
// Declared in features/ui/ui_host.h, which the meta-object compiler cannot read.
enum class ListControl;

class FindGestures : public QObject {
    Q_OBJECT
  public:
    explicit FindGestures(MainWindow& window);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // What a list's find knows: its rows folded, made again only after the list changed.
    struct ListFind {
        ListControl list{};
        FindBar* bar = nullptr;  // made at the first Ctrl+F on the list
        RowFinder finder;
        bool stale = true;
    };

    void Open();
    void Close(ListFind& find);
    void Find(ListFind& find, FindStep step);
    void StepShown(FindStep step);
    void Refold(ListFind& find);
    ListFind* Shown();
    ListFind* Of(QObject* watched);
    bool IsOpen(const ListFind& find) const;

    MainWindow& window_;
    std::vector<ListFind> finds_;
};

}  // namespace trelvano
