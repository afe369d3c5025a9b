// The one place the player's files reach libmpv's headers; nothing outside app/player sees them.
#pragma once

#include <mpv/client.h>
#include <mpv/render_gl.h>
