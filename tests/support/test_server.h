// A real HTTP/1.1 server on loopback, plain or TLS, that records every request byte for byte.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.h"

namespace trelvano::testing {

struct RecordedRequest {
    std::string method;
    std::string target;                    // as sent: origin-form path and query
    std::string version;                   // "HTTP/1.1"
    std::vector<std::string> headerLines;  // in the order received, without CRLF
    std::string body;                      // de-chunked when sent chunked
    // When the request had been read in full; the steady clock is the system's monotonic
    // clock, so other processes on the machine can compare their own times with it.
    std::chrono::steady_clock::time_point receivedAt{};

    // The target without its query.
    std::string path() const;
    // The value of the first header line named `name` (any case), trimmed; "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct TestResponse {
    enum class Stall {
        None,
        BeforeHeaders,  // read the request, then answer nothing until Stop
        AfterHeaders,   // send the header block, then nothing until Stop
        AfterBody,      // send everything, then keep the connection open until Stop
    };

    int status = 200;
    std::string reason = "OK";
    std::vector<std::string> headerLines;  // sent in this order, each followed by CRLF
    std::string body;
    // Adds Content-Length (or Transfer-Encoding: chunked) and Connection: close after the
    // handler's own lines.
    bool addFramingHeaders = true;
    bool chunked = false;
    std::size_t chunkSize = 1000;
    std::chrono::milliseconds delay{0};  // before anything is sent
    Stall stall = Stall::None;
    // Send the header block and this many body bytes, then reset the connection.
    std::optional<std::size_t> resetAfterBodyBytes;
    // Sent verbatim instead of everything above (delay still applies).
    std::optional<std::string> raw;
};

using RequestHandler = std::function<TestResponse(const RecordedRequest&)>;

// Answers `bytes` honouring "Range: bytes=a-b" and "bytes=a-" (206 with Content-Range), so
// a media player can seek in it.
TestResponse ServeBytes(const RecordedRequest& request, const std::string& bytes,
                        const std::string& contentType);

struct TestServerOptions {
    std::string address = "127.0.0.1";
    std::uint16_t port = 0;  // 0 picks a free port
    // Both set: the server speaks TLS with this certificate chain and key.
    std::string certFile;
    std::string keyFile;
};

class TestServer {
  public:
    TestServer() = default;
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    ~TestServer();

    // Binds and starts serving; false when binding or loading the certificate fails.
    bool Start(const TestServerOptions& options = {});
    // Ends stalls and open connections and joins every thread.
    void Stop();

    std::uint16_t port() const { return listener_.port(); }
    bool tls() const { return tlsContext_ != nullptr; }
    // "http://127.0.0.1:<port>" or "https://...", with brackets for IPv6 addresses.
    std::string BaseUrl() const;
    // BaseUrl() followed by `pathAndQuery`.
    std::string Url(const std::string& pathAndQuery) const;

    // Registers a handler for a path (the target without its query).
    void Handle(const std::string& path, RequestHandler handler);
    // Used for paths without a handler; the default answers 404.
    void SetFallback(RequestHandler handler);

    std::vector<RecordedRequest> Requests() const;
    void ClearRequests();
    // Waits until at least `count` requests were recorded; false after `timeout`.
    bool WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    void Serve(int fd, const StopSignal& stop);
    RequestHandler HandlerFor(const std::string& path) const;

    struct TlsContextDeleter {
        void operator()(SSL_CTX* context) const noexcept;
    };

    TestServerOptions options_;
    std::unique_ptr<SSL_CTX, TlsContextDeleter> tlsContext_;
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::map<std::string, RequestHandler> handlers_;
    RequestHandler fallback_;
    std::vector<RecordedRequest> requests_;
    LoopbackListener listener_;
};

}  // namespace trelvano::testing
