// One HTTP/1.1 exchange over libcurl, carrying exactly the header lines an engine built.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "text/text_types.h"

namespace trelvano {

enum class ProxyKind { None, Http, Socks };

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

    ProxyKind proxyKind = ProxyKind::None;
    std::string proxy;  // host:port
    std::string proxyUser;
    std::string proxyPassword;
    std::string serverUser;  // Basic credentials for the server
    std::string serverPassword;

    // Limit for connecting, and for every stretch without progress while sending and receiving.
    long connectTimeoutMs = 30000;
    long stallTimeoutMs = 30000;
    // Read the body off the connection in pieces of at most this size (0: libcurl's own).
    long readPieceSize = 0;
    // Keep and send cookies through the process-wide in-memory store.
    bool useCookieStore = false;
    // Called at least every 20 ms while the exchange waits.
    std::function<void()> whileWaiting;
};

enum class TransportStage {
    Completed,  // headers received and the body read to its end
    Send,       // nothing usable came back: no connection, TLS refused, or sending failed
    Receive,    // the request went out but no complete header block came back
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

// Runs the exchange to its end, its time limits or a cancel request of the transport settings.
TransportResponse PerformExchange(const TransportRequest& request);

// Picks the proxy an engine's proxy text names for this URL: "http=host:port" serves http URLs
// only, "https=host:port" https URLs only, "socks=host:port" every URL through SOCKS, and a
// plain "host:port" every URL through an HTTP proxy. Entries may be separated by ";" or " ".
void ChooseProxy(const std::string& proxyText, bool https, TransportRequest& request);

// The plain libcurl way to fetch a URL, a fresh easy handle and curl_easy_perform trusting
// `caFile`: the yardstick the benchmark measures the engines' overhead against.
ByteBuffer ReferenceEasyGet(const std::string& url, const std::string& caFile);

}  // namespace trelvano
