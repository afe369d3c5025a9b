// Where the player's picture goes on each platform. It is best drawn by the engine into an X11
// window of its own: under a Wayland session with XWayland, the program runs as an X11 client
// unless the person has chosen a platform.
#pragma once

#include "app/player/mpv_core.h"

namespace trelvano {

// Call before the application object is made.
void PreferX11WhereThePictureNeedsIt();

// For the platform the application runs on: X11 windows take the engine's own output; other
// platforms with windows (Wayland without XWayland) the render thread's. TRELVANO_PICTURE=
// render-thread chooses the render thread on X11 too.
PictureOutput ChoosePictureOutput();

}  // namespace trelvano
