// Loopback proxies for tests: an HTTP proxy (CONNECT and forwarding) and a SOCKS5 proxy.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/loopback_listener.h"
#include "tests/support/socket_stream.h"

namespace trelvano::testing {

struct ProxyRecord {
    std::string requestLine;               // HTTP: as received; SOCKS5: "CONNECT host:port"
    std::vector<std::string> headerLines;  // HTTP only, in the order received
    std::string target;                    // "host:port" the proxy connected to
    bool authorised = false;
};

struct TestProxyOptions {
    enum class Kind { Http, Socks5 };
    Kind kind = Kind::Http;
    // Both set: the client must present them (Basic for HTTP, RFC 1929 for SOCKS5).
    std::string user;
    std::string password;
};

// Only ever connects onward to loopback addresses; any other target is refused.
class TestProxy {
  public:
    TestProxy() = default;
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;
    ~TestProxy();

    bool Start(const TestProxyOptions& options = {});
    void Stop();

    std::uint16_t port() const { return listener_.port(); }
    // "127.0.0.1:<port>", the form the engines take.
    std::string Address() const;

    std::vector<ProxyRecord> Records() const;

  private:
    void Serve(int fd, const StopSignal& stop);
    void ServeHttp(int fd, const StopSignal& stop);
    void ServeSocks5(int fd, const StopSignal& stop);
    bool NeedsAuth() const;
    // The SOCKS5 greeting: the method this proxy wants, if the client offers it.
    bool AgreeSocksMethod(SocketStream& client) const;
    // The SOCKS5 user and password; a refusal is recorded.
    bool AuthenticateSocks(SocketStream& client, ProxyRecord& record);
    void Record(ProxyRecord record);

    TestProxyOptions options_;
    mutable std::mutex mutex_;
    std::vector<ProxyRecord> records_;
    LoopbackListener listener_;
};

}  // namespace trelvano::testing
