// What the saving benchmarks share: their arguments, a service double serving media of one size,
// the window with its saving as main() wires them, and a run of the window until a save is done.
#pragma once

#include <QApplication>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "app/host/qt_ui_host.h"
#include "app/saving/media_saving.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace trelvano::bench {

// "NAME [COUNT [MEGABYTES]]".
struct SaveBenchArguments {
    int count;
    std::size_t megabytes;
};

// The arguments, or nothing (with the usage on stderr) when COUNT is under `leastCount` or
// MEGABYTES under 1.
std::optional<SaveBenchArguments> ReadSaveBenchArguments(int argc, char* argv[],
                                                         const SaveBenchArguments& defaults,
                                                         int leastCount, const char* usage);

class SaveBenchStage {
  public:
    // Sets the platform to offscreen and makes the application.
    SaveBenchStage(int& argc, char* argv[]);

    // Starts the double serving a video of `megabytes` MB in a home folder of its own, and has the
    // transport trust it; false (with a line on stderr) when either did not start.
    bool Serve(std::size_t megabytes);
    // The window and its saving, keeping their state in the home folder.
    void OpenWindow();

    testing::ServiceDouble& Service() { return service_; }
    const std::string& Home() const { return home_.path(); }
    QtUiHost& Host() { return *host_; }
    MediaSaving& Saving() { return *saving_; }

    // Runs the window: `start` once its loop runs, then `done` every 5 ms until it answers true or
    // ten minutes have passed; then `report`, and the window closes. Answers the exit code.
    int Run(const std::function<void()>& start, const std::function<bool()>& done,
            const std::function<void()>& report);

  private:
    QApplication application_;
    testing::ServiceDouble service_;
    testing::TempFolder home_;
    std::optional<QtUiHost> host_;
    std::optional<MediaSaving> saving_;
};

}  // namespace trelvano::bench
