// How a media download reaches the network: one GET, streamed, from a byte offset on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace trelvano {

struct MediaFetch {
    std::string url;
    // Above 0: ask for the bytes from here on ("Range: bytes=<from>-").
    std::uint64_t from = 0;
    // With `from`: the validator of the version already received ("If-Range: <ifRange>"), so a
    // server whose file changed sends the whole new file instead of a piece of it.
    std::string ifRange;
    // The final answer's header block, before any body byte; false ends the exchange.
    std::function<bool(const std::string& headerBlock)> onHeaders;
    // Body bytes as they arrive; false ends the exchange.
    std::function<bool(const std::uint8_t* data, std::size_t size)> onBody;
    // Polled while the exchange runs; true ends it.
    std::function<bool()> cancelled;
};

class MediaFetcher {
  public:
    virtual ~MediaFetcher() = default;
    // True when the answer was read to its end; false when it could not be sent, broke off, or
    // a hook or the cancel ended it.
    virtual bool Fetch(const MediaFetch& fetch) = 0;
};

// The program's own transport: TLS verified, the proxy taken from the environment as the
// request engines take it, redirects followed over http and https.
std::unique_ptr<MediaFetcher> MakeTransportMediaFetcher();

}  // namespace trelvano
