// The start-up load filling the real window (offscreen), against an in-process service double:
//
//   fill_bench [RUNS]
//
// start_fill_ratio  start -> the four lists filled, over plain libcurl fetching the same four
//                   documents plus filling their rows into the in-memory host; medians of RUNS
//                   runs taken in turns (default 9)
// big_billboard_ms  with a video billboard of 3,000 entries: from the end of the list before it
//                   (when its request goes out) to its last row shown; median
// big_billboard_gap_ms  the longest gap between ticks of a 5 ms timer on the GUI thread during
//                   those start-up loads; the largest of the runs
// big_billboard_busy_ms  the longest stretch of processor time the GUI thread spent between two
//                   of those ticks: its own work, which a loaded machine does not lengthen
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "bench/app/bench_program.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/plain_fetch.h"
#include "features/lists/billboard_loader.h"
#include "features/ui/window_roles.h"
#include "tests/support/in_memory_ui_host.h"
#include "tests/support/service_double.h"
#include "tests/support/service_fixtures.h"

namespace {

using namespace trelvano;
using trelvano::bench::BenchProgram;
using trelvano::bench::GuiThreadFigures;
using trelvano::bench::GuiThreadMeter;
using trelvano::bench::Settle;

constexpr Billboard kOrder[] = {Billboard::HotTopics, Billboard::RisingTopics, Billboard::Videos,
                                Billboard::HotSongs};
constexpr int kBigBillboard = 3000;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct StartupLoad {
    // When the last row of each list landed, in ms from the start.
    std::map<ListControl, double> lastRowMs;
    GuiThreadFigures gui;
    bool filled = false;
};

// A fresh window shown; then what its created event does, timed until the four lists are full.
StartupLoad TimeStartupLoad(const ServiceHosts& hosts, const std::string& caFile) {
    BenchProgram program(hosts.creatorHost, caFile);
    program.Window().show();
    Settle(100);
    StartupLoad load;
    QElapsedTimer clock;
    for (Billboard billboard : kOrder) {
        const ListControl list = BillboardList(billboard);
        QTreeWidget* widget = program.Window().List(list);
        QObject::connect(widget->model(), &QAbstractItemModel::rowsInserted, widget,
                         [&load, &clock, list] {
                             load.lastRowMs[list] = static_cast<double>(clock.nsecsElapsed()) / 1e6;
                         });
    }
    GuiThreadMeter meter;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (program.BillboardsFilled() || clock.elapsed() > 60000) {
            loop.quit();
        }
    });
    meter.Start();
    clock.start();
    program.Controller().OnWindowCreated();
    poll.start();
    loop.exec();
    load.gui = meter.Stop();
    load.filled = program.BillboardsFilled();
    // Ends the run while the controller that its exit routine calls still exists.
    program.Host().Lifetime().Finish();
    return load;
}

// The same four documents fetched by plain libcurl, their rows filled into the in-memory host.
double TimePlainFill(const ServiceHosts& hosts, const std::string& caFile) {
    QElapsedTimer clock;
    clock.start();
    testing::InMemoryUiHost ui;
    int type = 0;
    for (Billboard billboard : kOrder) {
        static constexpr const char* kTypes[] = {"1", "9", "4", "5"};
        const std::string url =
            "https://" + hosts.creatorHost +
            "/aweme/v1/creator/data/billboard/?billboard_type=" + kTypes[type++];
        if (auto rows = BillboardRows(billboard, bench::PlainFetch(url, caFile))) {
            ui.ListAppendRows(BillboardList(billboard), std::move(*rows), nullptr);
        }
    }
    return static_cast<double>(clock.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char* argv[]) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::PrepareProcess();
    QApplication application(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    testing::ServiceDouble service;
    if (!service.Start()) {
        std::fprintf(stderr, "the service double did not start\n");
        return 1;
    }
    const ServiceHosts hosts = service.Hosts();
    const std::string caFile = service.CaFile();

    std::vector<double> window;
    std::vector<double> plain;
    TimeStartupLoad(hosts, caFile);  // warms the transport and the window's first showing
    for (int i = 0; i < runs; ++i) {
        const StartupLoad load = TimeStartupLoad(hosts, caFile);
        if (!load.filled) {
            std::fprintf(stderr, "the billboards did not fill in time\n");
            return 1;
        }
        window.push_back(load.lastRowMs.at(kHotSongsList));
        plain.push_back(TimePlainFill(hosts, caFile));
    }
    std::printf("start_fill_ms %.2f\nplain_fill_ms %.2f\nstart_fill_ratio %.3f\n", Median(window),
                Median(plain), Median(window) / Median(plain));

    service.SetBillboard(4, testing::BillboardJson(4, kBigBillboard));
    std::vector<double> big;
    qint64 longestGap = 0;
    double longestBusy = 0;
    for (int i = 0; i < std::max(3, runs / 2); ++i) {
        const StartupLoad load = TimeStartupLoad(hosts, caFile);
        if (!load.filled || load.lastRowMs.count(kVideoList) == 0) {
            std::fprintf(stderr, "the big billboard did not fill in time\n");
            return 1;
        }
        big.push_back(load.lastRowMs.at(kVideoList) - load.lastRowMs.at(kRisingTopicsList));
        longestGap = std::max(longestGap, load.gui.longestGapMs);
        longestBusy = std::max(longestBusy, load.gui.longestBusyMs);
    }
    std::printf("big_billboard_ms %.2f\nbig_billboard_gap_ms %lld\nbig_billboard_busy_ms %.1f\n",
                Median(big), static_cast<long long>(longestGap), longestBusy);
    service.Stop();
    curl_global_cleanup();
    return 0;
}
