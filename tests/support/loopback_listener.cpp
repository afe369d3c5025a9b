// Accept loop of the loopback servers: poll on the socket and the stop signal, one thread each.
#include "tests/support/loopback_listener.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace trelvano::testing {

LoopbackListener::~LoopbackListener() {
    Stop();
}

bool LoopbackListener::Start(const std::string& address, std::uint16_t port,
                             ConnectionHandler handler) {
    // TLS writes go through write(), which raises SIGPIPE when a client has already hung up;
    // in a test process that must be an error return, not the end of the run.
    signal(SIGPIPE, SIG_IGN);
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return false;
    }
    listenFd_ = socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    const int one = 1;
    bool ok = listenFd_ >= 0;
    ok = ok && setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0;
    ok = ok && bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0;
    ok = ok && listen(listenFd_, 128) == 0;
    freeaddrinfo(found);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ok = ok && getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (!ok) {
        if (listenFd_ >= 0) {
            close(listenFd_);
            listenFd_ = -1;
        }
        return false;
    }
    port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                              : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
    handler_ = std::move(handler);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackListener::Stop() {
    stop_.Raise();
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

void LoopbackListener::AcceptLoop() {
    while (!stop_.raised()) {
        ReapFinished(false);
        if (workers_.size() >= kMaxWorkers) {
            // Bounded: wait for a worker to finish before taking the next connection.
            stop_.SleepFor(5);
            continue;
        }
        if (!WaitReady(listenFd_, POLLIN, stop_, 1000)) {
            continue;
        }
        const int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        auto worker = std::make_unique<Worker>();
        Worker* raw = worker.get();
        raw->thread = std::thread([this, fd, raw] {
            handler_(fd, stop_);
            raw->done = true;
        });
        workers_.push_back(std::move(worker));
    }
    ReapFinished(true);
}

void LoopbackListener::ReapFinished(bool all) {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (all || (*it)->done) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace trelvano::testing
