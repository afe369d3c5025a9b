// The main loop, the waits, message boxes, background routines and the program's end.
#include "app/host/program_lifetime.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStandardPaths>
#include <QTimer>
#include <algorithm>
#include <utility>

#include "app/host/qt_text.h"
#include "app/window/main_window.h"

namespace trelvano {

namespace {

// How long the end of the program waits for a background routine that has been told to stop.
constexpr std::chrono::milliseconds kRoutineGracePeriod{1500};
// A background thread sleeps in slices this long, so that closing ends its wait promptly.
constexpr std::chrono::milliseconds kBackgroundWaitSlice{20};

}  // namespace

ProgramLifetime::ProgramLifetime(MainWindow& window) : window_(window) {
    // The lifetime decides when the program ends; a window closing on its own must not quit
    // loops behind its back.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // The closing signal, Finish and the end of RunMainWindow all lead to BeginClosing, and only
    // the first call does the work.
    QObject::connect(&window_, &MainWindow::closing, &window_, [this] { BeginClosing(); });
}

ProgramLifetime::~ProgramLifetime() {
    Finish();
}

void ProgramLifetime::Finish() {
    BeginClosing();
    std::vector<std::thread> routines;
    {
        std::lock_guard lock(routinesMutex_);
        // The threads are taken out so that they are joined without the lock, which each routine
        // needs to record its end. Unlike the wait in RunMainWindow, these joins have no time
        // limit.
        routines.swap(routines_);
    }
    for (std::thread& routine : routines) {
        routine.join();
    }
    RunExitHandlers();
}

void ProgramLifetime::WaitResponsive(int milliseconds) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    if (!dispatcher_.OnGuiThread()) {
        while (!closing_ && Clock::now() < deadline) {
            // The last slice is cut to what is left: a wait of 50 ms sleeps about 20, 20 and 10
            // ms.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(kBackgroundWaitSlice, deadline - Clock::now()));
        }
        return;
    }
    Wait wait{nullptr};
    // A handler run by the loop below may call WaitResponsive again. Its entry goes on top of this
    // one, so the back of waits_ is the innermost wait.
    waits_.push_back(&wait);
    // A precise timer may still fire a little early, so the loop runs again for what is left.
    while (!closing_ && !wait.ended) {
        // Rounded up, so that 0.3 ms left becomes a timer of 1 ms; cut down to 0 it would end the
        // wait early.
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (remaining.count() <= 0) {
            break;
        }
        QEventLoop loop;
        QTimer timer;
        timer.setTimerType(Qt::PreciseTimer);
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        timer.start(remaining);
        wait.loop = &loop;
        loop.exec();
        wait.loop = nullptr;
    }
    std::erase(waits_, &wait);
}

void ProgramLifetime::EndCurrentWait() {
    if (!dispatcher_.OnGuiThread()) {
        return;
    }
    if (waits_.empty()) {
        timers_.FireNewest();
        return;
    }
    Wait* innermost = waits_.back();
    // Quitting the loop alone is not enough: with time left, WaitResponsive would start another
    // one unless `ended` is set.
    innermost->ended = true;
    if (innermost->loop != nullptr) {
        innermost->loop->quit();
    }
}

void ProgramLifetime::ProcessPendingEvents() {
    if (dispatcher_.OnGuiThread()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

void ProgramLifetime::ShowMessage(const Text& text) {
    dispatcher_.Run([this, value = ToQString(text)] {
        // On the GUI thread Run calls the task even after the dispatcher has closed, so closing is
        // tested here as well.
        if (closing_) {
            return;
        }
        QMessageBox box(QMessageBox::NoIcon, QApplication::applicationDisplayName(), value,
                        QMessageBox::Ok, &window_);
        ExecTracked(box);
    });
}

Text ProgramLifetime::ChooseSaveFileName(const Text& suggestedName) {
    return dispatcher_.Call<Text>(
        [this, name = ToQString(suggestedName)] {
            if (closing_) {
                return Text();
            }
            const QString documents =
                QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
            QFileDialog dialog(&window_, QStringLiteral("另存为"), QDir(documents).filePath(name));
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            dialog.setDefaultSuffix(QFileInfo(name).suffix());
            // A dialog accepted just as the program begins to close counts as cancelled.
            const bool accepted = ExecTracked(dialog) == QDialog::Accepted && !closing_;
            const QStringList chosen = dialog.selectedFiles();
            return accepted && !chosen.isEmpty() ? ToText(chosen.first()) : Text();
        },
        Text());
}

int ProgramLifetime::ExecTracked(QDialog& dialog) {
    openBoxes_.emplace_back(&dialog);
    const int result = dialog.exec();
    // Erased by address, together with entries whose dialog is gone.
    std::erase_if(openBoxes_, [&dialog](const QPointer<QDialog>& open) {
        return open.isNull() || open.data() == &dialog;
    });
    return result;
}

void ProgramLifetime::StartBackgroundThread(std::function<void()> routine) {
    if (closing_) {
        return;
    }
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(routinesMutex_);
        // A thread that has ended keeps its id until it is joined, so an id in this list cannot
        // mean a newer thread.
        for (const std::thread::id id : endedRoutines_) {
            auto it =
                std::find_if(routines_.begin(), routines_.end(),
                             [id](const std::thread& thread) { return thread.get_id() == id; });
            if (it != routines_.end()) {
                ended.push_back(std::move(*it));
                routines_.erase(it);
            }
        }
        endedRoutines_.clear();
        // Counted and stored under the lock that the routine takes when it ends. Even one that
        // returns at once finds its thread in routines_ and cannot lower the count before it is
        // raised.
        ++runningRoutines_;
        routines_.emplace_back([this, routine = std::move(routine)] {
            routine();
            {
                std::lock_guard lock(routinesMutex_);
                --runningRoutines_;
                endedRoutines_.push_back(std::this_thread::get_id());
            }
            routineEnded_.notify_all();
        });
    }
    // They have returned already: joining only collects their threads.
    for (std::thread& thread : ended) {
        thread.join();
    }
}

void ProgramLifetime::RunInBackground(std::function<void()> work, std::function<void()> done) {
    // Mutable, so that `done` is moved out to the GUI thread's queue; in a const closure the move
    // would be a copy.
    StartBackgroundThread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        dispatcher_.Post(std::move(done));
    });
}

int ProgramLifetime::StartTimer(int milliseconds, std::function<void()> fired) {
    return timers_.Start(milliseconds, std::move(fired));
}

void ProgramLifetime::RegisterExitHandler(std::function<void()> routine) {
    exitHandlers_.push_back(std::move(routine));
}

void ProgramLifetime::AddClosingStep(std::function<void()> step) {
    closingSteps_.push_back(std::move(step));
}

int ProgramLifetime::RunMainWindow() {
    if (!closing_) {
        window_.show();
        emit window_.created();
    }
    // The created handler may already have closed the window.
    if (!closing_) {
        QEventLoop loop;
        mainLoop_ = &loop;
        loop.exec();
        mainLoop_ = nullptr;
    }
    // QCoreApplication::quit can end the main loop without the window's closing signal; the
    // closing is then done here.
    BeginClosing();
    window_.hide();
    // The result is not used: the exit handlers run after at most about 1500 ms of waiting, even
    // beside a routine that is still busy.
    WaitForBackgroundRoutines(kRoutineGracePeriod);
    RunExitHandlers();
    return 0;
}

bool ProgramLifetime::BackgroundRoutinesEnded() {
    std::lock_guard lock(routinesMutex_);
    return runningRoutines_ == 0;
}

void ProgramLifetime::BeginClosing() {
    // The exchange lets one caller through, so a closing step or a dismissed dialog that leads
    // back here does not run the steps twice.
    if (closing_.exchange(true)) {
        return;
    }
    // Background routines blocked on the GUI thread are released first, so that nothing on the
    // GUI thread ever waits for a routine that waits for it.
    dispatcher_.Close();
    // Rejecting a box and quitting a loop only ask them to end. The calls that own the entries
    // return after this function and erase them then.
    for (const QPointer<QDialog>& box : openBoxes_) {
        if (!box.isNull()) {
            box->reject();
        }
    }
    for (Wait* wait : waits_) {
        if (wait->loop != nullptr) {
            wait->loop->quit();
        }
    }
    if (mainLoop_ != nullptr) {
        mainLoop_->quit();
    }
    timers_.CancelAll();
    // The steps run in the order they were added, when the timers are already cancelled and no
    // longer fire into what the steps release.
    for (const std::function<void()>& step : closingSteps_) {
        step();
    }
}

bool ProgramLifetime::WaitForBackgroundRoutines(std::chrono::milliseconds limit) {
    std::unique_lock lock(routinesMutex_);
    if (!routineEnded_.wait_for(lock, limit, [this] { return runningRoutines_ == 0; })) {
        return false;
    }
    std::vector<std::thread> routines;
    routines.swap(routines_);
    lock.unlock();
    for (std::thread& routine : routines) {
        // At a count of 0 each routine has returned, so these joins are short. After a timeout the
        // threads stay in routines_, where Finish joins them.
        routine.join();
    }
    return true;
}

void ProgramLifetime::RunExitHandlers() {
    if (exitHandlersRan_) {
        return;
    }
    // Set before the handlers run, so that one which leads to Finish does not start them again.
    // RunMainWindow and the destructor's Finish both come here.
    exitHandlersRan_ = true;
    for (const std::function<void()>& handler : exitHandlers_) {
        handler();
    }
}

}  // namespace trelvano
