// Where the player's files take libmpv's headers from, and what they share of it; nothing
// outside app/player sees them. mpv_media_network.cpp adds the stream-callback header.
#pragma once

#include <mpv/client.h>
#include <mpv/render_gl.h>

namespace trelvano::mpv_p {

// Sets each option of a table of name and value pairs, before the handle is initialised; true
// when every one took. All are tried even after one fails.
inline bool ApplyOptions(mpv_handle* mpv, const auto& options) {
    bool applied = true;
    for (const auto& [name, value] : options) {
        applied = mpv_set_option_string(mpv, name, value) >= 0 && applied;
    }
    return applied;
}

}  // namespace trelvano::mpv_p
