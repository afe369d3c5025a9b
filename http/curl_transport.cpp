// The exchange transport over libcurl: builds an easy handle from a TransportRequest and drives
// it through a multi handle so the caller's wait hook and cancel flags are served while it waits.
#include "http/curl_transport.h"

#include <algorithm>
#include <memory>

#include "http/address_floor.h"
#include "http/curl_transport_p.h"
#include "http/request_thread_guard.h"
#include "text/text_slices.h"

namespace trelvano {
namespace {

using curl_p::EasyHandle;
using curl_p::MultiHandle;
using curl_transport_p::Abort;
using curl_transport_p::Progress;

// Owns the easy handle while it sits in the multi handle, and takes it out again first.
class Attachment {
  public:
    // The flag records whether the add succeeded, so the destructor removes the easy handle only
    // from a multi handle that took it.
    Attachment(CURLM* multi, CURL* easy) noexcept
        : multi_(multi), easy_(easy), attached_(curl_multi_add_handle(multi, easy) == CURLM_OK) {}
    // A copy would remove the same easy handle a second time when it is destroyed.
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
// The abort reason is judged before libcurl's code, since a callback that ends the transfer
// surfaces only as a general libcurl error. A stop from outside (Stopped) says nothing about how
// far the exchange got, so it is placed by progress like a plain failure.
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
    // Stays 0 until a connection is ready to carry the request. A timeout at 0 therefore counts as
    // Send and one at 120000 microseconds as Receive, while the listed codes mean Send whatever
    // the time.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    const bool notSent = pretransfer == 0 || code == CURLE_SEND_ERROR ||
                         code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
                         code == CURLE_COULDNT_RESOLVE_PROXY ||
                         code == CURLE_PEER_FAILED_VERIFICATION || code == CURLE_SSL_CONNECT_ERROR;
    return notSent ? TransportStage::Send : TransportStage::Receive;
}

// Early returns hand back the default response, whose stage is Send. The order of the locals
// matters: they are destroyed in reverse, so the attachment detaches the easy handle before the
// chain, header lists and progress it points at go away, and before either handle is cleaned up.
TransportResponse Exchange(const TransportRequest& request) {
    TransportResponse response;
    if (curl_transport_p::StopRequested(request)) {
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
    curl_transport_p::HeaderLists lists;
    curl_transport_p::ConfigureExchange(easy.get(), request, lists, progress);
    AddressChain chain(request.addressFloor);
    // Has to follow ConfigureExchange, which allows redirects to both http and https: the later
    // setting wins, and in the other order an https URL could be redirected to http.
    if (request.addressFloor != nullptr) {
        curl_p::KeepToFloor(easy.get(), chain, request.url);
    }

    Attachment attachment(multi.get(), easy.get());
    if (!attachment.attached()) {
        return response;
    }
    const CURLcode result = curl_transport_p::Drive(multi.get(), easy.get(), progress);
    if (result == CURLE_OK && progress.abort == Abort::None && progress.headersComplete) {
        response.stage = TransportStage::Completed;
        return response;
    }
    response.stage = FailedStage(result, easy.get(), progress);
    response.certificateRefused = result == CURLE_PEER_FAILED_VERIFICATION;
    // A partial body is kept only when it broke off while being read; the header block stays as
    // received in every case.
    if (response.stage != TransportStage::ReadBody) {
        response.body = ByteBuffer();
    }
    return response;
}

}  // namespace

TransportResponse PerformExchange(const TransportRequest& request) {
    if (!RequestAllowedHere()) {
        return TransportResponse();
    }
    // Catches what Exchange lets through, such as a cancel hook that throws in the check before
    // the transfer starts; whatever was collected is dropped and the stage is Send.
    try {
        return Exchange(request);
    } catch (...) {
        return TransportResponse();
    }
}

// The first entry that fits the URL wins, and a plain one is used only if none does:
// "p:8080;socks=s:1080" gives Socks with s:1080. Starting from Direct rather than Environment
// keeps the proxy variables out when nothing matches. The proxy credentials are left untouched.
void ChooseProxy(const std::string& proxyText, bool https, TransportRequest& request) {
    request.proxyKind = ProxyKind::Direct;
    request.proxy.clear();
    std::string entries = proxyText;
    // With one separator left a single split is enough; doubled separators yield empty entries,
    // which the loop skips.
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
            // Only the first plain entry is remembered, and the search goes on because a later
            // named entry takes precedence.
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
