// Forks the program into a fresh network namespace; a second process there holds the silent
// servers. Between fork and exec only system calls run: the test process has threads.
#include "tests/app/silent_service_namespace.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>
#include <utility>

namespace trelvano {
namespace {

using Clock = std::chrono::steady_clock;

// Bounds the fixed arrays of the forked processes, which may not allocate; Start refuses longer
// lists.
constexpr int kMostPorts = 8;
constexpr int kMostConnections = 64;
constexpr int kServerPolls = 1200;  // of 100 ms: the servers end after two minutes at most

bool LoopbackUp() {
    const int probe = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (probe < 0) {
        return false;
    }
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    // The present flags are read first, so that setting two of them leaves the others as they
    // were.
    bool up = ioctl(probe, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP | IFF_RUNNING);
    up = up && ioctl(probe, SIOCSIFFLAGS, &request) == 0;
    close(probe);
    return up;
}

// Close-on-exec drops the program's own copy at execve, which leaves the listener to the silent
// process alone.
int Listen(std::uint16_t port) {
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (server < 0 || bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(server, kMostConnections) != 0) {
        return -1;
    }
    return server;
}

// Accepts and keeps every connection without a byte of answer, telling `reports` of each,
// until `stop` closes or the polls run out.
[[noreturn]] void ServeSilently(const int* servers, int count, int reports, int stop) {
    pollfd watched[kMostPorts + 1];
    for (int i = 0; i < count; ++i) {
        watched[i] = {servers[i], POLLIN, 0};
    }
    // The stop pipe takes the slot after the servers, so slot i stays the index of port i.
    watched[count] = {stop, POLLIN, 0};
    int kept[kMostConnections];
    int keptCount = 0;
    for (int round = 0; round < kServerPolls; ++round) {
        // Nothing is written to `stop`: closing its last write end makes poll report a hangup,
        // which comes unasked in revents.
        if (poll(watched, static_cast<nfds_t>(count) + 1, 100) < 0 || watched[count].revents != 0) {
            break;
        }
        for (int i = 0; i < count; ++i) {
            if ((watched[i].revents & POLLIN) == 0) {
                continue;
            }
            const int connection = accept4(servers[i], nullptr, nullptr, SOCK_CLOEXEC);
            // Past 64 kept connections a further one is accepted but closed at once and not
            // reported.
            if (connection >= 0 && keptCount < kMostConnections) {
                kept[keptCount++] = connection;
                const char index = static_cast<char>(i);
                (void)!write(reports, &index, 1);
            } else if (connection >= 0) {
                close(connection);
            }
        }
    }
    for (int i = 0; i < keptCount; ++i) {
        close(kept[i]);
    }
    // Skips the exit handlers and buffered output that fork copied from the test process.
    _exit(0);
}

}  // namespace

// The size is taken from `ports_`, as `ports` is already moved from; this needs `ports_` declared
// before `seen_`.
SilentServiceNamespace::SilentServiceNamespace(std::vector<std::uint16_t> ports)
    : ports_(std::move(ports)), seen_(ports_.size(), 0) {}

SilentServiceNamespace::~SilentServiceNamespace() {
    // -1 must not reach kill, where it means every process that may be signalled.
    if (program_ > 0) {
        kill(program_, SIGKILL);
        waitpid(program_, nullptr, 0);
    }
    if (stop_ >= 0) {
        // The servers are the program's child, not this process's, so they are ended through the
        // pipe rather than waited for.
        close(stop_);
    }
    if (reports_ >= 0) {
        close(reports_);
    }
}

bool SilentServiceNamespace::Start(const std::string& program,
                                   const std::vector<std::string>& environment) {
    if (ports_.empty() || ports_.size() > kMostPorts) {
        return false;
    }
    std::vector<std::string> variables = environment;
    std::vector<char*> envp;
    // Built before the fork, since another thread may hold the heap's lock at that moment. The
    // pointers lead into `variables`, which must stay unchanged until execve.
    envp.reserve(variables.size() + 1);
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    std::string path = program;
    char* argv[] = {path.data(), nullptr};
    int reports[2];
    int stop[2];
    if (pipe2(reports, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) {
        return false;
    }
    const int portCount = static_cast<int>(ports_.size());
    const std::vector<std::uint16_t> ports = ports_;
    program_ = fork();
    if (program_ == 0) {
        int servers[kMostPorts];
        // Must come before the sockets are made, as a socket belongs to the namespace it was
        // created in.
        bool ready = unshare(CLONE_NEWNET) == 0 && LoopbackUp();
        for (int i = 0; ready && i < portCount; ++i) {
            servers[i] = Listen(ports[i]);
            ready = servers[i] >= 0;
        }
        if (!ready) {
            // WaitForExit hands this on as a raw wait status: 125 becomes 125 * 256 = 32000, and a
            // failed execve's 126 becomes 32256.
            _exit(125);
        }
        // Forked once all ports listen, so the program's first connection cannot come too early.
        // The program keeps the process id in `program_`.
        const pid_t silent = fork();
        if (silent == 0) {
            close(reports[0]);
            // With its own copy of the write end open, the silent process would never see the
            // hangup.
            close(stop[1]);
            ServeSilently(servers, portCount, reports[1], stop[0]);
        }
        execve(argv[0], argv, envp.data());
        _exit(126);
    }
    close(reports[1]);
    close(stop[0]);
    reports_ = reports[0];
    stop_ = stop[1];
    return program_ > 0;
}

bool SilentServiceNamespace::WaitForConnection(std::uint16_t port,
                                               std::chrono::milliseconds limit) {
    // A port not in the list leaves `wanted` at the end, and the call returns false without
    // waiting.
    std::size_t wanted = 0;
    while (wanted < ports_.size() && ports_[wanted] != port) {
        ++wanted;
    }
    const Clock::time_point deadline = Clock::now() + limit;
    while (wanted < ports_.size() && Clock::now() < deadline) {
        if (seen_[wanted] > 0) {
            --seen_[wanted];
            return true;
        }
        pollfd watched{reports_, POLLIN, 0};
        // Waits in slices of 50 ms, so the deadline is overrun by about one slice at most.
        if (poll(&watched, 1, 50) == 1 && (watched.revents & POLLIN) != 0) {
            char index = 0;
            if (read(reports_, &index, 1) == 1 && index >= 0 &&
                static_cast<std::size_t>(index) < seen_.size()) {
                // Connections to other ports are counted too. With ports 8080 and 8443, a byte 0
                // read while waiting for 8443 makes seen_[0] 1, and a later wait for 8080 succeeds
                // from that count.
                ++seen_[static_cast<std::size_t>(index)];
            }
        }
    }
    return false;
}

int SilentServiceNamespace::WaitForExit(std::chrono::milliseconds limit) {
    const Clock::time_point deadline = Clock::now() + limit;
    while (program_ > 0 && Clock::now() < deadline) {
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) == program_) {
            // Once reaped, the id may be given to another process; forgetting it keeps the
            // destructor from killing that one. Later calls return -1 at once.
            program_ = -1;
            return status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return -1;
}

}  // namespace trelvano
