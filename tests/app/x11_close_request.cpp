// The close request as an X client message.
#include "tests/app/x11_close_request.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace trelvano {

namespace {

struct ConnectionCloser {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

}  // namespace

bool RequestWindowClose(const std::string& display, std::uint32_t window) {
    std::unique_ptr<xcb_connection_t, ConnectionCloser> connection(
        xcb_connect(display.c_str(), nullptr));
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    const xcb_atom_t protocols = Atom(connection.get(), "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = Atom(connection.get(), "WM_DELETE_WINDOW");
    if (protocols == XCB_ATOM_NONE || deleteWindow == XCB_ATOM_NONE) {
        return false;
    }
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = protocols;
    message.data.data32[0] = deleteWindow;
    message.data.data32[1] = XCB_CURRENT_TIME;
    const xcb_void_cookie_t sent =
        xcb_send_event_checked(connection.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&message));
    // A round trip before disconnecting: a server that sees the connection end may drop
    // requests it has not handled yet, and the close request would be lost now and then.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(connection.get(), sent), &std::free);
    return error == nullptr && xcb_connection_has_error(connection.get()) == 0;
}

}  // namespace trelvano
