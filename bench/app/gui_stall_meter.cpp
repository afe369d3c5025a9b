// The GUI stall meter's ticks.
#include "bench/app/gui_stall_meter.h"

#include <algorithm>

namespace trelvano::bench {

namespace {
constexpr int kTickMs = 5;
// Gaps up to this long are ordinary timer jitter and are not kept one by one.
constexpr qint64 kKeptGapMs = 20;
}  // namespace

GuiStallMeter::GuiStallMeter() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(kTickMs);
    connect(&ticker_, &QTimer::timeout, this, &GuiStallMeter::Tick);
}

void GuiStallMeter::Start() {
    longest_ = 0;
    longGaps_.clear();
    sinceTick_.invalidate();
    ticker_.start();
}

void GuiStallMeter::Stop() {
    ticker_.stop();
}

int GuiStallMeter::GapsLongerThan(qint64 ms) const {
    return static_cast<int>(
        std::count_if(longGaps_.begin(), longGaps_.end(), [ms](qint64 gap) { return gap > ms; }));
}

void GuiStallMeter::Tick() {
    if (sinceTick_.isValid()) {
        const qint64 gap = sinceTick_.elapsed();
        longest_ = std::max(longest_, gap);
        if (gap > kKeptGapMs) {
            longGaps_.push_back(gap);
        }
    }
    sinceTick_.start();
}

}  // namespace trelvano::bench
