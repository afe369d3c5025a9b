// Saving media from the window while it stays live: the program's window, its saving thread and
// progress window, against an in-process service double serving large media. Prints the
// longest gap between ticks of a 5 ms timer on the GUI thread while the saves run, the longest
// stretch of processor time the GUI thread spent between two ticks (its own work, whatever the
// machine's load), and the throughput.
//
//   save_bench [SAVES [MEGABYTES]]   default: 3 saves of 64 MB each, queued at once; 0 saves
//                                    ticks for 5 s with nothing to do: the machine's own gaps
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/host/qt_ui_host.h"
#include "app/saving/media_saving.h"
#include "app/saving/save_progress_dialog.h"
#include "app/window/main_window.h"
#include "features/ui/window_roles.h"
#include "http/transport_settings.h"
#include "tests/support/service_double.h"
#include "tests/support/temp_folder.h"

namespace {

// Processor time the calling thread has used, in microseconds.
long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int saves = argc > 1 ? std::atoi(argv[1]) : 3;
    const std::size_t megabytes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 64;
    if (saves < 0 || megabytes < 1) {
        std::fprintf(stderr, "usage: save_bench [SAVES [MEGABYTES]]\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    trelvano::testing::ServiceDouble service;
    trelvano::testing::TempFolder home;
    if (!service.Start() || home.path().empty()) {
        std::fprintf(stderr, "the service double or the folder did not start\n");
        return 1;
    }
    service.SetMedia(std::string(megabytes << 20, 'v'), "");
    trelvano::InstallTransportSettings({.extraCaFile = service.CaFile(),
                                        .processPendingEvents = nullptr,
                                        .cancelRequested = nullptr});

    trelvano::QtUiHost host;
    trelvano::MediaSaving saving(host, service.Hosts(),
                                 {home.path() + "/Videos", home.path() + "/Music"});
    for (int row = 0; row < saves; ++row) {
        host.ListAppendRow(trelvano::kCustomList);
        host.ListSetCell(trelvano::kCustomList, row, trelvano::CustomColumn::Title,
                         "save " + std::to_string(row));
        host.ListSetCell(trelvano::kCustomList, row, trelvano::CustomColumn::Link,
                         "https://v/video/73000000000000" + std::to_string(10000 + row));
    }

    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    long long lastCpu = 0;
    long long longestBusyUs = 0;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (sinceTick.isValid()) {
            longestGap = std::max(longestGap, sinceTick.elapsed());
        }
        sinceTick.restart();
        const long long cpu = ThreadCpuMicroseconds();
        if (lastCpu > 0) {
            longestBusyUs = std::max(longestBusyUs, cpu - lastCpu);
        }
        lastCpu = cpu;
        QLabel* last = saving.Progress().Figures(saves);
        const bool done =
            saves == 0 ? clock.elapsed() > 5000
                       : last != nullptr && !saving.Progress().CancelButton(saves)->isEnabled();
        if (done || clock.elapsed() > 600000) {
            ticker.stop();
            const double seconds = clock.elapsed() / 1000.0;
            std::printf(
                "saves %d of %zu MB in %.2f s: %.1f MB/s\nlongest_gap_ms %lld\n"
                "longest_gui_busy_ms %.1f\n",
                saves, megabytes, seconds, saves * megabytes / seconds,
                static_cast<long long>(longestGap), longestBusyUs / 1000.0);
            host.Window().close();
        }
    });
    QTimer::singleShot(0, [&] {
        host.Window().Pages()->setCurrentIndex(trelvano::TabPage::CustomList);
        clock.start();
        for (int row = 0; row < saves; ++row) {
            host.ListSetCurrentRow(trelvano::kCustomList, row);
            saving.Actions().saveRow->trigger();
        }
        ticker.start();
    });
    return host.RunMainWindow();
}
