// A play as a person starts it: the program as main() wires it, under a real X server, against
// the service double; xdotool double-clicks a video row on the screen, and a watch of the X
// screen sees the player's first frame. The first row warms the player up, as a program that
// has played before is; once its clip has ended, the second row is the play measured. Then the
// program plays that item on, and its CPU time per second and resident memory are taken as
// mpv_cli_yardstick takes mpv's.
//
//   first_frame_bench HOST CA_FILE [PLAY_SECONDS]
//
// The double serves the service's 10 s clip, items of at least 12 + PLAY_SECONDS s (PLAY_SECONDS
// is 6 by default). Prints "cold_first_frame_ms X" (the warm-up), "first_frame_ms X" (from the
// double-click the window registered to the frame on the screen), "cpu_s_per_s X" and
// "rss_playing_kib X".
#include <QApplication>
#include <QEvent>
#include <QProcess>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/player/media_player_widget.h"
#include "app/window/main_window.h"
#include "bench/app/bench_program.h"
#include "bench/app/process_memory.h"
#include "bench/app/screen_change_watch.h"
#include "features/ui/window_roles.h"

namespace trelvano::bench {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

long long Microseconds(Clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::microseconds>(at.time_since_epoch()).count();
}

// How long the warm-up's clip plays before the screen rests again.
constexpr int kClipMs = 10000;

// Notes when the list registers a double-click: where a person's gesture becomes the program's.
class DoubleClickClock : public QObject {
  public:
    std::optional<Clock::time_point> at;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonDblClick && !at) {
            at = Clock::now();
        }
        return QObject::eventFilter(watched, event);
    }
};

class FirstFrame {
  public:
    FirstFrame(BenchProgram& program, int playSeconds)
        : program_(program), playSeconds_(playSeconds) {}

    void Begin() {
        program_.Window().move(0, 0);
        started_ = Clock::now();
        Follow(&FirstFrame::WaitForLists, 50);
    }

    ~FirstFrame() {
        if (watcher_.joinable()) {
            watcher_.join();
        }
    }

  private:
    // The one step the poll serves from now on, every `intervalMs`.
    void Follow(void (FirstFrame::*step)(), int intervalMs) {
        QObject::disconnect(&poll_, nullptr, nullptr, nullptr);
        QObject::connect(&poll_, &QTimer::timeout, [this, step] { (this->*step)(); });
        poll_.start(intervalMs);
    }

    void WaitForLists() {
        if (Clock::now() - started_ > std::chrono::seconds(120)) {
            std::fprintf(stderr, "the billboards did not fill in time\n");
            poll_.stop();
            program_.Window().close();
            return;
        }
        if (!program_.BillboardsFilled()) {
            return;
        }
        poll_.stop();
        program_.Window().List(kVideoList)->viewport()->installEventFilter(&clicks_);
        // Settle, so that the picture to compare with is the player's resting one.
        QTimer::singleShot(1000, [this] { DoubleClick(); });
    }

    void DoubleClick() {
        QTreeWidget* videos = program_.Window().List(kVideoList);
        clicks_.at.reset();
        frameSeenAt_ = 0;
        watching_ = false;
        if (watcher_.joinable()) {
            watcher_.join();
        }
        const QPoint row = videos->viewport()->mapToGlobal(
            videos->visualItemRect(videos->topLevelItem(round_)).center());
        QWidget* player = program_.Window().Player();
        const QPoint centre = player->mapToGlobal(player->rect().center());
        const ScreenRect watched{centre.x() - 50, centre.y() - 50, 100, 100};
        watcher_ = std::thread([this, watched] { Watch(watched); });
        while (!watching_) {
            std::this_thread::sleep_for(milliseconds(5));
        }
        // Two clicks 90 ms apart, as a person's; xdotool sends them as X input.
        QProcess::startDetached(
            "xdotool", {"mousemove", QString::number(row.x()), QString::number(row.y()), "sleep",
                        "0.3", "click", "--repeat", "2", "--delay", "90", "1"});
        Follow(&FirstFrame::WaitForFrame, 20);
    }

    // On its own thread and X connection, so the GUI thread's work never delays the sighting.
    void Watch(const ScreenRect& rect) {
        ScreenChangeWatch watch;
        const bool ready = watch.TakeBaseline(rect);
        watching_ = true;
        const auto seen = ready ? watch.WaitForChange(milliseconds(20000)) : std::nullopt;
        frameSeenAt_ = seen ? seen->time_since_epoch().count() : -1;
    }

    void WaitForFrame() {
        const auto seen = frameSeenAt_.load();
        if (seen == 0) {
            return;
        }
        poll_.stop();
        if (seen > 0 && clicks_.at) {
            const Clock::time_point frame{Clock::duration(seen)};
            std::printf("%s %.1f\n", round_ == 0 ? "cold_first_frame_ms" : "first_frame_ms",
                        std::chrono::duration<double, std::milli>(frame - *clicks_.at).count());
            // On the machine's monotonic clock, as the double's timing log has its requests.
            std::printf("double_click_us %lld\nframe_seen_us %lld\n", Microseconds(*clicks_.at),
                        Microseconds(frame));
        } else {
            std::fprintf(stderr, "no double-click or no frame was seen\n");
        }
        if (round_++ == 0) {
            // The next play starts from a resting screen, once the warm-up's clip has ended.
            QTimer::singleShot(kClipMs + 1500, [this] { DoubleClick(); });
            return;
        }
        QTimer::singleShot(1000, [this] { MeasurePlayback(); });
    }

    // As the yardstick does: CPU time over the next seconds of playback, the most memory sampled.
    void MeasurePlayback() {
        cpuBefore_ = CpuSeconds();
        playStarted_ = Clock::now();
        Follow(&FirstFrame::SamplePlayback, 100);
    }

    void SamplePlayback() {
        rssKib_ = std::max(rssKib_, CurrentRssKib());
        const std::chrono::duration<double> elapsed = Clock::now() - playStarted_;
        if (elapsed.count() < playSeconds_) {
            return;
        }
        poll_.stop();
        KeepSmaps(".program");
        std::printf("cpu_s_per_s %.3f\nrss_playing_kib %ld\n",
                    (CpuSeconds() - cpuBefore_) / elapsed.count(), rssKib_);
        program_.Window().close();
    }

    BenchProgram& program_;
    int playSeconds_;
    QTimer poll_;
    Clock::time_point started_;
    DoubleClickClock clicks_;
    int round_ = 0;  // the row double-clicked: 0 warms up, 1 is measured
    std::thread watcher_;
    std::atomic<bool> watching_{false};
    // The steady clock's count when the frame was seen; 0 while watching, -1 when none came.
    std::atomic<Clock::rep> frameSeenAt_{0};
    double cpuBefore_ = 0;
    Clock::time_point playStarted_;
    long rssKib_ = 0;
};

}  // namespace
}  // namespace trelvano::bench

int main(int argc, char* argv[]) {
    using namespace trelvano::bench;
    if (argc < 3) {
        std::fprintf(stderr, "usage: first_frame_bench HOST CA_FILE [PLAY_SECONDS]\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    PrepareProcess();
    QApplication application(argc, argv);
    BenchProgram program(argv[1], argv[2]);
    FirstFrame firstFrame(program, argc > 3 ? std::atoi(argv[3]) : 6);
    firstFrame.Begin();
    return program.Host().RunMainWindow();
}
