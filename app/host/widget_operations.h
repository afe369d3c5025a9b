// WidgetOperations: the UI operations on the controls of MainWindow, from any thread.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "app/host/gui_thread_dispatcher.h"
#include "features/ui/ui_host.h"

namespace trelvano {

class MainWindow;

// Operations called from a background thread run on the GUI thread; once the dispatcher is
// closed they answer empty results at once instead.
class WidgetOperations {
  public:
    WidgetOperations(MainWindow& window, GuiThreadDispatcher& dispatcher);

    int ListRowCount(ListControl list);
    int ListAppendRow(ListControl list);
    void ListSetCell(ListControl list, int row, int column, const Text& text);
    // One trip to the GUI thread for all the rows: their texts are converted on the calling
    // thread, and `stillWanted` is asked on the GUI thread right before they are added.
    bool ListAppendRows(ListControl list, const std::vector<ListRow>& rows,
                        const std::function<bool()>& stillWanted);
    Text ListGetCell(ListControl list, int row, int column);
    void ListDeleteAllRows(ListControl list);
    void ListScrollIntoView(ListControl list, int row);
    int ListGetCurrentRow(ListControl list);
    // A row that does not exist leaves no row current.
    void ListSetCurrentRow(ListControl list, int row);
    void ListSetPlaceholder(ListControl list, const Text& text);
    void LabelSetCaption(LabelControl label, const Text& text);
    Text EditGetText(EditControl edit);
    void EditSetText(EditControl edit, const Text& text);
    int ComboGetSelection(ComboControl combo);
    void ComboSetSelection(ComboControl combo, int index);
    void TabSelectPage(TabControl tab, int page);
    void PlayerSetUrl(const Text& url);
    void PlayerSetUrlFrom(const Text& url, int startMs);
    int PlayerPositionMs();
    void ShowOffer(const Text& question, const Text& goOnLabel, std::function<void()> goOn,
                   std::function<void()> drop);

  private:
    void RunGui(std::function<void()> task) { dispatcher_.Run(std::move(task)); }
    template <typename Result>
    Result CallGui(std::function<Result()> task, Result fallback) {
        return dispatcher_.Call<Result>(std::move(task), std::move(fallback));
    }

    MainWindow& window_;
    GuiThreadDispatcher& dispatcher_;
};

}  // namespace trelvano
