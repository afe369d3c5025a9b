// TLS for every libcurl handle: the peer and host checked against the process's shared trust
// store, which loads libcurl's default bundle once.
#include "http/curl_p.h"
#include "http/trust_store.h"

namespace trelvano::curl_p {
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

}  // namespace trelvano::curl_p
