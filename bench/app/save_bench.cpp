// Saving media from the window while it stays live: the program's window, its saving thread and
// progress window, against an in-process service double serving large media. Prints the
// longest gap between ticks of a 5 ms timer on the GUI thread while the saves run, the longest
// stretch of processor time the GUI thread spent between two ticks (its own work, whatever the
// machine's load), and the throughput.
//
//   save_bench [SAVES [MEGABYTES]]   default: 3 saves of 64 MB each, queued at once; 0 saves
//                                    ticks for 5 s with nothing to do: the machine's own gaps
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>
#include <string>

#include "app/saving/save_progress_dialog.h"
#include "app/window/main_window.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/app/save_bench_stage.h"
#include "features/ui/window_roles.h"

namespace {

using namespace trelvano;

// Rows of the custom list, one for each save.
void ListSaves(QtUiHost& host, int saves) {
    for (int row = 0; row < saves; ++row) {
        host.ListAppendRow(kCustomList);
        host.ListSetCell(kCustomList, row, CustomColumn::Title, "save " + std::to_string(row));
        host.ListSetCell(kCustomList, row, CustomColumn::Link,
                         "https://v/video/73000000000000" + std::to_string(10000 + row));
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    const auto arguments = bench::ReadSaveBenchArguments(argc, argv, {.count = 3, .megabytes = 64},
                                                         0, "save_bench [SAVES [MEGABYTES]]");
    if (!arguments) {
        return 2;
    }
    const int saves = arguments->count;
    bench::SaveBenchStage stage(argc, argv);
    if (!stage.Serve(arguments->megabytes)) {
        return 1;
    }
    stage.OpenWindow();
    QtUiHost& host = stage.Host();
    MediaSaving& saving = stage.Saving();
    ListSaves(host, saves);

    bench::GuiThreadMeter meter;
    QElapsedTimer clock;
    return stage.Run(
        [&] {
            host.Window().Pages()->setCurrentIndex(TabPage::CustomList);
            clock.start();
            meter.Start();
            for (int row = 0; row < saves; ++row) {
                host.ListSetCurrentRow(kCustomList, row);
                saving.Actions().saveRow->trigger();
            }
        },
        [&] {
            QLabel* last = saving.Progress().Figures(saves);
            return saves == 0
                       ? clock.elapsed() > 5000
                       : last != nullptr && !saving.Progress().CancelButton(saves)->isEnabled();
        },
        [&] {
            const bench::GuiThreadFigures gui = meter.Stop();
            const double seconds = static_cast<double>(clock.elapsed()) / 1000.0;
            std::printf(
                "saves %d of %zu MB in %.2f s: %.1f MB/s\nlongest_gap_ms %lld\n"
                "longest_gui_busy_ms %.1f\n",
                saves, arguments->megabytes, seconds,
                static_cast<double>(saves) * static_cast<double>(arguments->megabytes) / seconds,
                static_cast<long long>(gui.longestGapMs), gui.longestBusyMs);
        });
}
