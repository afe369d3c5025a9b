// Timers kept by id, so that a run's wait can be cancelled or ended early.
#include "app/host/gui_timers.h"

#include <QTimer>
#include <algorithm>
#include <utility>

namespace trelvano {

GuiTimers::GuiTimers() : context_(std::make_unique<QObject>()) {}

GuiTimers::~GuiTimers() {
    CancelAll();
}

int GuiTimers::Start(int milliseconds, std::function<void()> fired) {
    retired_.clear();
    const int id = ++lastId_;
    auto timer = std::make_unique<QTimer>();
    // A run's wait is the length of what plays: it must not end tens of milliseconds early.
    timer->setTimerType(Qt::PreciseTimer);
    timer->setSingleShot(true);
    QObject::connect(timer.get(), &QTimer::timeout, context_.get(), [this, id] { Fire(id); });
    timer->start(std::max(milliseconds, 0));
    pending_[id] = Pending{std::move(timer), std::move(fired)};
    return id;
}

void GuiTimers::Cancel(int timer) {
    auto it = pending_.find(timer);
    if (it != pending_.end()) {
        it->second.timer->stop();
        retired_.push_back(std::move(it->second.timer));
        pending_.erase(it);
    }
}

bool GuiTimers::FireNewest() {
    if (pending_.empty()) {
        return false;
    }
    Fire(pending_.rbegin()->first);
    return true;
}

void GuiTimers::CancelAll() {
    for (auto& [id, pending] : pending_) {
        pending.timer->stop();
        retired_.push_back(std::move(pending.timer));
    }
    pending_.clear();
}

void GuiTimers::Fire(int timer) {
    auto it = pending_.find(timer);
    if (it == pending_.end()) {
        return;
    }
    // Taken out first: what it calls may start or cancel timers.
    std::function<void()> fired = std::move(it->second.fired);
    // The timer may be the sender of the signal that called this: it goes at the next Start.
    it->second.timer->stop();
    retired_.push_back(std::move(it->second.timer));
    pending_.erase(it);
    fired();
}

}  // namespace trelvano
