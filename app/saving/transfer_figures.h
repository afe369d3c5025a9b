// The figures of a download as a person reads them: sizes, speed and time left.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <utility>

namespace trelvano {

// "512 B", "1.5 KB", "12.3 MB", "1.02 GB" (units of 1024).
QString ByteCountText(std::uint64_t bytes);

// A time left as "0:42" or "1:02:03".
QString TimeLeftText(std::chrono::seconds left);

// The speed over the last few seconds of a transfer.
class RateMeter {
  public:
    using Clock = std::chrono::steady_clock;

    // `received` counts from the start of the transfer; a smaller count starts the meter over.
    void Add(std::uint64_t received, Clock::time_point at);
    // 0 until two samples lie apart in time.
    double BytesPerSecond() const;

  private:
    std::deque<std::pair<Clock::time_point, std::uint64_t>> samples_;
};

}  // namespace trelvano
