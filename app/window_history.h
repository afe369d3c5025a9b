// The billboard history in the program: its thread, the 变化 column filled after each load,
// and the trend window opened from the billboard lists.
#pragma once

#include <QObject>
#include <memory>
#include <string>

#include "features/history/history_service.h"
#include "features/lists/billboard_history.h"

namespace trelvano {

class MainController;
class QtUiHost;

class WindowHistory {
  public:
    // Opens (or starts) the history file at `path` on the history's thread, keeping `keepDays`
    // days of loads, and hands every completed load of `controller` to it.
    WindowHistory(QtUiHost& host, MainController& controller, const std::string& path, int keepDays,
                  HistoryService::Clock clock = HistoryService::SystemClock());
    // Ends the history's thread after its last job; answers it would still hand over are
    // dropped with the receiver.
    ~WindowHistory();
    WindowHistory(const WindowHistory&) = delete;
    WindowHistory& operator=(const WindowHistory&) = delete;

    HistoryService& Service() { return *service_; }
    // Reads the trend of the list's current row and opens its window once read.
    void OpenTrend(ListControl list);

  private:
    QtUiHost& host_;
    MainController& controller_;
    // Answers from the history's thread are queued calls to this object on the window's thread.
    std::unique_ptr<QObject> receiver_;
    std::unique_ptr<HistoryService> service_;
    std::unique_ptr<BillboardHistory> billboards_;
};

}  // namespace trelvano
