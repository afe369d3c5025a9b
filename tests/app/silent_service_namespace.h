// A program started in a network namespace of its own whose loopback has servers that accept
// connections and never answer: every request to them hangs, as one to a silent server does.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace trelvano {

class SilentServiceNamespace {
  public:
    // The ports on 127.0.0.1 inside the namespace that accept and stay silent.
    explicit SilentServiceNamespace(std::vector<std::uint16_t> ports);
    // Kills the program if it still runs, and ends the silent servers.
    ~SilentServiceNamespace();
    SilentServiceNamespace(const SilentServiceNamespace&) = delete;
    SilentServiceNamespace& operator=(const SilentServiceNamespace&) = delete;

    // Starts `program` with exactly `environment`; false when the namespace or the servers
    // could not be made.
    bool Start(const std::string& program, const std::vector<std::string>& environment);

    // Waits up to `limit` for a connection to `port` (one not yet waited for); true when one came.
    bool WaitForConnection(std::uint16_t port, std::chrono::milliseconds limit);

    // The program's wait status once it has ended within `limit`; -1 while it still runs.
    int WaitForExit(std::chrono::milliseconds limit);

  private:
    std::vector<std::uint16_t> ports_;
    std::vector<int> seen_;  // connections already waited for, per port
    pid_t program_ = -1;
    int reports_ = -1;  // read end: one byte (the port's index) per accepted connection
    int stop_ = -1;     // write end: closing it ends the servers
};

}  // namespace trelvano
