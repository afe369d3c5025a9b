// Asks a window of another program to close, as a window manager's close button does.
#pragma once

#include <cstdint>
#include <string>

namespace trelvano {

// Sends WM_DELETE_WINDOW to `window` on `display`; false when the server cannot be reached.
bool RequestWindowClose(const std::string& display, std::uint32_t window);

}  // namespace trelvano
