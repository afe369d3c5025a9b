// The GUI stall meter's ticks.
#include "bench/app/gui_stall_meter.h"

#include <time.h>

#include <QEventLoop>
#include <algorithm>
#include <fstream>

namespace trelvano::bench {

namespace {
constexpr int kTickMs = 5;
// Shorter gaps are ordinary timer jitter and are not kept; longer ones are, down to what a
// switch may block the GUI thread for (16 ms).
constexpr qint64 kKeptGapMs = 10;
// Busy stretches kept for a closer look.
constexpr long long kKeptBusyUs = 5000;
}  // namespace

// Ticks reach Tick on the thread whose event loop runs the timer, so a late tick means that loop
// was held up. The precise timer keeps the timer's own lateness small beside a 5 ms interval.
GuiStallMeter::GuiStallMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &GuiStallMeter::Tick);
}

void GuiStallMeter::Start() {
    longGaps_.clear();
    // With -1 the first tick only sets the baselines, so the processor and wait counts left from
    // an earlier run never enter a gap.
    lastTickMs_ = -1;
    clock_.start();
    ticker_.start();
}

void GuiStallMeter::Stop() {
    ticker_.stop();
}

// A gap belongs to the window it ended in, even if it began earlier. Gaps of 10 ms or less were
// not kept, so a window holding only those answers 0.
qint64 GuiStallMeter::LongestGapMs(qint64 fromMs, qint64 toMs) const {
    qint64 longest = 0;
    for (const Gap& gap : longGaps_) {
        if (gap.endedAtMs >= fromMs && gap.endedAtMs < toMs) {
            longest = std::max(longest, gap.lengthMs);
        }
    }
    return longest;
}

// A threshold under 10 ms counts no more gaps than 10 does, as shorter ones were not kept.
int GuiStallMeter::GapsLongerThan(qint64 ms, qint64 fromMs) const {
    return static_cast<int>(std::count_if(longGaps_.begin(), longGaps_.end(), [&](const Gap& gap) {
        return gap.endedAtMs >= fromMs && gap.lengthMs > ms;
    }));
}

// Compares three readings with the last tick's. Ticks at 100 and 130 ms with 12,000 us of
// processor time and 3,000 us of ready wait between them give {130, 30, 12.0, 3.0}; the other 15
// ms were spent blocked or asleep.
void GuiStallMeter::Tick() {
    const qint64 now = clock_.elapsed();
    const long long cpuUs = ThreadCpuMicroseconds();
    const long long readyWaitUs = ThreadReadyWaitMicroseconds();
    if (lastTickMs_ >= 0 && now - lastTickMs_ > kKeptGapMs) {
        longGaps_.push_back({now, now - lastTickMs_,
                             static_cast<double>(cpuUs - lastCpuUs_) / 1000.0,
                             static_cast<double>(readyWaitUs - lastReadyWaitUs_) / 1000.0});
    }
    lastTickMs_ = now;
    lastCpuUs_ = cpuUs;
    lastReadyWaitUs_ = readyWaitUs;
}

GuiStallMeter::Gap GuiStallMeter::SumOfGapsLongerThan(qint64 ms, qint64 fromMs, qint64 toMs) const {
    Gap sum{0, 0, 0, 0};
    for (const Gap& gap : longGaps_) {
        if (gap.lengthMs > ms && gap.endedAtMs >= fromMs && gap.endedAtMs < toMs) {
            // In the sum this field is the count: gaps of 12 and 30 ms over a limit of 10 give 2
            // here and 42 in lengthMs.
            ++sum.endedAtMs;
            sum.lengthMs += gap.lengthMs;
            sum.cpuMs += gap.cpuMs;
            sum.readyWaitMs += gap.readyWaitMs;
        }
    }
    return sum;
}

long long ThreadCpuMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

long long ThreadReadyWaitMicroseconds() {
    // "run time, run-queue wait time, time slices" in nanoseconds.
    std::ifstream schedstat("/proc/thread-self/schedstat");
    long long running = 0;
    long long waiting = 0;
    // If the file cannot be read, both stay 0 and the wait is reported as 0.
    schedstat >> running >> waiting;
    return waiting / 1000;
}

GuiBusyMeter::GuiBusyMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, [this] {
        const long long now = ThreadCpuMicroseconds();
        // The maximum takes in every tick, while the list keeps only stretches over 5 ms.
        longestUs_ = std::max(longestUs_, now - lastUs_);
        if (now - lastUs_ > kKeptBusyUs) {
            longStretches_.push_back(
                {clock_.elapsed(), static_cast<double>(now - lastUs_) / 1000.0});
        }
        lastUs_ = now;
    });
}

void GuiBusyMeter::Start() {
    longestUs_ = 0;
    longStretches_.clear();
    clock_.start();
    // The baseline is read here, so the first tick already counts the work done since Start.
    lastUs_ = ThreadCpuMicroseconds();
    ticker_.start();
}

// Answers 0 when no stretch in the window passed 5 ms, unlike the overload without arguments,
// which has the true maximum.
double GuiBusyMeter::LongestMs(qint64 fromMs, qint64 toMs) const {
    double longest = 0;
    for (const Stretch& stretch : longStretches_) {
        if (stretch.endedAtMs >= fromMs && stretch.endedAtMs < toMs) {
            longest = std::max(longest, stretch.busyMs);
        }
    }
    return longest;
}

// Exact only for limits of 5 ms or more.
int GuiBusyMeter::LongerThan(double ms) const {
    return static_cast<int>(std::count_if(longStretches_.begin(), longStretches_.end(),
                                          [ms](const Stretch& s) { return s.busyMs > ms; }));
}

void GuiThreadMeter::Start() {
    stalls_.Start();
    busy_.Start();
}

GuiThreadFigures GuiThreadMeter::Stop() {
    stalls_.Stop();
    busy_.Stop();
    // Stopping leaves the noted figures in place until the next Start, so they can be read
    // afterwards.
    return {.longestGapMs = stalls_.LongestGapMs(), .longestBusyMs = busy_.LongestMs()};
}

void Settle(int milliseconds) {
    QEventLoop loop;
    // The timer fires only once exec runs, so even 0 ms cannot quit the loop too early.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

}  // namespace trelvano::bench
