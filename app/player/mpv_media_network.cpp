// The one place that binds mpv's stream callbacks to the program's media streams, and the mpv
// options that leave no other way to the network or the disk.
#include "app/player/mpv_media_network.h"

#include <mpv/stream_cb.h>

#include <array>
#include <cstring>
#include <utility>

#include "app/player/mpv_p.h"
#include "http/media_stream.h"

namespace trelvano {
namespace {

// mpv hands URLs with this prefix to RegisterMediaStreams' callbacks; letters only, since mpv
// takes nothing else for a protocol name.
constexpr char kProtocol[] = "trelvanomedia";
constexpr char kPrefix[] = "trelvanomedia://";

// The demuxer's cache holds about 85 s of a 1.5 Mbit/s clip ahead and 20 s behind: a clip of a
// few minutes plays from it, and memory stays bounded whatever the item.
constexpr std::array<std::pair<const char*, const char*>, 22> kOptions = {{
    // Nothing of the person's own mpv set-up, scripts or key bindings.
    {"config", "no"},
    {"load-scripts", "no"},
    {"ytdl", "no"},
    {"osc", "no"},
    {"load-stats-overlay", "no"},
    {"load-osd-console", "no"},
    {"load-auto-profiles", "no"},
    {"resume-playback", "no"},
    {"input-default-bindings", "no"},
    {"input-vo-keyboard", "no"},
    // No file beside the item, no playlist entry and no reference inside a file is opened:
    // an item is the one stream its address names.
    {"load-unsafe-playlists", "no"},
    {"access-references", "no"},
    {"sub-auto", "no"},
    {"audio-file-auto", "no"},
    {"cover-art-auto", "no"},
    {"demuxer-lavf-o", "protocol_whitelist=trelvanomedia"},
    // Should anything still reach mpv's own HTTP, it checks certificates and says who it is.
    {"tls-verify", "yes"},
    {"user-agent", kMediaUserAgent},
    // The cache: bounded, and on, so that an item is read to its end early and its connection
    // is free for the next one.
    {"cache", "yes"},
    {"demuxer-max-bytes", "16MiB"},
    {"demuxer-max-back-bytes", "4MiB"},
    {"demuxer-readahead-secs", "1"},
}};

MediaStream& StreamOf(void* cookie) {
    return *static_cast<MediaStream*>(cookie);
}

// mpv's callbacks: nothing may unwind into mpv.
int64_t ReadStream(void* cookie, char* buffer, uint64_t size) noexcept {
    try {
        return StreamOf(cookie).Read(buffer, static_cast<std::size_t>(size));
    } catch (...) {
        return -1;
    }
}

int64_t SeekStream(void* cookie, int64_t offset) noexcept {
    try {
        return offset >= 0 && StreamOf(cookie).Seek(static_cast<std::uint64_t>(offset))
                   ? offset
                   : static_cast<int64_t>(MPV_ERROR_GENERIC);
    } catch (...) {
        return MPV_ERROR_GENERIC;
    }
}

int64_t StreamSize(void* cookie) noexcept {
    try {
        const std::int64_t size = StreamOf(cookie).Size();
        return size >= 0 ? size : static_cast<int64_t>(MPV_ERROR_UNSUPPORTED);
    } catch (...) {
        return MPV_ERROR_UNSUPPORTED;
    }
}

void CancelStream(void* cookie) noexcept {
    StreamOf(cookie).Cancel();
}

// mpv may still call the cancel callback of a stream it has closed, from another thread: the
// cookie stays valid, doing nothing, until the pool ends.
void CloseStream(void* cookie) noexcept {
    try {
        MediaStream::Retire(std::unique_ptr<MediaStream>(static_cast<MediaStream*>(cookie)));
    } catch (...) {
        // Out of memory: the stream went with the exception.
    }
}

}  // namespace

int OpenMediaStream(void* pool, char* uri, mpv_stream_cb_info* info) noexcept {
    try {
        const std::string address(uri);
        if (address.rfind(kPrefix, 0) != 0) {
            return MPV_ERROR_LOADING_FAILED;
        }
        auto stream =
            static_cast<MediaConnectionPool*>(pool)->Open(address.substr(std::strlen(kPrefix)));
        if (!stream) {
            return MPV_ERROR_LOADING_FAILED;
        }
        info->cookie = stream.release();
        info->read_fn = &ReadStream;
        info->seek_fn = &SeekStream;
        info->size_fn = &StreamSize;
        info->close_fn = &CloseStream;
        info->cancel_fn = &CancelStream;
        return 0;
    } catch (...) {
        return MPV_ERROR_LOADING_FAILED;
    }
}

bool ApplyMediaNetworkOptions(mpv_handle* mpv) {
    return mpv_p::ApplyOptions(mpv, kOptions);
}

bool RegisterMediaStreams(mpv_handle* mpv, MediaConnectionPool& pool) {
    return mpv_stream_cb_add_ro(mpv, kProtocol, &pool, &OpenMediaStream) >= 0;
}

std::string MediaStreamAddress(const std::string& url) {
    return IsPlayableMediaUrl(url) ? kPrefix + url : std::string();
}

}  // namespace trelvano
