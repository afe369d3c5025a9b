// One HTTP/1.1 exchange over libcurl, carrying exactly the header lines an engine built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "text/text_types.h"

namespace trelvano {

class AddressFloor;

// A response body collected in memory never grows past this: the largest real answer is about
// 150 KB, and an answer without end must not take the process's memory with it.
inline constexpr std::size_t kResponseBodyLimitBytes = std::size_t{32} << 20;

enum class ProxyKind {
    Environment,  // the standard proxy variables (https_proxy, http_proxy, all_proxy, no_proxy)
    Direct,       // no proxy at all
    Http,
    Socks,
};

struct TransportRequest {
    std::string url;  // absolute http:// or https:// URL, host and port explicit or default
    std::string method = "GET";
    // Sent in this order. A line whose value is empty is sent as "Name:" with no value.
    std::vector<std::string> headerLines;
    // Lines sent only to a proxy (CONNECT and forwarded requests), never to the server.
    std::vector<std::string> proxyHeaderLines;
    bool sendBody = false;  // false: no body and no Content-Length
    ByteBuffer body;
    bool followRedirects = true;

    ProxyKind proxyKind = ProxyKind::Environment;
    std::string proxy;  // host:port
    std::string proxyUser;
    std::string proxyPassword;
    std::string serverUser;  // Basic credentials for the server
    std::string serverPassword;

    // Limit for connecting, and for every stretch without progress while sending and receiving.
    long connectTimeoutMs = 30000;
    long stallTimeoutMs = 30000;
    // Limit for the whole exchange, redirects included; 0 for none (a large download may take
    // as long as it needs while it keeps above the transport settings' low-speed limit).
    long deadlineMs = 0;
    // Read the body off the connection in pieces of at most this size (0: libcurl's own).
    long readPieceSize = 0;
    // Keep and send cookies through the process-wide in-memory store. A Cookie line among
    // `headerLines` then goes out merged with the store's cookies into one line.
    bool useCookieStore = false;
    // Called at least every 20 ms while the exchange waits.
    std::function<void()> whileWaiting;

    // When set, the final response's header block is handed over once complete, before any body
    // byte; returning false aborts the exchange (stage Receive).
    std::function<bool(const std::string& headerBlock)> onHeaders;
    // When set, body bytes of the final response go here instead of into TransportResponse::body,
    // and the body-size limit does not apply; returning false aborts (stage ReadBody).
    std::function<bool(const std::uint8_t* data, std::size_t size)> bodySink;
    // Polled like the transport's own cancel; true stops the exchange (stage as where it broke).
    std::function<bool()> cancelled;
    // Media's rules, for downloads: when set, every connection of the exchange, redirects
    // included, must pass this floor (which outlives the exchange), and an https URL is never
    // redirected to http.
    AddressFloor* addressFloor = nullptr;
};

enum class TransportStage {
    Completed,  // headers received and the body read to its end
    Send,       // nothing usable came back: no connection, TLS refused, or sending failed
    Receive,    // the request went out but no complete final header block came back, or the
                // body was refused (past the limit)
    ReadBody,   // the header block arrived, the body broke off
};

struct TransportResponse {
    TransportStage stage = TransportStage::Send;
    // The server's certificate was not trusted, which is what stopped the exchange.
    bool certificateRefused = false;
    // The raw header block of the final response, status line first, ending with an empty line.
    std::string headerBlock;
    ByteBuffer body;
};

// Runs the exchange to its end, its time limits, the low-speed limit of the transport settings,
// or a cancel request of the transport settings or of the request. Redirects are followed over http
// and https only, at most 10 of them; a hop that fails fails the exchange. Never throws.
TransportResponse PerformExchange(const TransportRequest& request);

// Picks the proxy an engine's proxy text names for this URL: "http=host:port" serves http URLs
// only, "https=host:port" https URLs only, "socks=host:port" every URL through SOCKS, and a
// plain "host:port" every URL through an HTTP proxy. Entries may be separated by ";" or " ".
// A text that names no proxy for this URL means a direct connection.
void ChooseProxy(const std::string& proxyText, bool https, TransportRequest& request);

}  // namespace trelvano
