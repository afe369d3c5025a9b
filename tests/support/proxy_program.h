// Real proxy programs on loopback for tests: tinyproxy (HTTP with Basic auth) and microsocks
// (SOCKS5 with a user and password), each started on a free port and stopped again.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace trelvano::testing {

class ProxyProgram {
  public:
    enum class Kind { Tinyproxy, Microsocks };

    ProxyProgram() = default;
    ProxyProgram(const ProxyProgram&) = delete;
    ProxyProgram& operator=(const ProxyProgram&) = delete;
    ~ProxyProgram();

    // Starts the program on 127.0.0.1 and waits (at most 10 s) until it takes connections.
    // False when it is not installed or does not come up.
    bool Start(Kind kind, const std::string& user, const std::string& password);
    // Ends the program (SIGTERM, then SIGKILL after 5 s) and waits for it. Safe to call twice.
    void Stop();

    std::uint16_t port() const { return port_; }
    // The proxy as the proxy variables name it, credentials included:
    // "http://user:password@127.0.0.1:port" or "socks5h://user:password@127.0.0.1:port".
    std::string Url() const;
    // What the program has logged so far (tinyproxy logs every request line it serves).
    std::string Log() const;

  private:
    bool WriteTinyproxyConfig() const;
    bool Spawn();
    bool WaitUntilListening();

    Kind kind_ = Kind::Tinyproxy;
    std::string user_;
    std::string password_;
    std::string directory_;
    std::uint16_t port_ = 0;
    pid_t pid_ = -1;
};

}  // namespace trelvano::testing
