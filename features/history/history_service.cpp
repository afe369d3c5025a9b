// The history's worker thread and its job queue.
#include "features/history/history_service.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace trelvano {

// Runs history work on one worker thread, so callers never wait for the disk. StoreLoad and
// ReadTrend wrap their work as jobs; Run takes them in the order queued and hands each the store,
// which lives on the worker's stack. Results travel back through toWindow_, in calls that capture
// no pointer to the service and so may run after it is gone. mutex_ guards the queue and its
// flags, and changed_ wakes both the worker and WaitIdle.
HistoryService::HistoryService(std::string path, int keepDays, Post toWindow, Clock clock)
    : toWindow_(std::move(toWindow)), clock_(std::move(clock)) {
    thread_ = std::thread([this, path = std::move(path), keepDays] { Run(path, keepDays); });
}

HistoryService::~HistoryService() {
    {
        // Set under the lock, so the worker can't miss it between testing its condition and going
        // to sleep. The lock is released before the join because the worker needs it to drain the
        // queue.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

HistoryService::Clock HistoryService::SystemClock() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
}

void HistoryService::Enqueue(Job job) {
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    // The worker and WaitIdle callers sleep on the same condition, so waking just one could pick
    // the wrong sleeper.
    changed_.notify_all();
}

void HistoryService::Run(const std::string& path, int keepDays) {
    HistoryStore store;
    std::string why;
    // When opening fails the loop still runs: jobs then get a closed store, whose reads answer
    // empty.
    if (store.Open(path, &why) == HistoryOpen::Unavailable) {
        SayCannotStore(why);
    } else {
        store.Prune(clock_(), keepDays);
    }
    std::unique_lock lock(mutex_);
    busy_ = false;
    changed_.notify_all();
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) {
            return;  // stopping, and every job handed over has run
        }
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        // Raised before the lock is dropped, so WaitIdle can't see an empty queue and think the
        // job just taken is done. The job itself runs unlocked, leaving Enqueue free meanwhile.
        busy_ = true;
        lock.unlock();
        job(store);
        lock.lock();
        busy_ = false;
        changed_.notify_all();
    }
}

void HistoryService::SayCannotStore(const std::string& why) {
    if (!saidCannotStore_) {
        saidCannotStore_ = true;
        std::fprintf(stderr, "trelvano: the billboard history cannot be stored (%s)\n",
                     why.c_str());
    }
}

void HistoryService::StoreLoad(int billboard, std::vector<HistoryRow> rows,
                               std::function<bool()> stillWanted,
                               std::function<void(std::map<std::string, int>)> onWindow) {
    // The rows are moved out on the call, so this maker is good for one call only, which is all a
    // job makes.
    StoreLoad(
        billboard, [rows = std::move(rows)]() mutable { return std::move(rows); },
        std::move(stillWanted), std::move(onWindow));
}

void HistoryService::StoreLoad(int billboard, std::function<std::vector<HistoryRow>()> makeRows,
                               std::function<bool()> stillWanted,
                               std::function<void(std::map<std::string, int>)> onWindow) {
    Enqueue([this, billboard, makeRows = std::move(makeRows), stillWanted = std::move(stillWanted),
             onWindow = std::move(onWindow)](HistoryStore& store) mutable {
        // Read before the new load is stored; afterwards the newest load would be this one. A row
        // stored at rank 5 and now at 2 is thus reported with 5.
        std::map<std::string, int> previous = store.NewestRanks(billboard);
        if (stillWanted && !stillWanted()) {
            return;
        }
        const std::vector<HistoryRow> rows = makeRows();
        std::string why;
        // A closed store is skipped, as Run has already reported why it didn't open. The load is
        // stamped with the time this job runs, not the time it was queued.
        if (store.IsOpen() && !store.StoreLoad(billboard, clock_(), rows, &why)) {
            SayCannotStore(why);
        }
        if (onWindow) {
            toWindow_([onWindow = std::move(onWindow), previous = std::move(previous)]() mutable {
                onWindow(std::move(previous));
            });
        }
    });
}

void HistoryService::ReadTrend(int billboard, std::string key,
                               std::function<void(TrendSeries)> onWindow) {
    Enqueue([this, billboard, key = std::move(key),
             onWindow = std::move(onWindow)](HistoryStore& store) mutable {
        // Both reads share one job, so no load queued here can be stored between them. A row found
        // in 2 of 10 loads gives 2 points and a count of 10.
        TrendSeries series{store.Trend(billboard, key), store.LoadCount(billboard)};
        toWindow_([onWindow = std::move(onWindow), series = std::move(series)]() mutable {
            onWindow(std::move(series));
        });
    });
}

bool HistoryService::WaitIdle(int timeoutMs) {
    std::unique_lock lock(mutex_);
    // Idle means the jobs have run, not that the calls they posted to the window have. Called from
    // inside a job, this can only time out, since busy_ stays true.
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [this] { return jobs_.empty() && !busy_; });
}

}  // namespace trelvano
