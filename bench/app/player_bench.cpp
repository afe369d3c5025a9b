// The player alone under a real X server, its media served over TLS from loopback: how long the
// engine takes to make, how soon a picture reaches the screen, how long a switch holds the GUI
// thread, how resident memory grows over many items, and how long closing takes while playing.
//   player_bench [--items N] [--dwell-ms MS] [--tune-allocator]
// Needs DISPLAY (an X server with OpenGL, such as Xvfb with Mesa) and ffmpeg. Prints "key value".
#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/allocator_tuning.h"
#include "app/player/media_player_widget.h"
#include "app/player/player_video_widget.h"
#include "bench/app/gui_stall_meter.h"
#include "bench/app/process_memory.h"
#include "tests/app/player_stage.h"
#include "tests/app/x_screen.h"

namespace trelvano::bench {
namespace {

struct Options {
    int items = 200;
    int dwellMs = 300;
    bool tuneAllocator = false;
};

Options ReadOptions(int argc, char* argv[]) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--items") == 0 && i + 1 < argc) {
            options.items = std::max(2, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--dwell-ms") == 0 && i + 1 < argc) {
            options.dwellMs = std::max(0, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--tune-allocator") == 0) {
            options.tuneAllocator = true;
        }
    }
    return options;
}

// A 720x1280 H.264 clip of one colour with sound, its index at the end, as the service's are.
std::string MakeClip(const char* colour, const QString& path) {
    return testing::MakeMedia(std::string("-nostdin -f lavfi -i color=c=") + colour +
                                  ":size=720x1280:rate=30:d=2 -f lavfi -i sine=d=2 -c:v libx264 "
                                  "-b:v 1500k -pix_fmt yuv420p -c:a aac -shortest",
                              path);
}

bool Near(const QColor& seen, const QColor& wanted) {
    return std::abs(seen.red() - wanted.red()) < 60 &&
           std::abs(seen.green() - wanted.green()) < 60 &&
           std::abs(seen.blue() - wanted.blue()) < 60;
}

// Milliseconds until the middle of the picture shows `colour` on the X screen; -1 after 10 s.
// The screen is read from a thread of its own, so that reading it holds up no event.
qint64 UntilShown(const PlayerVideoWidget& video, const QColor& colour, const QElapsedTimer& from) {
    const std::string display = qEnvironmentVariable("DISPLAY").toStdString();
    const QPoint middle = video.mapToGlobal(video.rect().center());
    const QRect area(middle - QPoint(10, 10), QSize(20, 20));
    std::atomic<qint64> shownAt{-1};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done && from.elapsed() < 10000) {
            const std::optional<QColor> seen = MeanScreenColour(display, area);
            if (seen && Near(*seen, colour)) {
                shownAt = from.elapsed();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    while (shownAt < 0 && from.elapsed() < 10000) {
        QTest::qWait(5);
    }
    done = true;
    reader.join();
    return shownAt;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return -1;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The red and the blue clip served over TLS from loopback, trusted by the player.
bool ServeClips(const QTemporaryDir& media, testing::TlsMediaServer& clips) {
    const std::string red = MakeClip("red", media.filePath(QStringLiteral("red.mp4")));
    const std::string blue = MakeClip("blue", media.filePath(QStringLiteral("blue.mp4")));
    if (red.empty() || blue.empty()) {
        std::fprintf(stderr, "player_bench: no media or no certificates\n");
        return false;
    }
    clips.server.Handle("/red.mp4", testing::ServeMedia(red, "video/mp4"));
    clips.server.Handle("/blue.mp4", testing::ServeMedia(blue, "video/mp4"));
    if (!clips.Start()) {
        std::fprintf(stderr, "player_bench: no media or no certificates\n");
        return false;
    }
    clips.TrustedByThePlayer();
    return true;
}

// The player in a window as the main window gives it room, its engine's making timed.
MediaPlayerWidget* ShowPlayer(std::unique_ptr<QWidget>& window) {
    window = std::make_unique<QWidget>();
    window->resize(400, 700);
    QElapsedTimer clock;
    clock.start();
    auto* player = new MediaPlayerWidget(window.get());
    std::printf("engine_made_ms %.2f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    player->setGeometry(0, 0, 375, 667);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get())) {
        return nullptr;
    }
    QTest::qWait(200);
    return player;
}

struct Switches {
    std::vector<double> handOverMs;
    std::vector<double> frameMs;
    std::vector<qint64> handedOverAt;
    std::vector<qint64> handedOverAtBusy;
    long rssAt100 = 0;
};

// Items 1 to `options.items` in turn, red and blue, each shown for the dwell time.
Switches SwitchItems(MediaPlayerWidget& player, const testing::TestServer& server,
                     const Options& options, const GuiStallMeter& stalls,
                     const GuiBusyMeter& busy) {
    Switches switches;
    QElapsedTimer clock;
    clock.start();
    for (int item = 1; item <= options.items; ++item) {
        const bool isRed = item % 2 == 0;
        const std::string path =
            std::string(isRed ? "/red.mp4" : "/blue.mp4") + "?item=" + std::to_string(item);
        clock.restart();
        switches.handedOverAt.push_back(stalls.ElapsedMs());
        switches.handedOverAtBusy.push_back(busy.ElapsedMs());
        player.SetUrl(QString::fromStdString(server.Url(path)));
        switches.handOverMs.push_back(static_cast<double>(clock.nsecsElapsed()) / 1e6);
        switches.frameMs.push_back(
            static_cast<double>(UntilShown(*player.Video(), isRed ? Qt::red : Qt::blue, clock)));
        if (switches.frameMs.back() < 0) {
            std::fprintf(stderr, "item %d never shown: state %d, position %lld, source %s\n", item,
                         static_cast<int>(player.PlaybackState()), player.Position(),
                         qPrintable(player.Source().toString()));
        }
        QTest::qWait(options.dwellMs);
        if (item == 100) {
            switches.rssAt100 = CurrentRssKib();
        }
    }
    return switches;
}

// What the gaps of more than 16 ms were made of (the GUI thread's own work, waiting for a core, or
// blocked), and the processor time the GUI thread spent in one go: its own work, not the load.
void PrintGuiThread(const Switches& switches, const GuiStallMeter& stalls,
                    const GuiBusyMeter& busy) {
    const GuiStallMeter::Gap over16 = stalls.SumOfGapsLongerThan(16, 0, GuiStallMeter::kEnd);
    std::printf(
        "gui_gaps_over_16ms count %lld length_ms %lld gui_cpu_ms %.0f ready_wait_ms %.0f "
        "blocked_or_asleep_ms %.0f\n",
        static_cast<long long>(over16.endedAtMs), static_cast<long long>(over16.lengthMs),
        over16.cpuMs, over16.readyWaitMs,
        static_cast<double>(over16.lengthMs) - over16.cpuMs - over16.readyWaitMs);
    double longestBusyNearSwitch = 0;
    int busyOver16NearSwitch = 0;
    for (qint64 at : switches.handedOverAtBusy) {
        const double near = busy.LongestMs(at, at + 300);
        longestBusyNearSwitch = std::max(longestBusyNearSwitch, near);
        busyOver16NearSwitch += near > 16 ? 1 : 0;
    }
    std::printf("longest_gui_busy_within_300ms_of_a_switch_ms %.1f\n", longestBusyNearSwitch);
    std::printf("switches_with_gui_busy_over_16ms %d\n", busyOver16NearSwitch);
    std::printf("longest_gui_busy_ms %.1f\n", busy.LongestMs());
    std::printf("gui_busy_stretches_over_16ms %d\n", busy.LongerThan(16));
}

void PrintSwitches(const Switches& switches, const GuiStallMeter& stalls, const GuiBusyMeter& busy,
                   const Options& options) {
    const long rssEnd = CurrentRssKib();
    const std::vector<double>& handOverMs = switches.handOverMs;
    const std::vector<double>& frameMs = switches.frameMs;
    std::printf("switch_hand_over_median_ms %.3f\n", Median(handOverMs));
    std::printf("switch_hand_over_longest_ms %.3f\n",
                *std::max_element(handOverMs.begin(), handOverMs.end()));
    std::printf("switch_to_frame_median_ms %.1f\n", Median(frameMs));
    std::printf("switch_frames_missed %ld\n", std::count(frameMs.begin(), frameMs.end(), -1.0));
    qint64 longestNearSwitch = 0;
    for (qint64 at : switches.handedOverAt) {
        longestNearSwitch = std::max(longestNearSwitch, stalls.LongestGapMs(at, at + 60));
    }
    std::printf("longest_gui_stall_within_60ms_of_a_switch_ms %lld\n", longestNearSwitch);
    std::printf("longest_gui_stall_ms %lld\n", stalls.LongestGapMs());
    std::printf("gui_stalls_over_16ms %d\n", stalls.GapsLongerThan(16));
    PrintGuiThread(switches, stalls, busy);
    std::printf("rss_end_kib %ld\n", rssEnd);
    if (options.items > 100) {
        std::printf(
            "growth_kib_per_100_items %.1f\n",
            static_cast<double>(rssEnd - switches.rssAt100) * 100.0 / (options.items - 100));
    }
}

int Run(const Options& options) {
    QTemporaryDir media;
    testing::TlsMediaServer clips;
    if (!ServeClips(media, clips)) {
        return 1;
    }
    std::unique_ptr<QWidget> window;
    MediaPlayerWidget* player = ShowPlayer(window);
    if (player == nullptr) {
        return 1;
    }

    QElapsedTimer clock;
    clock.start();
    player->SetUrl(QString::fromStdString(clips.server.Url("/red.mp4?item=0")));
    std::printf("first_frame_ms %lld\n", UntilShown(*player->Video(), Qt::red, clock));
    QTest::qWait(options.dwellMs);

    GuiStallMeter stalls;
    stalls.Start();
    GuiBusyMeter busy;
    busy.Start();
    const Switches switches = SwitchItems(*player, clips.server, options, stalls, busy);
    stalls.Stop();
    busy.Stop();
    PrintSwitches(switches, stalls, busy, options);

    clock.restart();
    window.reset();
    std::printf("close_while_playing_ms %.1f\n", static_cast<double>(clock.nsecsElapsed()) / 1e6);
    return 0;
}

}  // namespace
}  // namespace trelvano::bench

int main(int argc, char* argv[]) {
    const trelvano::bench::Options options = trelvano::bench::ReadOptions(argc, argv);
    if (options.tuneAllocator) {
        trelvano::TuneAllocatorForLongRuns();
    }
    QApplication application(argc, argv);
    return trelvano::bench::Run(options);
}
