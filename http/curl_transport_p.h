// What the parts of the libcurl exchange transport share: the progress the callbacks fill while
// a transfer runs, setting up its easy handle, and driving it. Private to http/.
#pragma once

#include <chrono>
#include <cstdint>

#include "http/curl_p.h"
#include "http/curl_transport.h"

namespace trelvano::curl_transport_p {

using Clock = std::chrono::steady_clock;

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

// The header lists live as long as the transfer that points at them.
struct HeaderLists {
    curl_p::HeaderList server;
    curl_p::HeaderList proxy;
};

// Sets up the easy handle for the request: basics, TLS, headers, method, proxy, server and
// cookies, and the callbacks that fill `progress`. `lists` and `progress` outlive the transfer.
void ConfigureExchange(CURL* easy, const TransportRequest& request, HeaderLists& lists,
                       Progress& progress);

// The request's cancel flag or the window closing asks the exchange to stop.
bool StopRequested(const TransportRequest& request);

// Runs the transfer in slices of at most 20 ms, serving the wait hook and the stop checks.
CURLcode Drive(CURLM* multi, CURL* easy, Progress& progress);

}  // namespace trelvano::curl_transport_p
