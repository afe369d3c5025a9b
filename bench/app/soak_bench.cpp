// The soak: the program as main() wires it, under a real X server, plays a single-loop run of the
// service double's clip, item after item, as a person's double-click starts it.
//
//   soak_bench HOST CA_FILE TIMING_LOG [--items N] [--warm-up W] [--clip-ms MS] [--think-ms MS]
//              [--mpris 1]
//
// The double runs with --keep-alive-media --number-play-urls --timing-log TIMING_LOG, a clip
// shaped as the service's, and item durations of its choice. Printed: resident memory after W items
// and after N, its growth per 100 items after warm-up, the longest GUI stalls (while the first item
// starts, and during the switches after it), how long the GUI thread stood still at each switch,
// and from the double's timing log how long each item took from its item-info request to the
// player's request for its media. With --mpris 1 the desktop's media controls are on the session
// bus too, as main() puts them, for mpris_panel_probe to ask. With BENCH_SMAPS_OUT set, the
// memory maps are kept at every hundredth item (BENCH_SMAPS_OUT.itemN), to tell where it grew.
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/mpris/mpris_service.h"
#include "app/window/main_window.h"
#include "app/window_now_playing.h"
#include "bench/app/bench_program.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/app/process_memory.h"
#include "bench/app/request_timeline.h"
#include "features/ui/window_roles.h"

namespace trelvano::bench {
namespace {

struct SoakOptions {
    std::string serviceHost;
    std::string caFile;
    std::string timingLog;
    int items = 1000;
    int warmUp = 100;
    int clipMs = 2000;
    // How long after moving the pointer onto the list the person double-clicks.
    int thinkMs = 1000;
    bool mpris = false;
};

struct MemorySample {
    int item = 0;
    long rssKib = 0;
};

// Least-squares growth of resident memory per item over the samples from `fromItem` on.
double GrowthKibPerItem(const std::vector<MemorySample>& samples, int fromItem) {
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const MemorySample& sample : samples) {
        if (sample.item < fromItem) {
            continue;
        }
        const double x = sample.item;
        const double y = static_cast<double>(sample.rssKib);
        n += 1;
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
    }
    const double denominator = n * sxx - sx * sx;
    return denominator > 0 ? (n * sxy - sx * sy) / denominator : 0;
}

class Soak {
  public:
    Soak(const SoakOptions& options, BenchProgram& program)
        : options_(options), program_(program) {}

    // Waits for the lists, then double-clicks the first row of the video list in single-loop
    // mode; the run goes on until enough items have played.
    void Begin() {
        QObject::connect(program_.Window().MediaUrlEdit(), &QLineEdit::textChanged,
                         program_.Window().MediaUrlEdit(), [this] { OnItemStarted(); });
        poll_.setInterval(50);
        QObject::connect(&poll_, &QTimer::timeout, [this] { WaitForLists(); });
        poll_.start();
        clock_.start();
    }

    void Report() const;
    void PrintSwitchBlocks() const;
    void PrintLongestStalls() const;

  private:
    void WaitForLists() {
        if (clock_.elapsed() > 120000) {
            std::fprintf(stderr, "the billboards did not fill in time\n");
            program_.Window().close();
            return;
        }
        if (!program_.BillboardsFilled()) {
            return;
        }
        poll_.stop();
        std::printf("lists_filled_rss_kib %ld\n", CurrentRssKib());
        // A person moves the pointer onto the list, finds the row, then double-clicks it.
        QTest::mouseMove(FirstVideoList(), FirstVideoRow().center());
        QTimer::singleShot(options_.thinkMs, [this] { DoubleClickFirstVideo(); });
    }

    QWidget* FirstVideoList() { return program_.Window().List(kVideoList)->viewport(); }
    QRect FirstVideoRow() {
        QTreeWidget* videos = program_.Window().List(kVideoList);
        return videos->visualItemRect(videos->topLevelItem(0));
    }

    void DoubleClickFirstVideo() {
        std::printf("before_first_play_rss_kib %ld\n", CurrentRssKib());
        program_.Host().ComboSetSelection(kPlayModeCombo, 2);  // single loop
        const QRect row = FirstVideoRow();
        QWidget* videos = FirstVideoList();
        stalls_.Start();
        busy_.Start();
        // A double-click as a person makes it: press, release, press, double-click, release. The
        // run it starts goes on from the event loop until the window closes.
        QTest::mouseClick(videos, Qt::LeftButton, {}, row.center());
        QTest::mouseDClick(videos, Qt::LeftButton, {}, row.center());
    }

    void OnItemStarted() {
        ++items_;
        samples_.push_back({items_, CurrentRssKib()});
        if (items_ % 100 == 0) {
            KeepSmaps(".item" + std::to_string(items_));  // where it grew, when asked for
        }
        itemStartedAtMs_.push_back(stalls_.ElapsedMs());
        itemStartedAtBusyMs_.push_back(busy_.ElapsedMs());
        if (items_ == options_.items) {
            stalls_.Stop();
            busy_.Stop();
            // Leaves the handler that reported the item first.
            QTimer::singleShot(0, [this] { program_.Window().close(); });
        }
    }

    SoakOptions options_;
    BenchProgram& program_;
    QTimer poll_;
    QElapsedTimer clock_;
    GuiStallMeter stalls_;
    GuiBusyMeter busy_;
    // When each item started, on the stall meter's clock and on the busy meter's.
    std::vector<qint64> itemStartedAtMs_;
    std::vector<qint64> itemStartedAtBusyMs_;
    int items_ = 0;
    std::vector<MemorySample> samples_;
};

// How long the GUI thread stood still around each switch after the first: the longest gap that
// ended from 100 ms before the item started (its caption changed) to 300 ms after.
void Soak::PrintSwitchBlocks() const {
    std::vector<qint64> blocks;
    for (std::size_t item = 1; item < itemStartedAtMs_.size(); ++item) {
        const qint64 started = itemStartedAtMs_[item];
        blocks.push_back(stalls_.LongestGapMs(started - 100, started + 300));
    }
    if (blocks.empty()) {
        return;
    }
    std::sort(blocks.begin(), blocks.end());
    std::printf("switch_gui_block_ms median %lld p90 %lld max %lld\n",
                static_cast<long long>(blocks[blocks.size() / 2]),
                static_cast<long long>(blocks[blocks.size() * 9 / 10]),
                static_cast<long long>(blocks.back()));
    // What the gaps of more than 16 ms near a switch were made of.
    GuiStallMeter::Gap total{0, 0, 0, 0};
    for (std::size_t item = 1; item < itemStartedAtMs_.size(); ++item) {
        const qint64 started = itemStartedAtMs_[item];
        const GuiStallMeter::Gap sum =
            stalls_.SumOfGapsLongerThan(16, started - 100, started + 300);
        total.endedAtMs += sum.endedAtMs;
        total.lengthMs += sum.lengthMs;
        total.cpuMs += sum.cpuMs;
        total.readyWaitMs += sum.readyWaitMs;
    }
    std::printf(
        "switch_gaps_over_16ms count %lld length_ms %lld gui_cpu_ms %.0f ready_wait_ms %.0f "
        "blocked_or_asleep_ms %.0f\n",
        static_cast<long long>(total.endedAtMs), static_cast<long long>(total.lengthMs),
        total.cpuMs, total.readyWaitMs,
        static_cast<double>(total.lengthMs) - total.cpuMs - total.readyWaitMs);
    // The same window in processor time the GUI thread spent between two ticks: its own work,
    // which a loaded machine does not lengthen.
    std::vector<double> busy;
    for (std::size_t item = 1; item < itemStartedAtBusyMs_.size(); ++item) {
        const qint64 started = itemStartedAtBusyMs_[item];
        busy.push_back(busy_.LongestMs(started - 100, started + 300));
    }
    std::sort(busy.begin(), busy.end());
    std::printf("switch_gui_busy_ms median %.1f p90 %.1f max %.1f over_16 %ld\n",
                busy[busy.size() / 2], busy[busy.size() * 9 / 10], busy.back(),
                static_cast<long>(
                    std::count_if(busy.begin(), busy.end(), [](double ms) { return ms > 16; })));
}

// The five longest stalls after the first item, each with the item it happened in, so that a
// stall can be matched with that item's start in the double's log.
void Soak::PrintLongestStalls() const {
    std::vector<GuiStallMeter::Gap> gaps = stalls_.LongGaps();
    std::sort(gaps.begin(), gaps.end(),
              [](const auto& a, const auto& b) { return a.lengthMs > b.lengthMs; });
    std::printf("longest_stalls_ms_at_item");
    int shown = 0;
    for (const GuiStallMeter::Gap& gap : gaps) {
        const auto item = std::upper_bound(itemStartedAtMs_.begin(), itemStartedAtMs_.end(),
                                           gap.endedAtMs - gap.lengthMs) -
                          itemStartedAtMs_.begin();
        if (item < 2 || shown == 5) {
            continue;
        }
        std::printf(" %lld@%ld(cpu:%.1f,ready-wait:%.1f)", static_cast<long long>(gap.lengthMs),
                    static_cast<long>(item), gap.cpuMs, gap.readyWaitMs);
        ++shown;
    }
    std::printf("\n");
}

void Soak::Report() const {
    const auto rssAt = [this](int item) {
        for (const MemorySample& sample : samples_) {
            if (sample.item == item) {
                return sample.rssKib;
            }
        }
        return 0L;
    };
    std::printf("items %d\n", items_);
    std::printf("warm_up_items %d\n", options_.warmUp);
    std::printf("rss_warm_kib %ld\n", rssAt(options_.warmUp));
    std::printf("rss_end_kib %ld\n", rssAt(items_));
    std::printf("growth_kib_per_100_items %.1f\n",
                100.0 * GrowthKibPerItem(samples_, options_.warmUp));
    // The curve behind the fit, every 100 items.
    std::printf("rss_kib_at_item");
    for (const MemorySample& sample : samples_) {
        if (sample.item % 100 == 0) {
            std::printf(" %d:%ld", sample.item, sample.rssKib);
        }
    }
    std::printf("\n");
    std::printf("peak_rss_kib %ld\n", PeakRssKib());
    // The first item may start the media framework; the switches after it are measured apart.
    const qint64 switchesFrom =
        itemStartedAtMs_.size() > 1 ? itemStartedAtMs_[1] : GuiStallMeter::kEnd;
    std::printf("first_item_gui_stall_ms %lld\n",
                static_cast<long long>(stalls_.LongestGapMs(0, switchesFrom)));
    std::printf("switches_longest_gui_stall_ms %lld\n",
                static_cast<long long>(stalls_.LongestGapMs(switchesFrom)));
    std::printf("switches_gui_stalls_over_50ms %d\n", stalls_.GapsLongerThan(50, switchesFrom));
    PrintSwitchBlocks();
    PrintLongestStalls();

    // The double writes its log every 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<ItemStart> starts = ReadItemStarts(options_.timingLog, options_.clipMs);
    int withoutMedia = 0;
    for (const ItemStart& start : starts) {
        withoutMedia += start.latencyMs < 0 ? 1 : 0;
    }
    std::printf("items_without_media_request %d\n", withoutMedia);
    const LatencySummary first = Summarise(starts, true, false, 1.0);
    const LatencySummary playing = Summarise(starts, false, false, 0.9);
    const LatencySummary silence = Summarise(starts, false, true, 0.9);
    std::printf("first_play_ms %.1f\n", first.medianMs);
    std::printf("switch_from_playing count %d median_ms %.1f p90_ms %.1f max_ms %.1f\n",
                playing.count, playing.medianMs, playing.quantileMs, playing.maxMs);
    std::printf("switch_after_silence count %d median_ms %.1f p90_ms %.1f max_ms %.1f\n",
                silence.count, silence.medianMs, silence.quantileMs, silence.maxMs);
}

bool ParseOptions(int argc, char* argv[], SoakOptions& options) {
    if (argc < 4) {
        return false;
    }
    options.serviceHost = argv[1];
    options.caFile = argv[2];
    options.timingLog = argv[3];
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--items") {
            options.items = value;
        } else if (key == "--warm-up") {
            options.warmUp = value;
        } else if (key == "--clip-ms") {
            options.clipMs = value;
        } else if (key == "--think-ms") {
            options.thinkMs = value;
        } else if (key == "--mpris") {
            options.mpris = value != 0;
        } else {
            return false;
        }
    }
    return options.items > 0 && options.warmUp > 0 && options.warmUp <= options.items;
}

}  // namespace
}  // namespace trelvano::bench

int main(int argc, char* argv[]) {
    using namespace trelvano::bench;
    SoakOptions options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: soak_bench HOST CA_FILE TIMING_LOG [--items N] [--warm-up W] "
                     "[--clip-ms MS] [--think-ms MS] [--mpris 1]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PrepareProcess();
    QApplication application(argc, argv);
    BenchProgram program(options.serviceHost, options.caFile);
    Soak soak(options, program);
    std::unique_ptr<trelvano::WindowNowPlaying> nowPlaying;
    std::unique_ptr<trelvano::MprisService> mediaControls;
    if (options.mpris) {
        nowPlaying = std::make_unique<trelvano::WindowNowPlaying>(program.Window(),
                                                                  program.Host().Lifetime());
        mediaControls = std::make_unique<trelvano::MprisService>(*nowPlaying);
        if (!mediaControls->Start()) {
            std::fprintf(stderr, "the media controls could not take the session bus\n");
        }
    }
    soak.Begin();
    const int exitCode = program.Host().RunMainWindow();
    soak.Report();
    return exitCode;
}
