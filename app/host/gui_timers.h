// Single-shot timers of the GUI thread that their owner can cancel or fire early by id.
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTimer;

namespace trelvano {

// Lives on the GUI thread and is only used there.
class GuiTimers {
  public:
    GuiTimers();
    ~GuiTimers();
    GuiTimers(const GuiTimers&) = delete;
    GuiTimers& operator=(const GuiTimers&) = delete;

    // Answers the timer's id (never 0).
    int Start(int milliseconds, std::function<void()> fired);
    void Cancel(int timer);
    // The timer started last among those still pending fires now; false when there is none.
    bool FireNewest();
    // No pending timer fires any more.
    void CancelAll();

  private:
    struct Pending {
        std::unique_ptr<QTimer> timer;
        std::function<void()> fired;
    };
    void Fire(int timer);

    std::unique_ptr<QObject> context_;
    std::map<int, Pending> pending_;
    std::vector<std::unique_ptr<QTimer>> retired_;
    int lastId_ = 0;
};

}  // namespace trelvano
