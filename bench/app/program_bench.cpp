// The program as main() builds it, pointed at a running service double, measured from inside:
//
//   program_bench rss HOST CA_FILE   peak RSS (KiB) once the four lists are filled
//   program_bench gap HOST CA_FILE   the longest gap between ticks of a 5 ms timer on the GUI
//                                    thread while a Refresh runs (the double should delay
//                                    every answer)
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/window/main_window.h"
#include "bench/app/bench_program.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/app/process_memory.h"

int main(int argc, char* argv[]) {
    using namespace trelvano::bench;
    if (argc != 4 || (std::strcmp(argv[1], "rss") != 0 && std::strcmp(argv[1], "gap") != 0)) {
        std::fprintf(stderr, "usage: program_bench rss|gap HOST CA_FILE\n");
        return 2;
    }
    const bool measureGap = std::strcmp(argv[1], "gap") == 0;
    PrepareProcess();
    QApplication application(argc, argv);
    BenchProgram program(argv[2], argv[3]);

    QElapsedTimer sinceStart;
    sinceStart.start();
    GuiStallMeter stalls;
    QElapsedTimer refreshClock;
    QTimer refreshEnded;
    QTimer poll;
    poll.setInterval(50);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (sinceStart.elapsed() > 120000) {
            std::fprintf(stderr, "the billboards did not fill in time\n");
            program.Window().close();
            return;
        }
        if (!program.BillboardsFilled()) {
            return;
        }
        poll.stop();
        if (!measureGap) {
            std::printf("peak_rss_kib %ld\n", PeakRssKib());
            program.Window().close();
            return;
        }
        // Refresh loads on a background thread; the ticker fires whenever the GUI thread is free,
        // until the load has ended.
        QTimer::singleShot(0, [&] {
            stalls.Start();
            refreshClock.start();
            program.Controller().OnRefresh();
            refreshEnded.start();
        });
    });
    poll.start();
    refreshEnded.setInterval(5);
    QObject::connect(&refreshEnded, &QTimer::timeout, [&] {
        if (program.Controller().IsLoadingBillboards()) {
            return;
        }
        refreshEnded.stop();
        stalls.Stop();
        std::printf("refresh_ms %lld\nlongest_gap_ms %lld\n",
                    static_cast<long long>(refreshClock.elapsed()),
                    static_cast<long long>(stalls.LongestGapMs()));
        program.Window().close();
    });
    return program.Host().RunMainWindow();
}
