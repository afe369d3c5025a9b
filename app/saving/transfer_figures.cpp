// Sizes in binary units, and a sliding window of progress samples for the speed.
#include "app/saving/transfer_figures.h"

#include <algorithm>
#include <array>

namespace trelvano {
namespace {

// Formats byte counts and times as text, and measures speed from samples of a running byte count.
// RateMeter keeps a short queue, oldest first: Add appends and trims it, and BytesPerSecond
// compares its two ends.
constexpr auto kRateWindow = std::chrono::seconds(3);

}  // namespace

QString ByteCountText(std::uint64_t bytes) {
    static constexpr std::array<const char*, 4> kUnits = {"KB", "MB", "GB", "TB"};
    if (bytes < 1024) {
        return QStringLiteral("%1 B").arg(bytes);
    }
    double value = static_cast<double>(bytes) / 1024.0;
    std::size_t unit = 0;
    // Stops at the last unit, so huge counts stay in TB.
    while (value >= 1024.0 && unit + 1 < kUnits.size()) {
        value /= 1024.0;
        ++unit;
    }
    // Three significant digits: "1.02 GB", "12.3 MB", "512 KB".
    const int decimals = value < 10.0 ? 2 : (value < 100.0 ? 1 : 0);
    return QStringLiteral("%1 %2").arg(value, 0, 'f', decimals).arg(kUnits[unit]);
}

QString TimeLeftText(std::chrono::seconds left) {
    // A negative time shows as "0:00".
    const long long total = std::max<long long>(left.count(), 0);
    const long long hours = total / 3600;
    // 3723 seconds gives 1 hour, 62 % 60 = 2 minutes and 3 seconds: "1:02:03".
    const long long minutes = total / 60 % 60;
    const long long seconds = total % 60;
    if (hours > 0) {
        return QStringLiteral("%1:%2:%3")
            .arg(hours)
            .arg(minutes, 2, 10, QLatin1Char('0'))
            .arg(seconds, 2, 10, QLatin1Char('0'));
    }
    return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}

void RateMeter::Add(std::uint64_t received, Clock::time_point at) {
    if (!samples_.empty() && received < samples_.back().second) {
        samples_.clear();
    }
    samples_.emplace_back(at, received);
    // Drops the oldest sample once the next one alone spans the window: with samples at 0 to 4
    // seconds, the one at 0 goes at 4. Two always stay, so slow reports still give a speed.
    while (samples_.size() > 2 && at - samples_[1].first >= kRateWindow) {
        samples_.pop_front();
    }
}

double RateMeter::BytesPerSecond() const {
    if (samples_.size() < 2) {
        return 0.0;
    }
    const auto& [firstAt, firstBytes] = samples_.front();
    const auto& [lastAt, lastBytes] = samples_.back();
    const double seconds = std::chrono::duration<double>(lastAt - firstAt).count();
    return seconds > 0.0 ? static_cast<double>(lastBytes - firstBytes) / seconds : 0.0;
}

}  // namespace trelvano
