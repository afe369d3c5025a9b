// The GUI stall meter's ticks.
#include "bench/app/gui_stall_meter.h"

#include <time.h>

#include <QEventLoop>
#include <algorithm>

namespace trelvano::bench {

namespace {
constexpr int kTickMs = 5;
// Shorter gaps are ordinary timer jitter and are not kept; longer ones are, down to what a
// switch may block the GUI thread for (16 ms).
constexpr qint64 kKeptGapMs = 10;
}  // namespace

GuiStallMeter::GuiStallMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &GuiStallMeter::Tick);
}

void GuiStallMeter::Start() {
    longGaps_.clear();
    lastTickMs_ = -1;
    clock_.start();
    ticker_.start();
}

void GuiStallMeter::Stop() {
    ticker_.stop();
}

qint64 GuiStallMeter::LongestGapMs(qint64 fromMs, qint64 toMs) const {
    qint64 longest = 0;
    for (const Gap& gap : longGaps_) {
        if (gap.endedAtMs >= fromMs && gap.endedAtMs < toMs) {
            longest = std::max(longest, gap.lengthMs);
        }
    }
    return longest;
}

int GuiStallMeter::GapsLongerThan(qint64 ms, qint64 fromMs) const {
    return static_cast<int>(std::count_if(longGaps_.begin(), longGaps_.end(), [&](const Gap& gap) {
        return gap.endedAtMs >= fromMs && gap.lengthMs > ms;
    }));
}

void GuiStallMeter::Tick() {
    const qint64 now = clock_.elapsed();
    if (lastTickMs_ >= 0 && now - lastTickMs_ > kKeptGapMs) {
        longGaps_.push_back({now, now - lastTickMs_});
    }
    lastTickMs_ = now;
}

long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

GuiBusyMeter::GuiBusyMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        const long long now = ThreadCpuMicroseconds();
        longestUs_ = std::max(longestUs_, now - lastUs_);
        lastUs_ = now;
    });
}

void GuiBusyMeter::Start() {
    longestUs_ = 0;
    lastUs_ = ThreadCpuMicroseconds();
    ticker_.start();
}

void GuiThreadMeter::Start() {
    stalls_.Start();
    busy_.Start();
}

GuiThreadFigures GuiThreadMeter::Stop() {
    stalls_.Stop();
    busy_.Stop();
    return {.longestGapMs = stalls_.LongestGapMs(), .longestBusyMs = busy_.LongestMs()};
}

void Settle(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace trelvano::bench
