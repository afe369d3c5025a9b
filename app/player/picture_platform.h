// The player's picture needs X11 windows: under a Wayland session with XWayland, the program
// runs as an X11 client unless the person has chosen a platform.
#pragma once

namespace trelvano {

// Call before the application object is made.
void PreferX11WhereThePictureNeedsIt();

}  // namespace trelvano
