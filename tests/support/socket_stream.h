// A connected socket, plain or TLS, whose every wait also ends when the owner asks to stop.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace trelvano::testing {

// An eventfd that turns readable, and stays so, once Raise() is called.
class StopSignal {
  public:
    StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;
    ~StopSignal();

    void Raise() noexcept;
    void Reset() noexcept;
    bool raised() const noexcept;
    int fd() const noexcept { return fd_; }

    // Sleeps up to `milliseconds`; false when the signal was raised meanwhile.
    bool SleepFor(int milliseconds) const noexcept;

  private:
    int fd_ = -1;
};

// Waits until `fd` is ready for `events` (POLLIN / POLLOUT); false on stop or time-out.
bool WaitReady(int fd, short events, const StopSignal& stop, int timeoutMs) noexcept;

// Opens a TCP connection to a numeric or named host; -1 on failure. The socket is non-blocking.
int ConnectTcp(const std::string& host, int port);

class SocketStream {
  public:
    // Takes over `fd` (made non-blocking). With a context the stream speaks TLS as the server.
    SocketStream(int fd, SSL_CTX* tlsServerContext, const StopSignal& stop);
    SocketStream(const SocketStream&) = delete;
    SocketStream& operator=(const SocketStream&) = delete;
    ~SocketStream();

    // Completes the TLS handshake (a no-op for plain sockets).
    bool Handshake(int timeoutMs);
    // Bytes read; 0 at the end of the stream; -1 on error, stop or time-out.
    long Read(char* buffer, std::size_t size, int timeoutMs);
    bool WriteAll(std::string_view data, int timeoutMs);
    // Half-closes the sending side (plain sockets only; used when relaying).
    void ShutdownWrite() noexcept;
    // Aborts the connection so that the peer sees a reset rather than an orderly end.
    void Reset() noexcept;
    int fd() const noexcept { return fd_; }

  private:
    int fd_ = -1;
    SSL* ssl_ = nullptr;
    const StopSignal& stop_;
};

}  // namespace trelvano::testing
