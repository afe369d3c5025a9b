// Watches a rectangle of the X screen for the first picture of a clip: when a frame was really
// displayed, as a person would see it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "tests/support/x_root_image.h"

namespace trelvano::bench {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class ScreenChangeWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // Connects to the X server of DISPLAY.
    ScreenChangeWatch() = default;

    bool connected() const { return screen_.connected(); }
    // Takes what the rectangle shows now as the picture to compare with.
    bool TakeBaseline(const ScreenRect& rect);
    // Polls the rectangle until a tenth of its pixels differ clearly from the baseline and its
    // brightness varies as a picture's does (not a flat colour): the time that picture was
    // seen, or nothing after `limit`.
    std::optional<Clock::time_point> WaitForChange(std::chrono::milliseconds limit);

  private:
    std::optional<std::vector<std::uint8_t>> Capture() const;

    testing::XRootImage screen_;
    ScreenRect rect_;
    std::vector<std::uint8_t> baseline_;
};

}  // namespace trelvano::bench
