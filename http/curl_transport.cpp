// The exchange transport over libcurl: builds an easy handle from a TransportRequest and drives
// it through a multi handle so the caller's wait hook and cancel flags are served while it waits.
#include "http/curl_transport.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <mutex>

#include "http/address_floor.h"
#include "http/curl_p.h"
#include "http/header_text.h"
#include "http/request_thread_guard.h"
#include "http/transport_settings.h"
#include "http/trust_store.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitSliceMs = 20;
constexpr long kMaxRedirects = 10;

using curl_p::EasyHandle;
using curl_p::HeaderList;
using curl_p::MultiHandle;

// Owns the easy handle while it sits in the multi handle, and takes it out again first.
class Attachment {
  public:
    Attachment(CURLM* multi, CURL* easy) noexcept
        : multi_(multi), easy_(easy), attached_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;
    ~Attachment() {
        if (attached_) {
            curl_multi_remove_handle(multi_, easy_);
        }
    }
    bool attached() const noexcept { return attached_; }

  private:
    CURLM* multi_;
    CURL* easy_;
    bool attached_;
};

// The process-wide cookie store of the engine that relies on the platform's own cookies.
class CookieShare {
  public:
    static CURLSH* Get() {
        static CookieShare share;
        return share.handle_;
    }

  private:
    CookieShare() : handle_(curl_share_init()) {
        if (handle_ != nullptr) {
            curl_share_setopt(handle_, CURLSHOPT_LOCKFUNC, &Lock);
            curl_share_setopt(handle_, CURLSHOPT_UNLOCKFUNC, &Unlock);
            curl_share_setopt(handle_, CURLSHOPT_USERDATA, this);
            curl_share_setopt(handle_, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
        }
    }
    // Lives until the process ends: handles may still point at it from other threads.
    ~CookieShare() = default;

    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<CookieShare*>(self)->mutexes_[Index(data)].lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<CookieShare*>(self)->mutexes_[Index(data)].unlock();
    }
    static std::size_t Index(curl_lock_data data) {
        return static_cast<std::size_t>(data) % CURL_LOCK_DATA_LAST;
    }

    CURLSH* handle_;
    std::array<std::mutex, CURL_LOCK_DATA_LAST> mutexes_;
};

// Why the transport itself ended an exchange.
enum class Abort {
    None,
    Stopped,         // cancelled, stalled, too slow or past the deadline
    BodyTooLarge,    // the collected body would pass the limit
    HeadersRefused,  // the request's header hook said no
    SinkRefused,     // the request's body sink said no
    Failed,          // an exception inside a hook or a callback
};

// What the callbacks learn while the transfer runs.
struct Progress {
    const TransportRequest* request = nullptr;
    TransportResponse* response = nullptr;
    bool headersComplete = false;  // the final response's header block is in
    Abort abort = Abort::None;
    const Clock::time_point started = Clock::now();
    Clock::time_point lastActivity = started;
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;
    // Header and body bytes in; with lastUploaded, what the low-speed window measures.
    std::uint64_t received = 0;
    Clock::time_point windowStart = started;
    std::uint64_t movedAtWindowStart = 0;
};

// The trimmed value of the block's first line with this name (any case); "" when none.
std::string ValueOfLineNamed(const std::string& block, const Text& name) {
    for (const Text& line : SplitText(block, "\r\n")) {
        if (HeaderLineIsNamed(line, name)) {
            return HeaderLineValue(line);
        }
    }
    return "";
}

// A block that another response follows: an interim 1xx answer, or a redirect that libcurl
// follows (it follows every 3xx with a Location that is not empty when following is on).
bool IsInterimBlock(const std::string& block, bool followRedirects) {
    const std::size_t space = block.find(' ');
    const int status = space == std::string::npos ? 0 : LeadingInteger(block.substr(space + 1, 3));
    if (status >= 100 && status < 200) {
        return true;
    }
    return followRedirects && status >= 300 && status < 400 &&
           !ValueOfLineNamed(block, "Location").empty();
}

bool TakeHeaderLine(Progress& progress, std::string_view line) {
    progress.lastActivity = Clock::now();
    progress.received += line.size();
    std::string& block = progress.response->headerBlock;
    // Each response of a redirect chain starts a fresh block.
    if (line.rfind("HTTP/", 0) == 0) {
        block.clear();
        progress.headersComplete = false;
    }
    block.append(line);
    if ((line != "\r\n" && line != "\n") ||
        IsInterimBlock(block, progress.request->followRedirects)) {
        return true;
    }
    progress.headersComplete = true;
    if (progress.request->onHeaders && !progress.request->onHeaders(block)) {
        progress.abort = Abort::HeadersRefused;
        return false;
    }
    return true;
}

bool TakeBody(Progress& progress, const char* data, std::size_t size) {
    progress.lastActivity = Clock::now();
    progress.received += size;
    const TransportRequest& request = *progress.request;
    if (request.bodySink) {
        if (!request.bodySink(reinterpret_cast<const std::uint8_t*>(data), size)) {
            progress.abort = Abort::SinkRefused;
            return false;
        }
        return true;
    }
    ByteBuffer& body = progress.response->body;
    if (size > kResponseBodyLimitBytes - body.size()) {
        progress.abort = Abort::BodyTooLarge;
        return false;
    }
    body.insert(body.end(), data, data + size);
    return true;
}

// libcurl's callbacks: no exception may unwind through libcurl, so each catches everything and
// ends the transfer instead.
size_t OnHeader(char* data, size_t size, size_t count, void* user) noexcept {
    auto* progress = static_cast<Progress*>(user);
    try {
        return TakeHeaderLine(*progress, std::string_view(data, size * count)) ? size * count : 0;
    } catch (...) {
        progress->abort = Abort::Failed;
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) noexcept {
    auto* progress = static_cast<Progress*>(user);
    try {
        return TakeBody(*progress, data, size * count) ? size * count : 0;
    } catch (...) {
        progress->abort = Abort::Failed;
        return 0;
    }
}

int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t,
               curl_off_t uploaded) noexcept {
    auto* progress = static_cast<Progress*>(user);
    if (downloaded != progress->lastDownloaded || uploaded != progress->lastUploaded) {
        progress->lastDownloaded = downloaded;
        progress->lastUploaded = uploaded;
        progress->lastActivity = Clock::now();
    }
    return 0;
}

bool HasHeaderNamed(const std::vector<std::string>& lines, const Text& name) {
    return std::any_of(lines.begin(), lines.end(),
                       [&name](const std::string& line) { return HeaderLineIsNamed(line, name); });
}

// libcurl drops a "Name:" line with an empty value; "Name;" is its form for sending one.
std::string CurlHeaderLine(const std::string& line) {
    const auto colon = line.find(':');
    if (colon != std::string::npos &&
        line.find_first_not_of(" \t", colon + 1) == std::string::npos) {
        return line.substr(0, colon) + ";";
    }
    return line;
}

void Append(curl_slist*& list, const std::string& line) {
    if (curl_slist* grown = curl_slist_append(list, line.c_str()); grown != nullptr) {
        list = grown;
    }
}

// The header lists live as long as the transfer that points at them.
struct HeaderLists {
    HeaderList server;
    HeaderList proxy;
};

// With the cookie store on, the request's own Cookie lines are handed to libcurl as cookie
// text, which it sends in one line together with the store's cookies.
void ConfigureHeaders(CURL* easy, const TransportRequest& request, HeaderLists& lists) {
    curl_slist* server = nullptr;
    std::string ownCookies;
    for (const auto& line : request.headerLines) {
        if (request.useCookieStore && HeaderLineIsNamed(line, "Cookie")) {
            const std::string value = HeaderLineValue(line);
            ownCookies += value.empty() ? "" : (ownCookies.empty() ? "" : "; ") + value;
            continue;
        }
        Append(server, CurlHeaderLine(line));
    }
    // Only the lines the engine built go out: switch off what libcurl would add on its own.
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        if (!HasHeaderNamed(request.headerLines, name)) {
            Append(server, std::string(name) + ":");
        }
    }
    curl_slist* proxy = nullptr;
    for (const auto& line : request.proxyHeaderLines) {
        Append(proxy, CurlHeaderLine(line));
    }
    lists.server.reset(server);
    lists.proxy.reset(proxy);
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, server);
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, proxy);
    if (!ownCookies.empty()) {
        curl_easy_setopt(easy, CURLOPT_COOKIE, ownCookies.c_str());
    }
}

void ConfigureBasics(CURL* easy, const TransportRequest& request) {
    curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_p::LeaveLookupsBehind(easy);
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    if (request.readPieceSize > 0) {
        curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request.readPieceSize);
    }
}

void ConfigureMethod(CURL* easy, const TransportRequest& request) {
    const auto& body = request.body;
    if (request.method == "HEAD") {
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
        return;
    }
    if (request.method == "GET" && !request.sendBody) {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (request.sendBody) {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS,
                         body.empty() ? "" : reinterpret_cast<const char*>(body.data()));
    }
    if (request.method != "POST" || !request.sendBody) {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
}

// Without a proxy of its own libcurl reads the standard proxy variables itself: https_proxy
// (or HTTPS_PROXY), http_proxy (lower case only), all_proxy (or ALL_PROXY) and no_proxy.
void ConfigureProxy(CURL* easy, const TransportRequest& request) {
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (request.proxyKind == ProxyKind::Direct) {
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
    } else if (request.proxyKind != ProxyKind::Environment) {
        curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYTYPE,
                         request.proxyKind == ProxyKind::Socks
                             ? static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)
                             : static_cast<long>(CURLPROXY_HTTP));
    }
    if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
}

void ConfigureServerAndCookies(CURL* easy, const TransportRequest& request) {
    if (!request.serverUser.empty() || !request.serverPassword.empty()) {
        curl_easy_setopt(easy, CURLOPT_USERNAME, request.serverUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PASSWORD, request.serverPassword.c_str());
        curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (request.useCookieStore) {
        if (CURLSH* share = CookieShare::Get(); share != nullptr) {
            curl_easy_setopt(easy, CURLOPT_SHARE, share);
            curl_easy_setopt(easy, CURLOPT_COOKIEFILE, "");
        }
    }
}

void ConfigureCallbacks(CURL* easy, Progress& progress) {
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, &progress);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, &progress);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

bool StopRequested(const TransportRequest& request) {
    const auto& settingsCancel = CurrentTransportSettings().cancelRequested;
    return (settingsCancel && settingsCancel()) || (request.cancelled && request.cancelled());
}

// Connecting has its own limit in libcurl; once connected, a stretch without progress longer
// than the limit ends the exchange. The stall clock starts when the connection stands.
bool Stalled(CURL* easy, Progress& progress, bool& connected) {
    if (!connected) {
        curl_off_t connectTime = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime == 0) {
            return false;
        }
        connected = true;
        progress.lastActivity = Clock::now();
        progress.windowStart = progress.lastActivity;
        progress.movedAtWindowStart =
            progress.received + static_cast<std::uint64_t>(progress.lastUploaded);
    }
    const auto limit = std::chrono::milliseconds(progress.request->stallTimeoutMs);
    return Clock::now() - progress.lastActivity > limit;
}

// Each byte resets the stall clock, so a server that sends one now and then would never stall:
// the bytes moved over a whole window must reach the low-speed limit.
bool TooSlow(Progress& progress) {
    const TransportSettings& settings = CurrentTransportSettings();
    if (settings.lowSpeedBytesPerSecond <= 0 || settings.lowSpeedWindowMs <= 0) {
        return false;
    }
    const long windowMs = settings.lowSpeedWindowMs;
    const Clock::time_point now = Clock::now();
    if (now - progress.windowStart < std::chrono::milliseconds(windowMs)) {
        return false;
    }
    const std::uint64_t movedNow =
        progress.received + static_cast<std::uint64_t>(progress.lastUploaded);
    const std::uint64_t moved = movedNow - progress.movedAtWindowStart;
    progress.windowStart = now;
    progress.movedAtWindowStart = movedNow;
    return moved * 1000 < static_cast<std::uint64_t>(settings.lowSpeedBytesPerSecond) *
                              static_cast<std::uint64_t>(windowMs);
}

bool PastDeadline(const Progress& progress) {
    const long deadlineMs = progress.request->deadlineMs;
    return deadlineMs > 0 &&
           Clock::now() - progress.started > std::chrono::milliseconds(deadlineMs);
}

// The hooks run on the caller's thread between slices; what they throw ends the exchange.
bool ServeWaitAndCheckStop(CURL* easy, Progress& progress, bool& connected) {
    try {
        if (StopRequested(*progress.request) || PastDeadline(progress) ||
            Stalled(easy, progress, connected) || (connected && TooSlow(progress))) {
            progress.abort = Abort::Stopped;
            return true;
        }
        return false;
    } catch (...) {
        progress.abort = Abort::Failed;
        return true;
    }
}

void ServeWait(const TransportRequest& request, Progress& progress) {
    try {
        if (request.whileWaiting) {
            request.whileWaiting();
        }
    } catch (...) {
        progress.abort = Abort::Failed;
    }
}

CURLcode FinishedResult(CURLM* multi) {
    int queued = 0;
    CURLMsg* message = curl_multi_info_read(multi, &queued);
    return message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                              : CURLE_RECV_ERROR;
}

// Runs the transfer in slices of at most 20 ms, serving the wait hook and the stop checks.
CURLcode Drive(CURLM* multi, CURL* easy, Progress& progress) {
    bool connected = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            progress.abort = Abort::Stopped;
            return CURLE_OPERATION_TIMEDOUT;
        }
        if (running == 0) {
            return FinishedResult(multi);
        }
        if (ServeWaitAndCheckStop(easy, progress, connected)) {
            return CURLE_OPERATION_TIMEDOUT;
        }
        curl_multi_poll(multi, nullptr, 0, kWaitSliceMs, nullptr);
        ServeWait(*progress.request, progress);
        if (progress.abort != Abort::None) {
            return CURLE_ABORTED_BY_CALLBACK;
        }
    }
}

TransportStage FailedStage(CURLcode code, CURL* easy, const Progress& progress) {
    switch (progress.abort) {
        case Abort::BodyTooLarge:
        case Abort::HeadersRefused:
        case Abort::Failed:
            return TransportStage::Receive;
        case Abort::SinkRefused:
            return TransportStage::ReadBody;
        case Abort::None:
        case Abort::Stopped:
            break;
    }
    if (progress.headersComplete) {
        return TransportStage::ReadBody;
    }
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const bool notSent = pretransfer == 0 || code == CURLE_SEND_ERROR ||
                         code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                         code == CURLE_COULDNT_RESOLVE_PROXY ||
                         code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR;
    return notSent ? TransportStage::Send : TransportStage::Receive;
}

TransportResponse Exchange(const TransportRequest& request) {
    TransportResponse response;
    if (StopRequested(request)) {
        return response;
    }
    curl_p::InitialiseOnce();
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        return response;
    }
    Progress progress;
    progress.request = &request;
    progress.response = &response;
    HeaderLists lists;
    ConfigureBasics(easy.get(), request);
    curl_p::ConfigureTls(easy.get());
    ConfigureHeaders(easy.get(), request, lists);
    ConfigureMethod(easy.get(), request);
    ConfigureProxy(easy.get(), request);
    ConfigureServerAndCookies(easy.get(), request);
    ConfigureCallbacks(easy.get(), progress);
    AddressChain chain(request.addressFloor);
    if (request.addressFloor != nullptr) {
        curl_p::KeepToFloor(easy.get(), chain, request.url);
    }

    Attachment attachment(multi.get(), easy.get());
    if (!attachment.attached()) {
        return response;
    }
    const CURLcode result = Drive(multi.get(), easy.get(), progress);
    if (result == CURLE_OK && progress.abort == Abort::None && progress.headersComplete) {
        response.stage = TransportStage::Completed;
        return response;
    }
    response.stage = FailedStage(result, easy.get(), progress);
    response.certificateRefused = result == CURLE_PEER_FAILED_VERIFICATION;
    if (response.stage != TransportStage::ReadBody) {
        response.body = ByteBuffer();
    }
    return response;
}

}  // namespace

namespace curl_p {
namespace {

// libcurl's own default bundle; the shared store loads it once for the whole process.
const std::string& SystemBundle(CURL* easy) {
    static const std::string path = [easy] {
        char* bundle = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
        return std::string(bundle != nullptr ? bundle : "");
    }();
    return path;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* systemBundle) noexcept {
    try {
        return UseSharedTrustStore(sslContext, *static_cast<const std::string*>(systemBundle))
                   ? CURLE_OK
                   : CURLE_SSL_CACERT_BADFILE;
    } catch (...) {
        return CURLE_SSL_CACERT_BADFILE;
    }
}

}  // namespace

void InitialiseOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

void ConfigureTls(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // Verification runs against the shared store set up in the TLS context, so libcurl is
    // told to load no bundle of its own for every connection.
    const std::string& systemBundle = SystemBundle(easy);
    curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&systemBundle));
}

}  // namespace curl_p

TransportResponse PerformExchange(const TransportRequest& request) {
    if (!RequestAllowedHere()) {
        return TransportResponse();
    }
    try {
        return Exchange(request);
    } catch (...) {
        return TransportResponse();
    }
}

void ChooseProxy(const std::string& proxyText, bool https, TransportRequest& request) {
    request.proxyKind = ProxyKind::Direct;
    request.proxy.clear();
    std::string entries = proxyText;
    for (char& c : entries) {
        c = c == ';' ? ' ' : c;
    }
    std::string plain;
    for (const std::string& entry : SplitText(entries, " ")) {
        const auto equals = entry.find('=');
        if (entry.empty()) {
            continue;
        }
        if (equals == std::string::npos) {
            plain = plain.empty() ? entry : plain;
            continue;
        }
        const std::string scheme = ToLowerAscii(entry.substr(0, equals));
        const std::string address = entry.substr(equals + 1);
        if (scheme == "socks") {
            request.proxyKind = ProxyKind::Socks;
            request.proxy = address;
            return;
        }
        if ((scheme == "http" && !https) || (scheme == "https" && https)) {
            request.proxyKind = ProxyKind::Http;
            request.proxy = address;
            return;
        }
    }
    if (!plain.empty()) {
        request.proxyKind = ProxyKind::Http;
        request.proxy = plain;
    }
}

}  // namespace trelvano
