// Reading the root window's pixels over xcb.
#include "tests/app/x_screen.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace trelvano {

namespace {
struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};
}  // namespace

std::optional<QColor> MeanScreenColour(const std::string& display, const QRect& area) {
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(display.c_str(), nullptr));
    if (xcb_connection_has_error(connection.get()) != 0 || area.isEmpty()) {
        return std::nullopt;
    }
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection.get())).data;
    const xcb_get_image_cookie_t cookie = xcb_get_image(
        connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
        static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
        static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()), ~0U);
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(connection.get(), cookie, nullptr), &std::free);
    // Xvfb's default screen is 24 bits deep, four bytes a pixel: blue, green, red, unused.
    if (!image || image->depth != 24) {
        return std::nullopt;
    }
    const std::uint8_t* pixels = xcb_get_image_data(image.get());
    const int count = xcb_get_image_data_length(image.get()) / 4;
    if (count == 0) {
        return std::nullopt;
    }
    long long red = 0;
    long long green = 0;
    long long blue = 0;
    for (int i = 0; i < count; ++i) {
        blue += pixels[i * 4];
        green += pixels[i * 4 + 1];
        red += pixels[i * 4 + 2];
    }
    return QColor(static_cast<int>(red / count), static_cast<int>(green / count),
                  static_cast<int>(blue / count));
}

}  // namespace trelvano
