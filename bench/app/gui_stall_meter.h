// Measures the GUI thread from a 5 ms timer on it: how long it goes without handling events (the
// gaps between ticks) and the most processor time it spends between two ticks (its own work).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <vector>

namespace trelvano::bench {

class GuiStallMeter : public QObject {
  public:
    GuiStallMeter();

    // Starts measuring afresh.
    void Start();
    void Stop();
    // Milliseconds since Start, on the clock the gaps are noted on.
    qint64 ElapsedMs() const { return clock_.elapsed(); }
    // The longest gap between ticks in ms (a tick is due every 5 ms), among the gaps that ended
    // in [fromMs, toMs).
    qint64 LongestGapMs(qint64 fromMs = 0, qint64 toMs = kEnd) const;
    // How many gaps longer than `ms` ended at or after `fromMs`.
    int GapsLongerThan(qint64 ms, qint64 fromMs = 0) const;

    static constexpr qint64 kEnd = INT64_MAX;

    struct Gap {
        qint64 endedAtMs;
        qint64 lengthMs;
        // Of the gap: the GUI thread's own processor time, and its time ready but waiting for a
        // core (the rest it was blocked or asleep).
        double cpuMs;
        double readyWaitMs;
    };
    // The gaps longer than `ms` that ended in [fromMs, toMs), added up: how many, and their
    // length, processor time and ready wait in ms.
    Gap SumOfGapsLongerThan(qint64 ms, qint64 fromMs, qint64 toMs) const;
    // The gaps longer than ordinary timer jitter, in the order they ended.
    const std::vector<Gap>& LongGaps() const { return longGaps_; }

  private:
    void Tick();

    QTimer ticker_;
    QElapsedTimer clock_;
    qint64 lastTickMs_ = -1;
    long long lastCpuUs_ = 0;
    long long lastReadyWaitUs_ = 0;
    std::vector<Gap> longGaps_;
};

// Processor time the calling thread has used, in microseconds.
long long ThreadCpuMicroseconds();
// Time the calling thread has spent ready to run but waiting for a core, in microseconds.
long long ThreadReadyWaitMicroseconds();

// The longest piece of work the GUI thread did in one go: the most processor time it spent
// between two ticks of a 5 ms timer. Unlike a gap, a loaded machine does not lengthen it.
class GuiBusyMeter : public QObject {
  public:
    GuiBusyMeter();
    void Start();
    void Stop() { ticker_.stop(); }
    double LongestMs() const { return static_cast<double>(longestUs_) / 1000.0; }
    // Milliseconds since Start, on the clock the stretches are noted on.
    qint64 ElapsedMs() const { return clock_.elapsed(); }

    struct Stretch {
        qint64 endedAtMs;
        double busyMs;
    };
    // The stretches of more than 5 ms of processor time, in the order they ended.
    const std::vector<Stretch>& LongStretches() const { return longStretches_; }
    // The most processor time between two ticks among the stretches that ended in [fromMs, toMs).
    double LongestMs(qint64 fromMs, qint64 toMs) const;
    // How many stretches of more than `ms` there were.
    int LongerThan(double ms) const;

  private:
    QTimer ticker_;
    QElapsedTimer clock_;
    long long lastUs_ = 0;
    long long longestUs_ = 0;
    std::vector<Stretch> longStretches_;
};

// What the two meters found over one stretch of the GUI thread's time.
struct GuiThreadFigures {
    // Wall time: a loaded machine lengthens it.
    qint64 longestGapMs = 0;
    // The thread's own work, whatever the machine's load.
    double longestBusyMs = 0;
};

// Both meters, started and stopped together, as most benchmarks want them.
class GuiThreadMeter {
  public:
    void Start();
    // Stops both and answers what they found.
    GuiThreadFigures Stop();

  private:
    GuiStallMeter stalls_;
    GuiBusyMeter busy_;
};

// Runs the GUI thread's events for `milliseconds`, so that a window is shown and painted before
// a measurement.
void Settle(int milliseconds);

}  // namespace trelvano::bench
