// Queued calls onto the GUI thread with a wait that closing ends.
#include "app/host/gui_thread_dispatcher.h"

#include <QMetaObject>
#include <QThread>

namespace trelvano {

// Runs tasks on the thread that made guiContext_ by queuing calls to that object. Run shares a
// PendingCall with its queued call and sleeps until the task has finished or Close has set
// closed_, while Post does not wait. Both queued calls test closed_ again when their turn comes.
GuiThreadDispatcher::GuiThreadDispatcher() : guiContext_(std::make_unique<QObject>()) {}

// Deleting the context drops the tasks still queued for it.
GuiThreadDispatcher::~GuiThreadDispatcher() {
    Close();
}

bool GuiThreadDispatcher::OnGuiThread() const {
    return QThread::currentThread() == guiContext_->thread();
}

bool GuiThreadDispatcher::Run(std::function<void()> task) {
    if (OnGuiThread()) {
        task();
        return true;
    }
    auto pending = std::make_shared<PendingCall>();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard lock(mutex_);
        if (closed_) {
            return false;
        }
    }
    QMetaObject::invokeMethod(
        guiContext_.get(),
        [this, task = std::move(task), pending, ran] {
            if (!closed_) {
                task();
                ran->store(true);
            }
            {
                std::lock_guard lock(mutex_);
                pending->finished = true;
            }
            finishedOrClosed_.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    finishedOrClosed_.wait(lock, [&] { return pending->finished || closed_; });
    // A task dropped by closing also sets finished; only `ran` tells the two apart.
    return pending->finished && ran->load();
}

void GuiThreadDispatcher::Post(std::function<void()> task) {
    if (closed_) {
        return;
    }
    QMetaObject::invokeMethod(
        guiContext_.get(),
        [this, task = std::move(task)] {
            if (!closed_) {
                task();
            }
        },
        Qt::QueuedConnection);
}

void GuiThreadDispatcher::Close() {
    {
        // closed_ is atomic, yet set under the mutex: otherwise a caller in Run could test it,
        // miss the notification and then sleep on.
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    finishedOrClosed_.notify_all();
}

}  // namespace trelvano
