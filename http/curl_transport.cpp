// The one place that speaks libcurl: builds an easy handle from a TransportRequest and drives
// it through a multi handle so the caller's wait hook and cancel flag are served while it waits.
#include "http/curl_transport.h"

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <memory>
#include <mutex>

#include "http/transport_settings.h"
#include "http/trust_store.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWaitSliceMs = 20;
constexpr long kMaxRedirects = 10;

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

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

void InitialiseOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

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

// libcurl's own default bundle; the shared store loads it once for the whole process.
const std::string& SystemBundle(CURL* easy) {
    static const std::string path = [easy] {
        char* bundle = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CAINFO, &bundle);
        return std::string(bundle != nullptr ? bundle : "");
    }();
    return path;
}

CURLcode OnSslContext(CURL*, void* sslContext, void* systemBundle) {
    return UseSharedTrustStore(sslContext, *static_cast<const std::string*>(systemBundle))
               ? CURLE_OK
               : CURLE_SSL_CACERT_BADFILE;
}

bool CancelRequested() {
    const auto& cancel = CurrentTransportSettings().cancelRequested;
    return cancel && cancel();
}

// What the callbacks learn while the transfer runs.
struct Progress {
    TransportResponse* response = nullptr;
    bool headersComplete = false;
    Clock::time_point lastActivity = Clock::now();
    curl_off_t lastUploaded = 0;
    curl_off_t lastDownloaded = 0;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* progress = static_cast<Progress*>(user);
    const std::string_view line(data, size * count);
    progress->lastActivity = Clock::now();
    // Each response of a redirect chain (and a proxy's CONNECT answer) starts a fresh block.
    if (line.rfind("HTTP/", 0) == 0) {
        progress->response->headerBlock.clear();
        progress->headersComplete = false;
    }
    progress->response->headerBlock.append(line);
    if (line == "\r\n" || line == "\n") {
        progress->headersComplete = true;
    }
    return size * count;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* progress = static_cast<Progress*>(user);
    progress->lastActivity = Clock::now();
    auto& body = progress->response->body;
    body.insert(body.end(), data, data + size * count);
    return size * count;
}

int OnProgress(void* user, curl_off_t, curl_off_t downloaded, curl_off_t, curl_off_t uploaded) {
    auto* progress = static_cast<Progress*>(user);
    if (downloaded != progress->lastDownloaded || uploaded != progress->lastUploaded) {
        progress->lastDownloaded = downloaded;
        progress->lastUploaded = uploaded;
        progress->lastActivity = Clock::now();
    }
    return 0;
}

bool HasHeaderNamed(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& line : lines) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(Trim(line.substr(0, colon)), name)) {
            return true;
        }
    }
    return false;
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

HeaderList BuildHeaderList(const TransportRequest& request) {
    curl_slist* list = nullptr;
    auto add = [&list](const std::string& line) {
        if (curl_slist* grown = curl_slist_append(list, line.c_str()); grown != nullptr) {
            list = grown;
        }
    };
    for (const auto& line : request.headerLines) {
        add(CurlHeaderLine(line));
    }
    // Only the lines the engine built go out: switch off what libcurl would add on its own.
    for (const char* name : {"Accept", "Content-Type", "Expect"}) {
        if (!HasHeaderNamed(request.headerLines, name)) {
            add(std::string(name) + ":");
        }
    }
    return HeaderList(list);
}

HeaderList BuildProxyHeaderList(const TransportRequest& request) {
    curl_slist* list = nullptr;
    for (const auto& line : request.proxyHeaderLines) {
        if (curl_slist* grown = curl_slist_append(list, CurlHeaderLine(line).c_str());
            grown != nullptr) {
            list = grown;
        }
    }
    return HeaderList(list);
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

void ConfigureProxy(CURL* easy, const TransportRequest& request) {
    if (request.proxyKind == ProxyKind::None) {
        // An empty text also keeps libcurl from taking a proxy out of the environment.
        curl_easy_setopt(easy, CURLOPT_PROXY, "");
        return;
    }
    curl_easy_setopt(easy, CURLOPT_PROXY, request.proxy.c_str());
    curl_easy_setopt(easy, CURLOPT_PROXYTYPE,
                     request.proxyKind == ProxyKind::Socks
                         ? static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME)
                         : static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    if (!request.proxyUser.empty() || !request.proxyPassword.empty()) {
        curl_easy_setopt(easy, CURLOPT_PROXYUSERNAME, request.proxyUser.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYPASSWORD, request.proxyPassword.c_str());
        curl_easy_setopt(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
}

TransportStage FailedStage(CURLcode code, CURL* easy, const Progress& progress) {
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer == 0 || code == CURLE_SEND_ERROR || code == CURLE_COULDNT_CONNECT ||
        code == CURLE_COULDNT_RESOLVE_HOST || code == CURLE_COULDNT_RESOLVE_PROXY ||
        code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR) {
        return progress.headersComplete ? TransportStage::ReadBody : TransportStage::Send;
    }
    return progress.headersComplete ? TransportStage::ReadBody : TransportStage::Receive;
}

}  // namespace

TransportResponse PerformExchange(const TransportRequest& request) {
    TransportResponse response;
    if (CancelRequested()) {
        return response;
    }
    InitialiseOnce();
    EasyHandle easy(curl_easy_init());
    MultiHandle multi(curl_multi_init());
    if (!easy || !multi) {
        return response;
    }
    CURL* e = easy.get();
    Progress progress;
    progress.response = &response;

    curl_easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.followRedirects ? 1L : 0L);
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Verification runs against the shared store set up in the TLS context, so libcurl is
    // told to load no bundle of its own for every connection.
    const std::string& systemBundle = SystemBundle(e);
    curl_easy_setopt(e, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &OnSslContext);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&systemBundle));
    if (request.readPieceSize > 0) {
        curl_easy_setopt(e, CURLOPT_BUFFERSIZE, request.readPieceSize);
    }

    HeaderList headers = BuildHeaderList(request);
    HeaderList proxyHeaders = BuildProxyHeaderList(request);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(e, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE));
    curl_easy_setopt(e, CURLOPT_PROXYHEADER, proxyHeaders.get());
    ConfigureMethod(e, request);
    ConfigureProxy(e, request);
    if (!request.serverUser.empty() || !request.serverPassword.empty()) {
        curl_easy_setopt(e, CURLOPT_USERNAME, request.serverUser.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, request.serverPassword.c_str());
        curl_easy_setopt(e, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    }
    if (request.useCookieStore) {
        if (CURLSH* share = CookieShare::Get(); share != nullptr) {
            curl_easy_setopt(e, CURLOPT_SHARE, share);
            curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
        }
    }

    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &OnHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &progress);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &progress);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, &progress);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);

    Attachment attachment(multi.get(), e);
    if (!attachment.attached()) {
        return response;
    }
    CURLcode result = CURLE_OK;
    bool aborted = false;
    bool connected = false;
    for (;;) {
        int running = 0;
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
            aborted = true;
            break;
        }
        if (running == 0) {
            int queued = 0;
            CURLMsg* message = curl_multi_info_read(multi.get(), &queued);
            result = message != nullptr && message->msg == CURLMSG_DONE ? message->data.result
                                                                        : CURLE_RECV_ERROR;
            break;
        }
        // Connecting has its own limit in libcurl; once connected, a stretch without progress
        // longer than the limit ends the exchange.
        curl_off_t connectTime = 0;
        curl_easy_getinfo(e, CURLINFO_CONNECT_TIME_T, &connectTime);
        if (connectTime > 0 && !connected) {
            // The stall clock starts when the connection stands, not when connecting began.
            connected = true;
            progress.lastActivity = Clock::now();
        }
        const auto idle = Clock::now() - progress.lastActivity;
        if (CancelRequested() ||
            (connected && idle > std::chrono::milliseconds(request.stallTimeoutMs))) {
            aborted = true;
            break;
        }
        curl_multi_poll(multi.get(), nullptr, 0, kWaitSliceMs, nullptr);
        if (request.whileWaiting) {
            request.whileWaiting();
        }
    }
    if (aborted) {
        result = CURLE_OPERATION_TIMEDOUT;
    }
    if (result != CURLE_OK) {
        response.stage = FailedStage(result, e, progress);
        response.certificateRefused = result == CURLE_PEER_FAILED_VERIFICATION;
        if (response.stage != TransportStage::ReadBody) {
            response.body.clear();
        }
    } else {
        response.stage = TransportStage::Completed;
    }
    return response;
}

void ChooseProxy(const std::string& proxyText, bool https, TransportRequest& request) {
    request.proxyKind = ProxyKind::None;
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

ByteBuffer ReferenceEasyGet(const std::string& url, const std::string& caFile) {
    InitialiseOnce();
    EasyHandle easy(curl_easy_init());
    if (!easy) {
        return {};
    }
    TransportResponse sink;
    Progress progress;
    progress.response = &sink;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &OnBody);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &progress);
    return curl_easy_perform(easy.get()) == CURLE_OK ? sink.body : ByteBuffer();
}

}  // namespace trelvano
