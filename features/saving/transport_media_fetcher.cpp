// Media fetches over the program's HTTP transport.
#include "features/saving/media_fetcher.h"
#include "http/address_floor.h"
#include "http/curl_transport.h"
#include "http/media_stream.h"

namespace trelvano {
namespace {

// A connection that delivers nothing this long counts as broken, and the download resumes.
constexpr long kStallLimitMs = 30000;

class TransportMediaFetcher final : public MediaFetcher {
  public:
    bool Fetch(const MediaFetch& fetch) override {
        TransportRequest request;
        request.url = fetch.url;
        request.headerLines = {std::string("User-Agent: ") + kMediaUserAgent, "Accept: */*"};
        if (fetch.from > 0) {
            request.headerLines.push_back("Range: bytes=" + std::to_string(fetch.from) + "-");
            if (!fetch.ifRange.empty()) {
                request.headerLines.push_back("If-Range: " + fetch.ifRange);
            }
        }
        request.stallTimeoutMs = kStallLimitMs;
        request.onHeaders = fetch.onHeaders;
        request.bodySink = fetch.onBody;
        request.cancelled = fetch.cancelled;
        request.addressFloor = &floor_;
        return PerformExchange(request).stage == TransportStage::Completed;
    }

  private:
    // Every download of the saver: after a public address, never a local one.
    AddressFloor floor_;
};

}  // namespace

std::unique_ptr<MediaFetcher> MakeTransportMediaFetcher() {
    return std::make_unique<TransportMediaFetcher>();
}

}  // namespace trelvano
