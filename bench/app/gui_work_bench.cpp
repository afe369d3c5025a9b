// The longest piece of the program's own work on the GUI thread in the real window (offscreen),
// against an in-process service double whose every answer comes DELAY_MS late:
//
//   gui_work_bench [DELAY_MS]        default 0
//
// run_busy_ms       a 100-item sequential run over the video billboard (items of 100 ms, so
//                   each wait is 400 ms): the most processor time the GUI thread spent between
//                   two ticks of a 5 ms timer on it (frame painting is the player's own thread)
// batch_add_busy_ms the same during a batch add of 50 short links
// listing_busy_ms   the same during a 1,000-work listing (48 pages)
// *_gap_ms          the longest gap between those ticks: wall time, which a loaded machine
//                   lengthens
// switch_ms         median, over the run's items after the first, from the item-info request
//                   (sent as the wait before it ends) to the player's request for its media
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/window/main_window.h"
#include "bench/app/bench_program.h"
#include "bench/app/gui_stall_meter.h"
#include "features/ui/window_roles.h"
#include "tests/support/service_double.h"
#include "text/charset.h"

namespace {

using namespace trelvano;
using trelvano::bench::BenchProgram;
using trelvano::bench::GuiThreadFigures;
using trelvano::bench::GuiThreadMeter;
using trelvano::testing::ServiceDouble;

constexpr int kRunItems = 100;
constexpr int kItemMs = 100;
constexpr int kBatchLinks = 50;
constexpr int kListedWorks = 1000;
constexpr const char* kItemInfoPath = "/web/api/v2/aweme/iteminfo/";

struct Piece {
    double busyMs = 0;
    long long gapMs = 0;
    double seconds = 0;
    bool done = false;
};

// Runs the window's events until `done` answers true or `limitMs` pass, closing every message
// box as a person would, and measures the GUI thread meanwhile.
Piece Measure(const std::function<void()>& start, const std::function<bool()>& done, int limitMs) {
    GuiThreadMeter meter;
    QElapsedTimer clock;
    meter.Start();
    clock.start();
    start();
    // Polled by a timer, which also fires inside a message box's own loop and closes it.
    Piece piece;
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->close();
        }
        piece.done = piece.done || done();
        if (piece.done || clock.elapsed() > limitMs) {
            loop.quit();
        }
    });
    poll.start();
    loop.exec();
    piece.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    const GuiThreadFigures gui = meter.Stop();
    piece.busyMs = gui.longestBusyMs;
    piece.gapMs = gui.longestGapMs;
    return piece;
}

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Median of item-info request -> next media request over the items after the first.
double MedianSwitchMs(const ServiceDouble& service, int* count) {
    std::vector<std::chrono::steady_clock::time_point> infos;
    std::vector<std::chrono::steady_clock::time_point> media;
    for (const auto& request : service.Requests()) {
        if (StartsWith(request.target, kItemInfoPath)) {
            infos.push_back(request.receivedAt);
        } else if (StartsWith(request.target, "/media/")) {
            media.push_back(request.receivedAt);
        }
    }
    std::sort(media.begin(), media.end());
    std::vector<double> latencies;
    for (std::size_t i = 1; i < infos.size(); ++i) {
        const auto next = std::lower_bound(media.begin(), media.end(), infos[i]);
        const bool beforeNextItem =
            i + 1 == infos.size() || (next != media.end() && *next < infos[i + 1]);
        if (next != media.end() && beforeNextItem) {
            latencies.push_back(
                std::chrono::duration<double, std::milli>(*next - infos[i]).count());
        }
    }
    *count = static_cast<int>(latencies.size());
    if (latencies.empty()) {
        return -1;
    }
    std::sort(latencies.begin(), latencies.end());
    return latencies[latencies.size() / 2];
}

std::size_t ItemInfoRequests(const ServiceDouble& service) {
    return service.RequestsTo(kItemInfoPath).size();
}

// The 100-item sequential run over the video billboard, until the last item's wait is over.
Piece MeasureRun(BenchProgram& program, const ServiceDouble& service, int delayMs) {
    QtUiHost& host = program.Host();
    QElapsedTimer sinceLast;
    return Measure(
        [&] {
            host.ComboSetSelection(kPlayModeCombo, 0);
            host.ListSetCurrentRow(kVideoList, 0);
            program.Controller().OnListDoubleClicked(kVideoList);
        },
        [&] {
            // The last item's wait is over some time after its info was asked for.
            if (ItemInfoRequests(service) < static_cast<std::size_t>(kRunItems)) {
                return false;
            }
            if (!sinceLast.isValid()) {
                sinceLast.start();
            }
            return sinceLast.elapsed() > delayMs + kItemMs + 300 + 200;
        },
        kRunItems * (2 * delayMs + kItemMs + 1000));
}

// A batch add of 50 short links, until all are in the custom list.
Piece MeasureBatchAdd(BenchProgram& program, const ServiceDouble& service, int delayMs) {
    QtUiHost& host = program.Host();
    Text links;
    for (int i = 0; i < kBatchLinks; ++i) {
        links += "https://" + service.Hosts().shortLinkHost +
                 trelvano::testing::kShortLinkThreeUrls + "\r\n";
    }
    host.EditSetText(kShareLinkEdit, links);
    return Measure([&] { program.Controller().OnBatchAddShareLinks(); },
                   [&] { return host.ListRowCount(kCustomList) >= kBatchLinks; },
                   kBatchLinks * (4 * delayMs + 1000));
}

// The 1,000-work listing, until all its rows are in.
Piece MeasureListing(BenchProgram& program, int delayMs) {
    QtUiHost& host = program.Host();
    host.EditSetText(kShareLinkEdit, "https://www.douyin.com/user/MS4wLjABAAAAthousand");
    return Measure([&] { program.Controller().OnListUserWorks(); },
                   [&] { return host.ListRowCount(kUserWorksList) >= kListedWorks; },
                   60 * (2 * delayMs + 1000));
}

}  // namespace

int main(int argc, char* argv[]) {
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    trelvano::bench::PrepareProcess();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);

    ServiceDouble service;
    trelvano::testing::ServiceDoubleOptions options;
    options.billboardEntries = kRunItems;
    options.itemDurationsMs = {kItemMs};
    options.plainHttpMedia = true;  // the player's HTTP source trusts only the system's CAs
    options.extraUsers = {{"MS4wLjABAAAAthousand", "thousand", kListedWorks}};
    if (!service.Start(options)) {
        std::fprintf(stderr, "the service double did not start\n");
        return 1;
    }
    BenchProgram program(service.Hosts().creatorHost, service.CaFile());
    program.Window().show();
    const Piece fill = Measure([&] { program.Controller().OnWindowCreated(); },
                               [&] { return program.BillboardsFilled(kRunItems); }, 60000);
    if (!fill.done) {
        std::fprintf(stderr, "the billboards did not fill\n");
        return 1;
    }
    service.SetDelay(std::chrono::milliseconds(delayMs));
    service.ClearRequests();

    const Piece run = MeasureRun(program, service, delayMs);
    int switches = 0;
    const double switchMs = MedianSwitchMs(service, &switches);
    const std::size_t runItems = ItemInfoRequests(service);
    std::fprintf(stderr, "run: %zu items in %.1f s\n", runItems, run.seconds);
    const Piece batch = MeasureBatchAdd(program, service, delayMs);
    const Piece listing = MeasureListing(program, delayMs);

    std::printf(
        "delay_ms %d\nrun_items %zu\nrun_done %d\nrun_seconds %.1f\nrun_busy_ms %.2f\n"
        "run_gap_ms %lld\nswitch_ms %.1f\nswitch_count %d\n",
        delayMs, runItems, run.done ? 1 : 0, run.seconds, run.busyMs, run.gapMs, switchMs,
        switches);
    std::printf(
        "batch_add_done %d\nbatch_add_seconds %.1f\nbatch_add_busy_ms %.2f\n"
        "batch_add_gap_ms %lld\n",
        batch.done ? 1 : 0, batch.seconds, batch.busyMs, batch.gapMs);
    std::printf(
        "listing_done %d\nlisting_seconds %.1f\nlisting_busy_ms %.2f\nlisting_gap_ms %lld\n",
        listing.done ? 1 : 0, listing.seconds, listing.busyMs, listing.gapMs);
    // Ends the run while the controller that its exit routine calls still exists.
    program.Host().Lifetime().Finish();
    return run.done && batch.done && listing.done ? 0 : 1;
}
