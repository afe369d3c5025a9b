// The transfer thread of the media streams: one libcurl multi handle that fetches every
// stream's windows, so connections, TLS sessions and DNS answers carry over between items.
#include <algorithm>
#include <limits>
#include <map>
#include <thread>
#include <utility>

#include "http/address_floor.h"
#include "http/curl_p.h"
#include "http/header_text.h"
#include "http/media_answer_head.h"
#include "http/media_stream_p.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

using Lock = std::unique_lock<std::mutex>;

constexpr long kMaxRedirects = 10;
constexpr long kPooledConnections = 8;
constexpr int kIdleWaitMs = 1000;
constexpr std::uint64_t kUnbounded = std::numeric_limits<std::uint64_t>::max();

// One window's request, owned by the transfer thread.
struct Transfer {
    curl_p::EasyHandle easy;
    curl_p::HeaderList headerLines;
    std::shared_ptr<MediaStreamState> state;
    MediaPoolCore* core = nullptr;
    std::uint64_t windowId = 0;
    std::uint64_t start = 0;         // first byte asked for
    std::uint64_t end = kUnbounded;  // one past the last byte the answer brings
    std::uint64_t next = 0;          // the file offset of the next body byte
    std::string headerBlock;         // the current answer's, restarted by each status line
    bool judged = false;             // the final answer's header block was looked at
    bool bringsBytes = false;        // ...and it brings the bytes asked for
    bool pastEnd = false;            // ...or says the file ends before the window
    bool draining = false;           // left behind: read to its end and thrown away
    bool overran = false;            // the answer went on past the end it announced
    AddressChain chain;              // this window's request and its redirects
};

std::string ValueOf(const std::string& block, const Text& name) {
    for (const Text& line : SplitText(block, "\r\n")) {
        if (HeaderLineIsNamed(line, name)) {
            return HeaderLineValue(line);
        }
    }
    return "";
}

// The Content-Range of a 206: the answer must start where asked; its total may be "*".
bool TakeContentRange(Transfer& transfer, const MediaAnswerHead& head, MediaStreamState& state) {
    if (!head.rangeFirst || *head.rangeFirst != transfer.start) {
        return false;
    }
    transfer.next = *head.rangeFirst;
    transfer.end = *head.rangeLast + 1;
    if (head.rangeTotal) {
        state.size = *head.rangeTotal;
    }
    return true;
}

// Decides, once the final header block is in, whether the answer carries the window: a 206
// from the offset asked for, or a 200 with the whole file (its head is skipped when the window
// starts later). A 416 past the end means the file ends where the window would start.
void Judge(Transfer& transfer, MediaStreamState& state) {
    transfer.judged = true;
    state.answered = true;
    const MediaAnswerHead head = ReadMediaAnswerHead(transfer.headerBlock);
    if (head.status == 206) {
        transfer.bringsBytes = TakeContentRange(transfer, head, state);
    } else if (head.status == 200) {
        transfer.next = 0;
        transfer.end = head.contentLength.value_or(kUnbounded);
        if (head.contentLength) {
            state.size = *head.contentLength;
        }
        transfer.bringsBytes = true;
    } else if (head.status == 416 && transfer.start > 0) {
        transfer.pastEnd = true;
        state.endsAt = transfer.start;
    }
}

bool FollowedOrInterim(const std::string& block) {
    const int status = ReadMediaAnswerHead(block).status;
    return (status >= 100 && status < 200) ||
           (status >= 300 && status < 400 && !ValueOf(block, "Location").empty());
}

bool TakeHeaderLine(Transfer& transfer, std::string_view line) {
    if (line.rfind("HTTP/", 0) == 0) {
        transfer.headerBlock.clear();
    }
    transfer.headerBlock.append(line);
    if ((line == "\r\n" || line == "\n") && !FollowedOrInterim(transfer.headerBlock)) {
        const std::lock_guard lock(transfer.core->mutex);
        Judge(transfer, *transfer.state);
        transfer.core->changed.notify_all();
    }
    return true;
}

// Hands the window's bytes the stream still wants to it; the rest is thrown away.
std::size_t TakeInside(Transfer& transfer, const char* data, std::size_t size) {
    const std::lock_guard lock(transfer.core->mutex);
    MediaStreamState& state = *transfer.state;
    const std::uint64_t at = transfer.next;
    if (transfer.draining || transfer.windowId != state.liveWindow) {
        transfer.next += size;
        return size;
    }
    const std::uint64_t wanted = state.position + state.WaitingBytes();
    if (at > wanted) {
        return 0;  // a gap: the answer does not continue the stream
    }
    if (at + size > wanted && state.WaitingBytes() >= kWaitingBytesLimit) {
        state.pausedForRoom = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    if (at + size > wanted) {
        const auto skip = static_cast<std::size_t>(wanted - at);
        state.waiting.append(data + skip, size - skip);
        transfer.core->changed.notify_all();
    }
    transfer.next += size;
    return size;
}

// Hands the body bytes the stream still wants to it; the rest is thrown away. Bytes past the
// end the answer announced are not the file's: the transfer ends there, short of reading them.
std::size_t TakeBody(Transfer& transfer, const char* data, std::size_t size) {
    if (!transfer.bringsBytes) {
        return transfer.pastEnd ? size : 0;  // an error page ends the transfer
    }
    const std::uint64_t at = transfer.next;
    const std::size_t inside =
        at >= transfer.end
            ? 0
            : static_cast<std::size_t>(std::min<std::uint64_t>(size, transfer.end - at));
    if (inside < size) {
        transfer.overran = true;
    }
    const std::size_t taken = TakeInside(transfer, data, inside);
    if (taken == CURL_WRITEFUNC_PAUSE) {
        return taken;
    }
    return taken == inside && !transfer.overran ? size : 0;
}

// libcurl's callbacks: nothing may unwind through libcurl.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    try {
        auto& transfer = *static_cast<Transfer*>(user);
        return TakeHeaderLine(transfer, std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    try {
        return TakeBody(*static_cast<Transfer*>(user), data, size * count);
    } catch (...) {
        return 0;
    }
}

void Append(curl_slist*& list, const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str()); grown != nullptr) {
        list = grown;
    }
}

// The proxy is left to libcurl, which reads the standard proxy variables for every connection
// as the document requests do.
void Configure(Transfer& transfer, MediaPoolCore& core, CURLSH* share) {
    const MediaStreamSettings& settings = core.settings;
    CURL* easy = transfer.easy.get();
    curl_easy_setopt(easy, CURLOPT_URL, transfer.state->url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    transfer.chain = AddressChain(&core.floor);
    curl_p::KeepToFloor(easy, transfer.chain, transfer.state->url);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_p::LeaveLookupsBehind(easy);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, settings.connectTimeoutMs);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, settings.lowSpeedBytesPerSecond);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, settings.lowSpeedSeconds);
    curl_easy_setopt(easy, CURLOPT_SHARE, share);
    curl_p::ConfigureTls(easy);

    curl_slist* lines = nullptr;
    Append(lines, "User-Agent: " + settings.userAgent);
    Append(lines, "Range: bytes=" + std::to_string(transfer.start) + "-" +
                      std::to_string(transfer.end - 1));
    transfer.headerLines.reset(lines);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, lines);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer);
}

// What a finished window leaves the stream with; the mutex is held.
void Conclude(const Transfer& transfer, MediaStreamState& state, CURLcode result) {
    state.transferOut = false;
    if (transfer.draining || transfer.windowId != state.liveWindow) {
        return;
    }
    state.liveWindow = 0;
    const bool brought = transfer.next > transfer.start;
    const bool whole = result == CURLE_OK || (transfer.overran && transfer.next == transfer.end);
    if (whole && transfer.judged && (transfer.bringsBytes || transfer.pastEnd)) {
        // A window that came back short, from a server that gives no size, ends the file.
        if (!state.size && transfer.next < transfer.end) {
            state.endsAt = transfer.next;
        }
        state.failed = transfer.bringsBytes && !brought && !state.endsAt;
        return;
    }
    if (brought && state.resumesLeft > 0) {
        --state.resumesLeft;  // the next read asks again from where the bytes stopped
        return;
    }
    state.failed = true;
}

}  // namespace

class MediaTransferLoop {
  public:
    explicit MediaTransferLoop(std::shared_ptr<MediaPoolCore> core)
        : core_(std::move(core)), multi_(curl_multi_init()), share_(curl_share_init()) {
        if (multi_ && share_) {
            curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, kPooledConnections);
            curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            CURLM* multi = multi_.get();
            core_->wake = [multi] { curl_multi_wakeup(multi); };
            thread_ = std::thread([this] { Run(); });
        } else {
            core_->stopping = true;
        }
    }
    MediaTransferLoop(const MediaTransferLoop&) = delete;
    MediaTransferLoop& operator=(const MediaTransferLoop&) = delete;

    ~MediaTransferLoop() {
        {
            const std::lock_guard lock(core_->mutex);
            core_->stopping = true;
            if (core_->wake) {
                core_->wake();
            }
        }
        if (thread_.joinable()) {
            thread_.join();
        }
        const std::lock_guard lock(core_->mutex);
        core_->wake = nullptr;
        core_->changed.notify_all();
    }

  private:
    struct Wish {
        std::shared_ptr<MediaStreamState> state;
        bool start = false;
        bool abandon = false;
        bool resume = false;
        std::uint64_t windowId = 0;
        std::uint64_t from = 0;
        std::uint64_t to = 0;
    };

    void Run() {
        for (;;) {
            std::vector<Wish> wishes;
            if (!TakeWishes(wishes)) {
                break;
            }
            for (const Wish& wish : wishes) {
                Serve(wish);
            }
            int running = 0;
            curl_multi_perform(multi_.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
                if (message->msg == CURLMSG_DONE) {
                    Finish(message->easy_handle, message->data.result);
                }
            }
            curl_multi_poll(multi_.get(), nullptr, 0, kIdleWaitMs, nullptr);
        }
        EndAll();
    }

    // Takes the streams' wishes under the mutex; false once the pool is stopping.
    bool TakeWishes(std::vector<Wish>& out) {
        const std::lock_guard lock(core_->mutex);
        if (core_->stopping) {
            return false;
        }
        for (const auto& state : core_->wishes) {
            Wish wish{state};
            if (std::exchange(state->startWanted, false)) {
                wish.start = state->liveWindow != 0;
                wish.windowId = state->liveWindow;
                wish.from = state->windowStart;
                wish.to = state->windowEnd;
            }
            wish.abandon = std::exchange(state->abandonWanted, false);
            wish.resume = std::exchange(state->resumeWanted, false);
            if (!wish.start && wish.abandon && Find(*state) == nullptr) {
                // Left before its request went out.
                state->transferOut = false;
                wish.abandon = false;
                core_->changed.notify_all();
            }
            out.push_back(std::move(wish));
        }
        core_->wishes.clear();
        return true;
    }

    void Serve(const Wish& wish) {
        if (wish.start) {
            StartWindow(wish);
        }
        if (wish.abandon) {
            Abandon(*wish.state);
        }
        if (Transfer* transfer = Find(*wish.state); wish.resume && transfer != nullptr) {
            curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
        }
    }

    void StartWindow(const Wish& wish) {
        auto transfer = std::make_unique<Transfer>();
        transfer->easy.reset(curl_easy_init());
        transfer->state = wish.state;
        transfer->core = core_.get();
        transfer->windowId = wish.windowId;
        transfer->start = wish.from;
        transfer->end = wish.to;
        transfer->next = wish.from;
        if (transfer->easy) {
            Configure(*transfer, *core_, share_.get());
        }
        if (!transfer->easy ||
            curl_multi_add_handle(multi_.get(), transfer->easy.get()) != CURLM_OK) {
            const std::lock_guard lock(core_->mutex);
            wish.state->transferOut = false;
            wish.state->failed = true;
            core_->changed.notify_all();
            return;
        }
        CURL* easy = transfer->easy.get();
        transfers_.emplace(easy, std::move(transfer));
    }

    // A window left behind: read to its end when little is left, so that its connection stays
    // open for the next request; closed at once otherwise.
    void Abandon(MediaStreamState& state) {
        Transfer* transfer = Find(state);
        if (transfer == nullptr) {
            return;
        }
        const bool small = transfer->judged && transfer->bringsBytes &&
                           transfer->end != kUnbounded &&
                           transfer->end - transfer->next <= kDrainBytes;
        if (small) {
            transfer->draining = true;
            curl_easy_pause(transfer->easy.get(), CURLPAUSE_CONT);
            return;
        }
        Finish(transfer->easy.get(), CURLE_ABORTED_BY_CALLBACK);
    }

    void Finish(CURL* easy, CURLcode result) {
        const auto found = transfers_.find(easy);
        if (found == transfers_.end()) {
            return;
        }
        curl_multi_remove_handle(multi_.get(), easy);
        const std::unique_ptr<Transfer> transfer = std::move(found->second);
        transfers_.erase(found);
        const std::lock_guard lock(core_->mutex);
        Conclude(*transfer, *transfer->state, result);
        core_->changed.notify_all();
    }

    Transfer* Find(const MediaStreamState& state) const {
        for (const auto& [easy, transfer] : transfers_) {
            if (transfer->state.get() == &state) {
                return transfer.get();
            }
        }
        return nullptr;
    }

    // The pool is going: every stream still open fails.
    void EndAll() {
        for (auto& [easy, transfer] : transfers_) {
            curl_multi_remove_handle(multi_.get(), easy);
        }
        const std::lock_guard lock(core_->mutex);
        for (auto& [easy, transfer] : transfers_) {
            transfer->state->transferOut = false;
            transfer->state->failed = true;
        }
        transfers_.clear();
        core_->changed.notify_all();
    }

    std::shared_ptr<MediaPoolCore> core_;
    curl_p::MultiHandle multi_;
    curl_p::ShareHandle share_;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::thread thread_;
};

MediaConnectionPool::MediaConnectionPool(MediaStreamSettings settings)
    : core_(std::make_shared<MediaPoolCore>(std::move(settings))) {
    curl_p::InitialiseOnce();
    loop_ = std::make_unique<MediaTransferLoop>(core_);
}

MediaConnectionPool::~MediaConnectionPool() {
    loop_.reset();
    std::vector<std::unique_ptr<MediaStream>> retired;
    {
        const std::lock_guard lock(core_->mutex);
        retired.swap(core_->retired);
    }
}

std::unique_ptr<MediaStream> MediaConnectionPool::Open(const std::string& url) {
    if (!IsPlayableMediaUrl(url)) {
        return nullptr;
    }
    auto state = std::make_shared<MediaStreamState>(url);
    {
        const std::lock_guard lock(core_->mutex);
        if (core_->stopping) {
            state->failed = true;
        } else {
            AskForWindow(*core_, state);
        }
    }
    return std::make_unique<MediaStream>(core_, std::move(state));
}

}  // namespace trelvano
