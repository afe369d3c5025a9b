// A TCP relay on loopback that holds every chunk for a fixed time in each direction, as a link
// with that one-way delay would: the kernel here has no netem. With 20 ms each way, a client
// that connects to the relay sees the target 40 ms of round trip away.
//
//   latency_relay TARGET_PORT DELAY_MS [LISTEN_PORT]
//
// It listens on LISTEN_PORT (a free loopback port when not given), prints "ready <port>", and
// relays every connection to 127.0.0.1:TARGET_PORT until SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopRequested = 0;

void RequestStop(int) {
    stopRequested = 1;
}

// One direction of a connection: what was read, each piece with the time it may be written.
class DelayedPipe {
  public:
    DelayedPipe(int from, int to, std::chrono::milliseconds delay)
        : from_(from), to_(to), delay_(delay) {}

    // Reads until the sender ends; an empty piece marks the end.
    void Read() {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(from_, buffer, sizeof buffer);
            Push(n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string());
            if (n <= 0) {
                return;
            }
        }
    }

    // Writes each piece once its time has come, then passes the end on.
    void Write() {
        for (;;) {
            auto [due, piece] = Pop();
            std::this_thread::sleep_until(due);
            if (piece.empty()) {
                ::shutdown(to_, SHUT_WR);
                return;
            }
            for (std::size_t sent = 0; sent < piece.size();) {
                const ssize_t n = ::write(to_, piece.data() + sent, piece.size() - sent);
                if (n <= 0) {
                    ::shutdown(from_, SHUT_RD);
                    return;
                }
                sent += static_cast<std::size_t>(n);
            }
        }
    }

  private:
    void Push(std::string piece) {
        const std::lock_guard lock(mutex_);
        pieces_.emplace_back(Clock::now() + delay_, std::move(piece));
        ready_.notify_one();
    }

    std::pair<Clock::time_point, std::string> Pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return !pieces_.empty(); });
        auto piece = std::move(pieces_.front());
        pieces_.pop_front();
        return piece;
    }

    int from_;
    int to_;
    std::chrono::milliseconds delay_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::pair<Clock::time_point, std::string>> pieces_;
};

int ConnectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// Relays one accepted connection in both directions, then closes both ends.
void Relay(int client, std::uint16_t targetPort, std::chrono::milliseconds delay) {
    const int server = ConnectTo(targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    const int on = 1;
    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    DelayedPipe up(client, server, delay);
    DelayedPipe down(server, client, delay);
    std::thread upReader([&up] { up.Read(); });
    std::thread upWriter([&up] { up.Write(); });
    std::thread downReader([&down] { down.Read(); });
    down.Write();
    upReader.join();
    upWriter.join();
    downReader.join();
    ::close(server);
    ::close(client);
}

int Listen(std::uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 64) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return -1;
    }
    port = ntohs(address.sin_port);
    return fd;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: latency_relay TARGET_PORT DELAY_MS [LISTEN_PORT]\n");
        return 2;
    }
    const auto targetPort = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::chrono::milliseconds delay(std::atoi(argv[2]));
    std::signal(SIGTERM, RequestStop);
    std::signal(SIGINT, RequestStop);
    std::signal(SIGPIPE, SIG_IGN);
    auto port = static_cast<std::uint16_t>(argc == 4 ? std::atoi(argv[3]) : 0);
    const int listener = Listen(port);
    if (listener < 0) {
        std::perror("latency_relay: listen");
        return 1;
    }
    std::printf("ready %u\n", static_cast<unsigned>(port));
    std::fflush(stdout);
    while (stopRequested == 0) {
        pollfd waiting{listener, POLLIN, 0};
        if (::poll(&waiting, 1, 200) <= 0) {
            continue;
        }
        const int client = ::accept(listener, nullptr, nullptr);
        if (client >= 0) {
            std::thread(Relay, client, targetPort, delay).detach();
        }
    }
    ::close(listener);
    return 0;
}
