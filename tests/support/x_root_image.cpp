// The root window read over xcb with GetImage.
#include "tests/support/x_root_image.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace trelvano::testing {

// Holds one X connection and the root window of the chosen screen, and copies rectangles of that
// window on request. The constructor connects and finds the root; a root of 0 marks failure, which
// connected() reports and Read turns into an empty result. The destructor here closes the
// connection.
struct XRootImage::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = 0;
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection() {
        if (xcb != nullptr) {
            xcb_disconnect(xcb);
        }
    }
};

XRootImage::XRootImage(const std::string& display) : connection_(std::make_unique<Connection>()) {
    int screenNumber = 0;
    connection_->xcb = xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    // xcb_connect returns an object even on failure, so the error has to be asked for, and the
    // object is still released by Connection.
    if (xcb_connection_has_error(connection_->xcb) != 0) {
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_->xcb));
    // The display name may pick a screen: ":0.1" gives number 1, one step along the list.
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    connection_->root = screens.data != nullptr ? screens.data->root : 0;
}

// Defined here because unique_ptr needs the complete Connection to delete it.
XRootImage::~XRootImage() = default;

bool XRootImage::connected() const {
    return connection_->root != 0;
}

std::optional<RootPixels> XRootImage::Read(int x, int y, int width, int height) const {
    if (!connected() || width <= 0 || height <= 0) {
        return std::nullopt;
    }
    const xcb_get_image_cookie_t cookie =
        xcb_get_image(connection_->xcb, XCB_IMAGE_FORMAT_Z_PIXMAP, connection_->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0U);
    // The reply is allocated with malloc and belongs to the caller, hence std::free.
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
        xcb_get_image_reply(connection_->xcb, cookie, nullptr), &std::free);
    if (!reply) {
        return std::nullopt;
    }
    // The data lies inside the reply, so it is copied before the reply is freed.
    const std::uint8_t* data = xcb_get_image_data(reply.get());
    return RootPixels{
        .depth = reply->depth,
        .bytes = std::vector<std::uint8_t>(data, data + xcb_get_image_data_length(reply.get()))};
}

}  // namespace trelvano::testing
