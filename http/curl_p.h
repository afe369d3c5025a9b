// The libcurl pieces shared by the two parts of the HTTP floor that speak it: the exchange
// transport and the media streams. Private to http/: no public header includes it.
#pragma once

#include <curl/curl.h>

#include <memory>
#include <string>

namespace trelvano {
class AddressChain;
}

namespace trelvano::curl_p {

struct EasyDeleter {
    void operator()(CURL* easy) const noexcept { curl_easy_cleanup(easy); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const noexcept { curl_multi_cleanup(multi); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
struct ShareDeleter {
    void operator()(CURLSH* share) const noexcept { curl_share_cleanup(share); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
using ShareHandle = std::unique_ptr<CURLSH, ShareDeleter>;

// libcurl's global set-up, done once for the process before the first handle.
void InitialiseOnce();

// A transfer taken out while its name lookup runs leaves the lookup's thread to finish alone:
// otherwise libcurl waits for it there, and a lookup can take half a minute on a broken network.
inline void LeaveLookupsBehind(CURL* easy) {
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
}

// Media's rules: every address connected or reused passes `chain`, which must outlive the
// handle's transfer, and an https `url` is never redirected to http.
void KeepToFloor(CURL* easy, AddressChain& chain, const std::string& url);

// Certificates checked, host name checked, against the process's shared trust store.
void ConfigureTls(CURL* easy);

}  // namespace trelvano::curl_p
