// ProgramLifetime: the run of the program from showing its window to its end, with everything
// that the end must stop: waits, message boxes, background routines and exit routines.
#pragma once

#include <QPointer>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/host/gui_thread_dispatcher.h"
#include "app/host/gui_timers.h"
#include "text/text_types.h"

class QDialog;
class QEventLoop;

namespace trelvano {

class MainWindow;

// Made on the GUI thread after the QApplication. Closing the window begins the end: the main
// loop, every wait and every open message box return at once, and callers from background
// threads are released.
class ProgramLifetime {
  public:
    explicit ProgramLifetime(MainWindow& window);
    ~ProgramLifetime();
    ProgramLifetime(const ProgramLifetime&) = delete;
    ProgramLifetime& operator=(const ProgramLifetime&) = delete;

    // Work handed to the GUI thread; closing releases whoever waits on it.
    GuiThreadDispatcher& Dispatcher() { return dispatcher_; }

    // Returns after the time. On the GUI thread window events are handled meanwhile, so other
    // handlers may run inside the wait; a background thread just sleeps. Closing ends it early.
    void WaitResponsive(int milliseconds);
    // Ends the innermost wait of the GUI thread at once, as if its time were up; the waits
    // around it keep their time. With no such wait, the timer started last fires now (a run's
    // wait for the item that plays). Does nothing when neither is there.
    void EndCurrentWait();
    // GUI thread: `work` on a background routine, then `done` queued back to the GUI thread
    // unless the program is closing by then.
    void RunInBackground(std::function<void()> work, std::function<void()> done);
    // GUI thread: cancellable single-shot timers; closing cancels them all.
    int StartTimer(int milliseconds, std::function<void()> fired);
    void CancelTimer(int timer) { timers_.Cancel(timer); }
    // Handles the window events already waiting when called on the GUI thread.
    void ProcessPendingEvents();
    // Modal box with one OK button and the default title; not shown once closing.
    void ShowMessage(const Text& text);
    // A modal save dialog in the documents folder offering `suggestedName`; "" when cancelled
    // or closing. Closing the program dismisses it.
    Text ChooseSaveFileName(const Text& suggestedName);
    void StartBackgroundThread(std::function<void()> routine);

    // The routine runs once when the program ends.
    void RegisterExitHandler(std::function<void()> routine);
    // Runs once when closing begins, before the exit routines; for releasing what plays.
    void AddClosingStep(std::function<void()> step);
    // Shows the window, raises its created event and handles events until it closes. Returns 0
    // once the background routines have ended (or a grace period for them has run out) and the
    // exit routines have run.
    int RunMainWindow();
    bool IsClosing() const { return closing_; }
    // Begins closing, waits for every background routine and runs the exit routines, if that
    // has not happened yet; for an owner that goes away without having run the window.
    void Finish();
    // True when no background routine is still running. A program whose routine is stuck past
    // the grace period ends without waiting for it.
    bool BackgroundRoutinesEnded();

  private:
    // Runs the modal dialog, tracked so that closing the program dismisses it.
    int ExecTracked(QDialog& dialog);
    struct Wait {
        QEventLoop* loop;
        bool ended = false;
    };

    void BeginClosing();
    bool WaitForBackgroundRoutines(std::chrono::milliseconds limit);
    void RunExitHandlers();

    MainWindow& window_;
    GuiThreadDispatcher dispatcher_;
    std::atomic<bool> closing_{false};

    // Loops and boxes of the GUI thread that closing must end; only the GUI thread touches them.
    QEventLoop* mainLoop_ = nullptr;
    std::vector<Wait*> waits_;
    std::vector<QPointer<QDialog>> openBoxes_;

    std::vector<std::function<void()>> closingSteps_;
    std::vector<std::function<void()>> exitHandlers_;
    bool exitHandlersRan_ = false;

    std::mutex routinesMutex_;
    std::condition_variable routineEnded_;
    int runningRoutines_ = 0;
    std::vector<std::thread> routines_;
    // Routines that have returned, joined when the next one starts so that their threads go.
    std::vector<std::thread::id> endedRoutines_;
    GuiTimers timers_;
};

}  // namespace trelvano
