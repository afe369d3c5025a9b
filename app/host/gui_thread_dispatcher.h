// Hands work from other threads to the GUI thread and waits for it, without ever keeping a
// caller waiting on a window that is closing.
#pragma once

#include <QObject>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace trelvano {

class GuiThreadDispatcher {
  public:
    // Must be made on the GUI thread: the thread it is made on is the one work is handed to.
    GuiThreadDispatcher();
    ~GuiThreadDispatcher();
    GuiThreadDispatcher(const GuiThreadDispatcher&) = delete;
    GuiThreadDispatcher& operator=(const GuiThreadDispatcher&) = delete;

    bool OnGuiThread() const;

    // Runs `task` on the GUI thread and answers whether it ran. On the GUI thread it runs at once.
    // From another thread the caller waits for it, unless the dispatcher is closed or closes
    // meanwhile: then the task is dropped (or, if it already runs, its end is not waited for).
    // The task may therefore outlive the call: it must own everything it touches besides the
    // widgets.
    bool Run(std::function<void()> task);

    // Like Run, and answers what the task answered, or `fallback` when it did not run.
    template <typename Result>
    Result Call(std::function<Result()> task, Result fallback) {
        auto result = std::make_shared<Result>(std::move(fallback));
        Run([this, task = std::move(task), result] {
            Result value = task();
            std::lock_guard lock(mutex_);
            *result = std::move(value);
        });
        std::lock_guard lock(mutex_);
        return *result;
    }

    // Queues `task` for the GUI thread and returns at once; it never runs once closed.
    void Post(std::function<void()> task);

    // GUI thread: releases every waiting caller and refuses new work from other threads.
    void Close();

  private:
    struct PendingCall {
        bool finished = false;
    };

    std::unique_ptr<QObject> guiContext_;
    std::atomic<bool> closed_{false};
    std::mutex mutex_;
    std::condition_variable finishedOrClosed_;
};

}  // namespace trelvano
