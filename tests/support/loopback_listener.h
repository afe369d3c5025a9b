// A listening socket that serves every accepted connection in its own bounded worker thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tests/support/socket_stream.h"

namespace trelvano::testing {

class LoopbackListener {
  public:
    // The worker receives the accepted socket (it takes ownership) and the stop signal.
    using ConnectionHandler = std::function<void(int fd, const StopSignal& stop)>;

    LoopbackListener() = default;
    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;
    ~LoopbackListener();

    // Binds `address` ("127.0.0.1", "::1", ...) and `port` (0 picks a free one) and starts the
    // accept thread. False when the address cannot be bound.
    bool Start(const std::string& address, std::uint16_t port, ConnectionHandler handler);
    // Raises the stop signal, closes the socket and joins every thread. Safe to call twice.
    void Stop();

    std::uint16_t port() const { return port_; }
    const StopSignal& stopSignal() const { return stop_; }

  private:
    struct Worker {
        std::thread thread;
        std::atomic<bool> done{false};
    };

    void AcceptLoop();
    void ReapFinished(bool all);

    static constexpr int kMaxWorkers = 64;

    StopSignal stop_;
    int listenFd_ = -1;
    std::uint16_t port_ = 0;
    ConnectionHandler handler_;
    std::thread acceptThread_;
    std::list<std::unique_ptr<Worker>> workers_;  // touched by the accept thread only
};

}  // namespace trelvano::testing
