// Non-blocking socket I/O with poll, and OpenSSL server-side streams, for the loopback servers.
#include "tests/support/socket_stream.h"

#include <fcntl.h>
#include <netdb.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace trelvano::testing {
namespace {

// Drives non-blocking sockets by trying an operation first and, when it would block, polling the
// socket together with the stop signal's eventfd before trying again. Handshake, Read and WriteAll
// share this pattern, and each fixes one deadline on entry, so repeated waits do not stretch the
// caller's time-out. TLS and plain sockets differ just in the call made and in how its result is
// turned into the event to wait for. A stream owns its descriptor but merely refers to the stop
// signal, which must outlive it.
void MakeNonBlocking(int fd) {
    const int flags = fcntl(fd, F_GETFL, 0);
    fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// Clamps at zero because poll takes a negative time-out as "wait for ever". With 0 it still checks
// once, so data that is already there is not missed at the deadline.
int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

}  // namespace

// Non-blocking mode lets Reset read a signal that was not raised without hanging.
StopSignal::StopSignal() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

StopSignal::~StopSignal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

void StopSignal::Raise() noexcept {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto written = write(fd_, &one, sizeof one);
}

// One read takes the eventfd's whole counter back to zero, however many times Raise was called
// before.
void StopSignal::Reset() noexcept {
    std::uint64_t value = 0;
    [[maybe_unused]] auto got = read(fd_, &value, sizeof value);
}

// Polling leaves the counter untouched, so asking does not use up the signal and other waiters
// still see it.
bool StopSignal::raised() const noexcept {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

bool StopSignal::SleepFor(int milliseconds) const noexcept {
    pollfd p{fd_, POLLIN, 0};
    return poll(&p, 1, milliseconds) == 0;
}

bool WaitReady(int fd, short events, const StopSignal& stop, int timeoutMs) noexcept {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        pollfd fds[2] = {{fd, events, 0}, {stop.fd(), POLLIN, 0}};
        const int n = poll(fds, 2, RemainingMs(deadline));
        // An interrupted poll starts over with the time that is left, not with the full time-out.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Stop is checked before the socket, so it wins even when both are ready and a busy
        // connection cannot hold up the shutdown.
        if (n <= 0 || (fds[1].revents & POLLIN) != 0) {
            return false;
        }
        // A hang-up or error counts as ready: the caller's next read or write then reports what
        // happened.
        return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
    }
}

int ConnectTcp(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    if (fd >= 0) {
        // Done after connecting, so connect itself blocks and its result is final; on a
        // non-blocking socket it could return while still in progress.
        MakeNonBlocking(fd);
    }
    return fd;
}

SocketStream::SocketStream(int fd, SSL_CTX* tlsServerContext, const StopSignal& stop)
    : fd_(fd), stop_(stop) {
    MakeNonBlocking(fd_);
    if (tlsServerContext != nullptr) {
        ssl_ = SSL_new(tlsServerContext);
        SSL_set_fd(ssl_, fd_);
        // Fixes the server role, which SSL_do_handshake needs to know before it can start.
        SSL_set_accept_state(ssl_);
    }
}

SocketStream::~SocketStream() {
    if (ssl_ != nullptr) {
        // One non-blocking attempt at close_notify, so clients see an orderly end.
        SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    // SSL_free leaves a descriptor set with SSL_set_fd open, so it is closed here. After Reset
    // both members are empty and the destructor does nothing.
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool SocketStream::Handshake(int timeoutMs) {
    if (ssl_ == nullptr) {
        return true;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const int r = SSL_do_handshake(ssl_);
        if (r == 1) {
            return true;
        }
        const int error = SSL_get_error(ssl_, r);
        short events = 0;
        if (error == SSL_ERROR_WANT_READ) {
            events = POLLIN;
        } else if (error == SSL_ERROR_WANT_WRITE) {
            events = POLLOUT;
        } else {
            // Errors left in the thread's OpenSSL queue could make a later SSL_get_error misjudge
            // another stream on the same thread.
            ERR_clear_error();
            return false;
        }
        if (!WaitReady(fd_, events, stop_, RemainingMs(deadline))) {
            return false;
        }
    }
}

// Reads before it waits. With TLS this matters, since decrypted bytes may already sit inside the
// SSL object while the socket itself has nothing to poll for.
long SocketStream::Read(char* buffer, std::size_t size, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        short events = POLLIN;
        if (ssl_ != nullptr) {
            const int r = SSL_read(ssl_, buffer, static_cast<int>(size));
            if (r > 0) {
                return r;
            }
            const int error = SSL_get_error(ssl_, r);
            if (error == SSL_ERROR_ZERO_RETURN) {
                return 0;
            }
            // A TLS read may have to send protocol data first, so the wait follows what OpenSSL
            // asks for and not the direction of the call.
            if (error == SSL_ERROR_WANT_WRITE) {
                events = POLLOUT;
            } else if (error != SSL_ERROR_WANT_READ) {
                ERR_clear_error();
                // A peer that closes without close_notify still ends the stream.
                return error == SSL_ERROR_SYSCALL ? 0 : -1;
            }
        } else {
            const ssize_t r = recv(fd_, buffer, size, 0);
            if (r >= 0) {
                return r;
            }
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return -1;
            }
        }
        if (!WaitReady(fd_, events, stop_, RemainingMs(deadline))) {
            return -1;
        }
    }
}

// Partial writes shorten the view, and the loop goes on with the rest. After a would-block result
// the view is unchanged, as OpenSSL expects the same data when SSL_write is repeated. On false,
// part of the data may already have been sent.
bool SocketStream::WriteAll(std::string_view data, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
        short events = POLLOUT;
        if (ssl_ != nullptr) {
            const int r = SSL_write(ssl_, data.data(), static_cast<int>(data.size()));
            if (r > 0) {
                data.remove_prefix(static_cast<std::size_t>(r));
                continue;
            }
            const int error = SSL_get_error(ssl_, r);
            if (error == SSL_ERROR_WANT_READ) {
                events = POLLIN;
            } else if (error != SSL_ERROR_WANT_WRITE) {
                ERR_clear_error();
                return false;
            }
        } else {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a
            // SIGPIPE that would end the process.
            const ssize_t r = send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (r > 0) {
                data.remove_prefix(static_cast<std::size_t>(r));
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                return false;
            }
        }
        if (!WaitReady(fd_, events, stop_, RemainingMs(deadline))) {
            return false;
        }
    }
    return true;
}

void SocketStream::ShutdownWrite() noexcept {
    shutdown(fd_, SHUT_WR);
}

void SocketStream::Reset() noexcept {
    // Lingering for zero seconds makes close drop unsent data and send a reset. The SSL object is
    // freed without SSL_shutdown, so no close_notify goes out first.
    linger abort{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    if (ssl_ != nullptr) {
        SSL_free(ssl_);
        ssl_ = nullptr;
    }
    close(fd_);
    // Marks the descriptor as gone so the destructor does not close a number that may since belong
    // to another socket.
    fd_ = -1;
}

}  // namespace trelvano::testing
