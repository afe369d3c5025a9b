// The X screen watch: the rectangle read from the root window with GetImage, every 2 ms.
#include "bench/app/screen_change_watch.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <thread>

namespace trelvano::bench {

struct ScreenChangeWatch::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }
};

ScreenChangeWatch::ScreenChangeWatch() : connection_(std::make_unique<Connection>()) {
    int screenNumber = 0;
    connection_->xcb = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection_->xcb) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_->xcb));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    connection_->root = screens.data != nullptr ? screens.data->root : 0;
}

ScreenChangeWatch::~ScreenChangeWatch() = default;

bool ScreenChangeWatch::connected() const {
    return connection_->root != 0;
}

std::optional<std::vector<std::uint8_t>> ScreenChangeWatch::Capture() const {
    const auto cookie = xcb_get_image(
        connection_->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root,
        static_cast<std::int16_t>(rect_.x), static_cast<std::int16_t>(rect_.y),
        static_cast<std::uint16_t>(rect_.width), static_cast<std::uint16_t>(rect_.height), ~0u);
    xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_->xcb, cookie, nullptr);
    if (reply == nullptr) {
        return std::nullopt;
    }
    const std::uint8_t* data = xcb_get_image_data(reply);
    std::vector<std::uint8_t> pixels(data, data + xcb_get_image_data_length(reply));
    std::free(reply);
    return pixels;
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
