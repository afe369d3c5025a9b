// What a media stream and the transfer thread share, private to the two halves of the media
// streams: the reading side (media_stream.cpp) and the transfer thread (media_transfer_loop.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/address_floor.h"
#include "http/media_stream.h"

namespace trelvano {

// The first window after an open or a seek is small, since MP4 probing jumps about at first;
// each window read to its end doubles the next, up to the largest.
inline constexpr std::uint64_t kFirstWindowBytes = std::uint64_t{64} * 1024;
inline constexpr std::uint64_t kLargestWindowBytes = std::uint64_t{2} * 1024 * 1024;
// A window left behind with at most this much still to come is read to its end and thrown
// away, so that its connection can serve the next request instead of being closed.
inline constexpr std::uint64_t kDrainBytes = std::uint64_t{128} * 1024;
// A server that ignores Range sends the whole file at once: past this much waiting to be read,
// its transfer pauses until the player has taken half of it.
inline constexpr std::size_t kWaitingBytesLimit = std::size_t{4} * 1024 * 1024;
// A window that breaks off after bringing bytes is asked for again from where it stopped, this
// often per stream.
inline constexpr int kResumesPerStream = 3;

// One stream's side of the exchange with the transfer thread; every field but `url` is guarded
// by the core's mutex.
struct MediaStreamState {
    explicit MediaStreamState(std::string address) : url(std::move(address)) {}

    const std::string url;
    std::uint64_t position = 0;  // the next byte Read hands out
    std::string waiting;         // bytes from `position` on, starting at `taken`
    std::size_t taken = 0;
    std::optional<std::uint64_t> size;
    std::optional<std::uint64_t> endsAt;  // where the file ends when the server gives no size
    bool answered = false;                // a final answer has been judged
    std::uint64_t nextWindowBytes = kFirstWindowBytes;

    // The window being fetched: its bytes [windowStart, windowEnd) are taken while its id is
    // `liveWindow`; a seek away from it sets `liveWindow` to 0.
    bool transferOut = false;  // a transfer exists or is asked for; one at a time
    std::uint64_t windowIds = 0;
    std::uint64_t liveWindow = 0;
    std::uint64_t windowStart = 0;
    std::uint64_t windowEnd = 0;
    bool pausedForRoom = false;
    int resumesLeft = kResumesPerStream;

    // Wishes for the transfer thread, taken when it next runs.
    bool startWanted = false;
    bool abandonWanted = false;
    bool resumeWanted = false;

    bool failed = false;
    bool cancelled = false;

    std::size_t WaitingBytes() const { return waiting.size() - taken; }
};

struct MediaPoolCore {
    explicit MediaPoolCore(MediaStreamSettings streamSettings)
        : settings(std::move(streamSettings)), floor(settings.addressesTakenAsPublic) {}

    const MediaStreamSettings settings;
    AddressFloor floor;  // of every stream of the pool
    std::mutex mutex;
    std::condition_variable changed;  // any stream's state changed
    bool stopping = false;
    std::vector<std::shared_ptr<MediaStreamState>> wishes;
    // Interrupts the transfer thread's wait; set before any stream exists, safe from any thread.
    std::function<void()> wake;
    // Streams let go of by MediaStream::Retire, kept until the pool ends (which clears this, as
    // each holds the core), and the state they all share from then on.
    std::vector<std::unique_ptr<MediaStream>> retired;
    std::shared_ptr<MediaStreamState> retiredState;

    // Queues the stream's wishes for the transfer thread; call with the mutex held.
    void Post(const std::shared_ptr<MediaStreamState>& state) {
        wishes.push_back(state);
        if (wake) {
            wake();
        }
    }
};

// Asks for the next window from the stream's read position; call with the mutex held.
void AskForWindow(MediaPoolCore& core, const std::shared_ptr<MediaStreamState>& state);

}  // namespace trelvano
