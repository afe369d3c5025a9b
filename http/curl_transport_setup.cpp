// Setting up the exchange's easy handle: headers, method, proxy, cookies, and the callbacks
// that collect the answer into the request's response.
#include <array>
#include <mutex>

#include "http/address_floor.h"
#include "http/curl_p.h"
#include "http/curl_transport_p.h"
#include "http/header_text.h"
#include "http/request_thread_guard.h"
#include "http/transport_settings.h"
#include "http/trust_store.h"
#include "text/number_text.h"
#include "text/text_slices.h"

namespace trelvano::curl_transport_p {
namespace {

constexpr long kMaxRedirects = 10;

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

}  // namespace

void ConfigureExchange(CURL* easy, const TransportRequest& request, HeaderLists& lists,
                       Progress& progress) {
    ConfigureBasics(easy, request);
    curl_p::ConfigureTls(easy);
    ConfigureHeaders(easy, request, lists);
    ConfigureMethod(easy, request);
    ConfigureProxy(easy, request);
    ConfigureServerAndCookies(easy, request);
    ConfigureCallbacks(easy, progress);
}

}  // namespace trelvano::curl_transport_p
