// The X screen watch: the rectangle read from the root window every 2 ms.
#include "bench/app/screen_change_watch.h"

#include <cstdlib>
#include <thread>

namespace trelvano::bench {

std::optional<std::vector<std::uint8_t>> ScreenChangeWatch::Capture() const {
    std::optional<testing::RootPixels> image =
        screen_.Read(rect_.x, rect_.y, rect_.width, rect_.height);
    if (!image) {
        return std::nullopt;
    }
    return std::move(image->bytes);
}

bool ScreenChangeWatch::TakeBaseline(const ScreenRect& rect) {
    rect_ = rect;
    auto pixels = connected() ? Capture() : std::nullopt;
    if (!pixels) {
        return false;
    }
    baseline_ = std::move(*pixels);
    return true;
}

namespace {

// A tenth of the pixels differ clearly from the baseline.
bool ChangedEnough(const std::vector<std::uint8_t>& pixels,
                   const std::vector<std::uint8_t>& baseline) {
    std::size_t changed = 0;
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        for (std::size_t c = 0; c < 3; ++c) {
            if (std::abs(int{pixels[i + c]} - int{baseline[i + c]}) > 24) {
                ++changed;
                break;
            }
        }
    }
    return changed * 10 > pixels.size() / 4;
}

// The spread of brightness: a picture of the clip is busy all over, while a resting player, a
// placeholder or a black frame is flat.
bool Busy(const std::vector<std::uint8_t>& pixels) {
    double sum = 0;
    double squares = 0;
    const double count = static_cast<double>(pixels.size() / 4);
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        const double light = (pixels[i] + pixels[i + 1] + pixels[i + 2]) / 3.0;
        sum += light;
        squares += light * light;
    }
    const double mean = sum / count;
    return squares / count - mean * mean > 30.0 * 30.0;
}

}  // namespace

std::optional<ScreenChangeWatch::Clock::time_point> ScreenChangeWatch::WaitForChange(
    std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        const auto seen = Clock::now();
        const auto pixels = Capture();
        if (pixels && pixels->size() == baseline_.size() && !pixels->empty() &&
            ChangedEnough(*pixels, baseline_) && Busy(*pixels)) {
            return seen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return std::nullopt;
}

}  // namespace trelvano::bench
