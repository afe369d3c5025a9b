// The end of the run: closing the window ends RunMainWindow promptly with 0 and runs the exit
// routine once, whatever is waiting or running at that moment.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;
// Far below the 60-second waits and 10-second loops used in the tests, so a run that merely sat
// one of them out would miss it.
constexpr auto kCloseLimit = std::chrono::seconds(2);

// Gives each test a host of its own and counts the exit routine's runs, so that a second run shows
// as well as a missing one. The host is held by pointer so that a test can destroy it early and
// look at the counter afterwards.
class ClosingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        host->RegisterExitHandler([this] { ++exitRoutineRuns; });
    }

    // Closes the window after `delay`, as the user would, and remembers when.
    void CloseAfter(int delayMilliseconds) {
        // The timer fires only while events are processed, so it can be armed before
        // RunMainWindow. The time is taken before close(), which makes the work of closing part of
        // the measured span.
        QTimer::singleShot(delayMilliseconds, &host->Window(), [this] {
            closedAt = Clock::now();
            host->Window().close();
        });
    }

    // Runs the window to its end; answers how long the end took after the close.
    Clock::duration RunUntilClosed(int& exitCode) {
        exitCode = host->RunMainWindow();
        return Clock::now() - closedAt;
    }

    std::unique_ptr<QtUiHost> host = std::make_unique<QtUiHost>();
    int exitRoutineRuns = 0;
    // Starts at construction, so if the close never fired the measured time would cover the whole
    // run.
    Clock::time_point closedAt = Clock::now();
};

TEST_F(ClosingTest, ClosingEndsTheRunWithZeroAndTheExitRoutineRunsOnce) {
    int created = 0;
    // Connected before the run starts, since the signal comes during RunMainWindow. The locals
    // captured by reference outlive the run.
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        ++created;
        EXPECT_TRUE(host->Window().isVisible());
    });
    CloseAfter(50);
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(created, 1);
    EXPECT_TRUE(host->IsClosing());
    EXPECT_FALSE(host->Window().isVisible());
    EXPECT_EQ(exitRoutineRuns, 1);
    // Destroying the host must not run the exit routine a second time.
    host.reset();
    EXPECT_EQ(exitRoutineRuns, 1);
}

TEST_F(ClosingTest, BackgroundRoutineBusyWithTheWidgetsIsReleasedAndGetsEmptyResults) {
    // Starts at -2, which is neither a row nor the -1 expected after the close, so a routine that
    // never reached its last calls is noticed.
    std::atomic<int> answerAfterClose{-2};
    std::atomic<bool> textAfterCloseEmpty{false};
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        host->StartBackgroundThread([&] {
            // The limit keeps a close that goes unnoticed from hanging the test: the loop ends and
            // -2 stays in place.
            const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < limit) {
                // The close can fall between any two of these calls, so `row` may already be -1
                // when the cell is set.
                const int row = host->ListAppendRow(kVideoList);
                host->ListSetCell(kVideoList, row, 1, "title");
                if (host->IsClosing()) {
                    answerAfterClose = host->ListAppendRow(kVideoList);
                    textAfterCloseEmpty = host->ListGetCell(kVideoList, 0, 1).empty();
                    return;
                }
            }
        });
    });
    CloseAfter(300);
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(host->BackgroundRoutinesEnded());
    EXPECT_EQ(answerAfterClose.load(), -1);
    EXPECT_TRUE(textAfterCloseEmpty.load());
    // Asks the widget itself, because the host's list calls give empty results once the window is
    // closing. Rows being there proves the routine was at work before the close.
    EXPECT_GT(host->Window().List(kVideoList)->topLevelItemCount(), 0);
    EXPECT_EQ(exitRoutineRuns, 1);
}

TEST_F(ClosingTest, WaitsNestedThreeDeepAllReturnAtOnce) {
    std::vector<int> returnedLevels;
    // Each level arms a timer for the next and then waits. The wait processes events, so level 2
    // starts inside the wait of level 1 and level 3 inside that of level 2, where the close is
    // armed. The innermost call returns first, hence the order 3, 2, 1.
    std::function<void(int)> waitAtLevel = [&](int level) {
        if (level < 3) {
            QTimer::singleShot(20, &host->Window(), [&, level] { waitAtLevel(level + 1); });
        } else {
            CloseAfter(50);
        }
        host->WaitResponsive(60000);
        returnedLevels.push_back(level);
        EXPECT_TRUE(host->IsClosing());
    };
    // The zero timer starts the nesting from the event loop, after the handlers of `created` have
    // returned.
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(),
                     [&] { QTimer::singleShot(0, &host->Window(), [&] { waitAtLevel(1); }); });
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(returnedLevels, (std::vector<int>{3, 2, 1}));
    EXPECT_EQ(exitRoutineRuns, 1);

    // A wait asked for after the close does not wait at all.
    const Clock::time_point start = Clock::now();
    host->WaitResponsive(60000);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
}

TEST_F(ClosingTest, AnOpenMessageBoxDoesNotHoldTheProgram) {
    bool messageReturned = false;
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        QTimer::singleShot(0, &host->Window(), [&] {
            // Armed before the message is shown, because ShowMessage does not return while the box
            // is open and nothing after it could trigger the close.
            CloseAfter(100);
            host->ShowMessage("message");
            messageReturned = true;
        });
    });
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_TRUE(messageReturned);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // Once closing, a message is not shown at all.
    host->ShowMessage("late");
    EXPECT_EQ(exitRoutineRuns, 1);
}

TEST_F(ClosingTest, ARequestThatKeepsTheWindowLiveSeesTheCloseAndStops) {
    int spins = 0;
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        QTimer::singleShot(0, &host->Window(), [&] {
            CloseAfter(100);
            // What a transfer does while it waits for the network.
            const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
            // This loop occupies the GUI thread, so the close timer can fire only inside
            // ProcessPendingEvents. Without that call IsClosing would stay false until the limit.
            while (!host->IsClosing() && Clock::now() < limit) {
                host->ProcessPendingEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                ++spins;
            }
        });
    });
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_GT(spins, 0);
    EXPECT_EQ(exitRoutineRuns, 1);
}

TEST_F(ClosingTest, BackgroundRoutineWaitingEndsWithTheClose) {
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(),
                     [&] { host->StartBackgroundThread([&] { host->WaitResponsive(60000); }); });
    CloseAfter(100);
    int exitCode = -1;
    // The routine's wait would last a minute by itself, so an end within the limit means the
    // window did not sit it out.
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_TRUE(host->BackgroundRoutinesEnded());
    // No routine starts once the window is closing.
    bool started = false;
    host->StartBackgroundThread([&] { started = true; });
    host.reset();
    EXPECT_FALSE(started);
}

TEST_F(ClosingTest, ARoutineThatIgnoresTheCloseDoesNotHoldTheWindowOpenLong) {
    std::atomic<bool> release{false};
    QObject::connect(&host->Window(), &MainWindow::created, &host->Window(), [&] {
        host->StartBackgroundThread([&] {
            const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
            // The routine never asks IsClosing, so the close alone cannot end it; only `release`
            // or the ten-second limit does.
            while (!release && Clock::now() < limit) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    });
    CloseAfter(50);
    int exitCode = -1;
    EXPECT_LT(RunUntilClosed(exitCode), kCloseLimit);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(exitRoutineRuns, 1);
    // The program itself ends here without waiting; the test lets the routine go instead.
    EXPECT_FALSE(host->BackgroundRoutinesEnded());
    // The routine reads `release` by reference, so it has to be let go while this test's frame is
    // still alive.
    release = true;
    host.reset();
    EXPECT_EQ(exitRoutineRuns, 1);
}

}  // namespace
}  // namespace trelvano
