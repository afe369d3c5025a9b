// The history's own thread: every read and write of the store runs there, one job after
// another, and answers come back as calls handed to the window's thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "features/history/history_store.h"

namespace trelvano {

// One row's trend as the chart shows it.
struct TrendSeries {
    std::vector<TrendPoint> points;
    // How many loads of the billboard are stored in all.
    int billboardLoads = 0;
};

class HistoryService {
  public:
    // Hands a call to the window's thread, to run there later.
    using Post = std::function<void(std::function<void()>)>;
    using Clock = std::function<std::int64_t()>;  // Unix time in milliseconds

    // Opens the file at `path` on the new thread and removes the loads older than `keepDays`.
    HistoryService(std::string path, int keepDays, Post toWindow, Clock clock = SystemClock());
    // Finishes the jobs already handed over (no completed load is lost), then ends the thread.
    ~HistoryService();
    HistoryService(const HistoryService&) = delete;
    HistoryService& operator=(const HistoryService&) = delete;

    static Clock SystemClock();

    // Reads where each row of the billboard's newest stored load stood, then stores this load
    // in one transaction unless `stillWanted` answers false by then (a newer load superseded
    // it). `previous` gets the ranks read, on the window's thread, either way.
    void StoreLoad(int billboard, std::vector<HistoryRow> rows, std::function<bool()> stillWanted,
                   std::function<void(std::map<std::string, int> previous)> onWindow);
    // The same, with the rows made on the history's thread by `makeRows`.
    void StoreLoad(int billboard, std::function<std::vector<HistoryRow>()> makeRows,
                   std::function<bool()> stillWanted,
                   std::function<void(std::map<std::string, int> previous)> onWindow);
    // Reads one row's trend; `onWindow` gets it on the window's thread.
    void ReadTrend(int billboard, std::string key, std::function<void(TrendSeries)> onWindow);
    // Waits until every job handed over so far has run; false when that took over `timeoutMs`.
    bool WaitIdle(int timeoutMs);

  private:
    using Job = std::function<void(HistoryStore&)>;
    void Enqueue(Job job);
    void Run(const std::string& path, int keepDays);
    void SayCannotStore(const std::string& why);

    Post toWindow_;
    Clock clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> jobs_;
    // True while a job runs, and while the store opens.
    bool busy_ = true;
    bool stopping_ = false;
    // Touched on the history's thread only.
    bool saidCannotStore_ = false;
    std::thread thread_;
};

}  // namespace trelvano
