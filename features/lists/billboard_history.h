// What the billboards keep in the history: each completed load is stored, and each row of it is
// marked with how it moved since the billboard's previous stored load. Also reads one row's
// trend for the chart.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "features/history/history_service.h"
#include "features/lists/billboard_loader.h"
#include "features/lists/load_generations.h"
#include "features/ui/ui_host.h"

namespace trelvano {

// The text of the 变化 column (GBK): "↑3", "↓2", "–" for the same place, "新" for a row the
// previous load did not hold.
Text MovementText(std::optional<int> previousRank, int rank);

// The row as the history stores it; `position` is its 0-based place in the load.
HistoryRow HistoryRowOf(Billboard billboard, const ListRow& row, int position, const Text& cover);

// The cover URL of each entry of a billboard answer, in order ("" where an entry has none).
std::vector<Text> BillboardCovers(const Text& answer);

// The billboard whose list this is, if it is one.
std::optional<Billboard> BillboardOfList(ListControl list);

class BillboardHistory {
  public:
    BillboardHistory(UiHost& ui, HistoryService& service) : ui_(ui), service_(service) {}

    // Every row of a load is in its list (the loader's thread or the window's): store the load
    // off the window's thread, then fill the 变化 column of its rows. Neither happens once a
    // newer load has superseded this one.
    void LoadCompleted(Billboard billboard, std::vector<ListRow> rows, const Text& answer,
                       const LoadGenerations::Ticket& ticket);

    // The window's thread: reads the trend of the list's row; `onWindow` gets it there.
    void ReadTrend(ListControl list, int row, std::function<void(TrendSeries)> onWindow);

  private:
    // The window's thread: the 变化 cell of each row of the load.
    void ShowMovement(Billboard billboard, const std::vector<HistoryRow>& rows,
                      const std::map<std::string, int>& previous);

    UiHost& ui_;
    HistoryService& service_;
};

}  // namespace trelvano
