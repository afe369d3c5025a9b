// Plain libcurl GETs for the benchmark's yardstick.
#include "bench/http/plain_curl_get.h"

#include <curl/curl.h>

#include <memory>

namespace trelvano::bench {
namespace {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};

// An exception must not pass through libcurl's C frames, so a failed insertion returns 0. That
// differs from the byte count offered, and libcurl then ends the transfer with a write error.
size_t Collect(char* data, size_t size, size_t count, void* user) noexcept {
    auto* body = static_cast<ByteBuffer*>(user);
    try {
        body->insert(body->end(), data, data + size * count);
        return size * count;
    } catch (...) {
        return 0;
    }
}

}  // namespace

ByteBuffer PlainCurlGet(const std::string& url, const std::string& caFile) {
    // Runs once per process, at the first call, and its result is kept for later calls.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!initialised || !easy) {
        return {};
    }
    ByteBuffer body;
    curl_easy_setopt(easy.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy.get(), CURLOPT_CAINFO, caFile.c_str());
    // An empty string turns proxies off, even those named in environment variables.
    curl_easy_setopt(easy.get(), CURLOPT_PROXY, "");
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
    // Only transfer errors give the empty buffer; an HTTP error status still returns its body.
    return curl_easy_perform(easy.get()) == CURLE_OK ? body : ByteBuffer();
}

}  // namespace trelvano::bench
