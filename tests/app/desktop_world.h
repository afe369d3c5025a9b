// The program as main() wires it, in a real window under a private X server, against the service
// double, with real media served over plain HTTP; a test drives it from a thread of its own, as
// a person at the keyboard or the desktop's media controls would.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "app/host/qt_ui_host.h"
#include "app/mpris/mpris_service.h"
#include "app/window/main_window.h"
#include "app/window_now_playing.h"
#include "features/main_controller.h"
#include "tests/support/service_double.h"
#include "tests/support/test_server.h"

namespace trelvano::testing {

// Made once for the whole test run by the test's main(): the X server, the service double and
// the media server. Null when Xvfb is missing; `problem` says what else went wrong.
struct DesktopWorld {
    ServiceDouble service;
    TestServer media;
    std::string problem;

    // Billboard videos 0 to 4 play the served clip and each lasts ten minutes, so that only
    // "next" moves a run on within a test's time.
    static constexpr int kPlayableVideos = 5;
    static constexpr int kItemMilliseconds = 600000;
};
DesktopWorld* World();

// Sets up the X server, the application object and the world; answers the tests' exit code.
int RunDesktopTests(int argc, char* argv[]);

// One run of the program, as main() wires it.
class DesktopProgram {
  public:
    DesktopProgram();
    ~DesktopProgram();

    QtUiHost& host() { return host_; }
    MainWindow& window() { return host_.Window(); }
    MainController& controller() { return controller_; }
    MprisService& mediaControls() { return mediaControls_; }
    int exitRoutines() const { return exitRoutines_; }

    // Runs the window on this, the GUI thread, while `drive` runs on a thread of its own; the
    // window is closed when `drive` returns, unless it has closed already. Answers the exit code.
    int RunDriven(std::function<void()> drive);

    // From the driving thread: runs `task` on the GUI thread and answers what it answered.
    template <typename Task>
    auto OnGui(Task task) -> std::invoke_result_t<Task> {
        using Result = std::invoke_result_t<Task>;
        if constexpr (std::is_void_v<Result>) {
            QMetaObject::invokeMethod(&window(), task, Qt::BlockingQueuedConnection);
        } else {
            Result result{};
            QMetaObject::invokeMethod(
                &window(), [&] { result = task(); }, Qt::BlockingQueuedConnection);
            return result;
        }
    }
    // From the driving thread: hands `task` to the GUI thread without waiting for it, for what
    // does not return soon (a playback run).
    void Post(std::function<void()> task);
    // From the driving thread: polls `done` until it holds, for `limit` at most.
    static bool WaitUntil(const std::function<bool()>& done,
                          std::chrono::seconds limit = std::chrono::seconds(30));

    // Selects `row` of the video billboard and plays from it as a double-click would.
    void PlayVideoRow(int row);
    // What the video billboard shows in `row` (UTF-8), read from the driving thread.
    std::string VideoTitle(int row);
    int VideoRows();

  private:
    QtUiHost host_;
    MainController controller_;
    WindowNowPlaying nowPlaying_;
    MprisService mediaControls_;
    int exitRoutines_ = 0;
};

// The item the link of the video billboard's `row` names.
std::string VideoItemId(int row);
// True once the double has been asked for the item info of `itemId`.
bool ItemInfoAskedFor(const std::string& itemId);

// Runs a command line and answers its standard output without the final line end.
std::string RunTool(const std::string& command);

}  // namespace trelvano::testing
