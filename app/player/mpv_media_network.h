// How the player's media reaches the network: mpv reads every item through the program's own
// HTTP transport, and is kept from opening anything on its own.
#pragma once

#include <string>

struct mpv_handle;
struct mpv_stream_cb_info;

namespace trelvano {

class MediaConnectionPool;

// Sets the options that keep mpv from reaching the network, the disk or the person's mpv set-up
// by itself, and that bound its cache. Call on a new handle, before mpv_initialize.
bool ApplyMediaNetworkOptions(mpv_handle* mpv);

// Lets mpv read addresses made by MediaStreamAddress through `pool`. Call once, after
// mpv_create. The pool must outlive the mpv core: destroy it after mpv_terminate_destroy.
bool RegisterMediaStreams(mpv_handle* mpv, MediaConnectionPool& pool);

// mpv's open callback for those addresses, with `pool` as its user data; it fills in the
// stream's callbacks. Exposed so that they can be called as mpv calls them.
int OpenMediaStream(void* pool, char* uri, mpv_stream_cb_info* info) noexcept;

// What loadfile is given for a media URL; "" for a URL that IsPlayableMediaUrl refuses,
// which the player treats as a failed mirror.
std::string MediaStreamAddress(const std::string& url);

}  // namespace trelvano
