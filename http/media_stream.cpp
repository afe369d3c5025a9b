// The reading side of a media stream: runs on the player's thread, waits for the transfer
// thread's bytes and tells it which window to fetch next.
#include "http/media_stream.h"

#include <algorithm>
#include <cstring>

#include "http/media_stream_p.h"
#include "http/url_parts.h"

namespace trelvano {
namespace {

using Lock = std::unique_lock<std::mutex>;

// Call with the core's mutex held. The waiting loops repeat this test after each wake-up, which is
// how a cancel or a stopping pool ends them.
bool Usable(const MediaPoolCore& core, const MediaStreamState& state) {
    return !state.failed && !state.cancelled && !core.stopping;
}

// Drops the window being fetched; the transfer thread drains or closes it.
void LeaveWindow(MediaPoolCore& core, const std::shared_ptr<MediaStreamState>& state) {
    // Window ids start at 1, so 0 matches no window. The transferOut flag stays set, which keeps a
    // reader from asking for a new window while the old transfer is still out.
    state->liveWindow = 0;
    if (state->transferOut) {
        state->abandonWanted = true;
        core.Post(state);
    }
}

// With neither a size nor a known end this is false, and the reader goes on asking for windows.
bool AtEnd(const MediaStreamState& state) {
    return (state.size && state.position >= *state.size) ||
           (state.endsAt && state.position >= *state.endsAt);
}

std::size_t TakeWaiting(MediaPoolCore& core, const std::shared_ptr<MediaStreamState>& state,
                        char* buffer, std::size_t size) {
    const std::size_t n = std::min(size, state->WaitingBytes());
    std::memcpy(buffer, state->waiting.data() + state->taken, n);
    state->taken += n;
    state->position += n;
    // Bytes already read stay in front of `taken` until the buffer is used up, which saves moving
    // the remainder on every small read.
    if (state->taken == state->waiting.size()) {
        state->waiting.clear();
        state->taken = 0;
    }
    // Resuming at half the limit, 2 MiB, rather than just below it keeps the transfer from pausing
    // and resuming on every read.
    if (state->pausedForRoom && state->WaitingBytes() <= kWaitingBytesLimit / 2) {
        state->pausedForRoom = false;
        state->resumeWanted = true;
        core.Post(state);
    }
    return n;
}

}  // namespace

bool IsPlayableMediaUrl(const std::string& url) {
    const bool clean = std::none_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f';
    });
    return clean && CrackUrl(url).has_value();
}

void AskForWindow(MediaPoolCore& core, const std::shared_ptr<MediaStreamState>& state) {
    const std::uint64_t start = state->position;
    // From byte 0 the first window is [0, 65536) and the next asks for 131072 bytes, to 196608;
    // with a known size of 100000 that one ends at 100000. Sizes double up to 2 MiB.
    std::uint64_t end = start + state->nextWindowBytes;
    if (state->size) {
        end = std::min(end, *state->size);
    }
    state->nextWindowBytes = std::min(state->nextWindowBytes * 2, kLargestWindowBytes);
    state->windowStart = start;
    state->windowEnd = end;
    state->liveWindow = ++state->windowIds;
    state->transferOut = true;
    state->startWanted = true;
    // The transfer a pending abandon meant is over, or the window could not be asked for.
    state->abandonWanted = false;
    core.Post(state);
}

MediaStream::MediaStream(std::shared_ptr<MediaPoolCore> core,
                         std::shared_ptr<MediaStreamState> state)
    : core_(std::move(core)), state_(std::move(state)) {}

MediaStream::~MediaStream() {
    const std::lock_guard lock(core_->mutex);
    state_->cancelled = true;
    // Once the pool is stopping, no more wishes are queued.
    if (!core_->stopping) {
        LeaveWindow(*core_, state_);
    }
}

std::int64_t MediaStream::Read(char* buffer, std::size_t size) {
    Lock lock(core_->mutex);
    // All streams of the pool share one condition variable, so a wake-up may concern another
    // stream and everything is checked afresh. Waiting bytes are handed out before the end is
    // tested, and a size of 0 returns 0 without waiting.
    for (;;) {
        if (!Usable(*core_, *state_)) {
            return -1;
        }
        if (state_->WaitingBytes() > 0 || size == 0) {
            return static_cast<std::int64_t>(TakeWaiting(*core_, state_, buffer, size));
        }
        if (AtEnd(*state_)) {
            return 0;
        }
        if (!state_->transferOut) {
            AskForWindow(*core_, state_);
        }
        // Waiting releases the mutex, which lets the transfer thread deliver bytes.
        core_->changed.wait(lock);
    }
}

bool MediaStream::Seek(std::uint64_t offset) {
    const std::lock_guard lock(core_->mutex);
    if (!Usable(*core_, *state_)) {
        return false;
    }
    const std::uint64_t waitingEnd = state_->position + state_->WaitingBytes();
    if (offset >= state_->position && offset <= waitingEnd) {
        const auto skip = static_cast<std::size_t>(offset - state_->position);
        state_->taken += skip;
        state_->position = offset;
        return true;
    }
    // A short hop forward inside the live window is cheaper to read through than to ask for.
    const bool readThrough = state_->liveWindow != 0 && offset > waitingEnd &&
                             offset < state_->windowEnd && offset - waitingEnd <= kDrainBytes;
    state_->waiting.clear();
    state_->taken = 0;
    state_->position = offset;
    if (!readThrough) {
        // Back to the small first window, as the next reads may jump again.
        state_->nextWindowBytes = kFirstWindowBytes;
        LeaveWindow(*core_, state_);
    }
    return true;
}

std::int64_t MediaStream::Size() {
    Lock lock(core_->mutex);
    for (;;) {
        if (!Usable(*core_, *state_)) {
            return -1;
        }
        if (state_->size) {
            return static_cast<std::int64_t>(*state_->size);
        }
        // An answer has come without a size, so waiting longer would not bring one.
        if (state_->answered) {
            return -1;
        }
        if (!state_->transferOut) {
            // The window starts at the read position, so its bytes serve the next Read.
            AskForWindow(*core_, state_);
        }
        core_->changed.wait(lock);
    }
}

void MediaStream::Cancel() {
    const std::lock_guard lock(core_->mutex);
    state_->cancelled = true;
    // Wakes every waiter, because notify_one might pick a reader of another stream.
    core_->changed.notify_all();
}

void MediaStream::Retire(std::unique_ptr<MediaStream> stream) {
    if (!stream) {
        return;
    }
    MediaPoolCore& core = *stream->core_;
    const std::lock_guard lock(core.mutex);
    stream->state_->cancelled = true;
    if (!core.stopping) {
        // Must come before the state is swapped below, or the wish would be posted for the shared
        // state and the real transfer would run on.
        LeaveWindow(core, stream->state_);
    }
    // The stream's own state, with its bytes, goes with its transfer.
    if (!core.retiredState) {
        // Made once and already cancelled, so Read and Size on any retired handle return -1 and a
        // late Cancel changes nothing.
        core.retiredState = std::make_shared<MediaStreamState>("");
        core.retiredState->cancelled = true;
    }
    stream->state_ = core.retiredState;
    core.retired.push_back(std::move(stream));
}

}  // namespace trelvano
