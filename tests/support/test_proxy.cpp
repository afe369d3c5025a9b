// The loopback proxies: HTTP CONNECT / absolute-form forwarding with Basic auth, and SOCKS5.
#include "tests/support/test_proxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "tests/support/http_wire.h"

namespace trelvano::testing {
namespace {

// Accepts a connection through the listener, reads where the client wants to go, connects there if
// the address is on loopback, and then copies bytes both ways until the ends close. The HTTP and
// SOCKS5 paths differ in how they read the target and check credentials, but share the connecting
// and relaying. What a client asked for is recorded before the connection onward is tried, so
// tests also see requests that fail. Records are guarded by a mutex, while the options are set
// before the listener starts. Single reads, writes and idle waits are limited to this many
// milliseconds.
constexpr int kTimeoutMs = 30000;

bool IsLoopback(const sockaddr* address) {
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// Tests must never reach beyond loopback, whatever a client asks the proxy for.
int ConnectLoopback(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) {
        return -1;
    }
    int fd = -1;
    // Checks the resolved addresses and not the name, so a harmless-looking name that resolves
    // elsewhere is still skipped. The result is -1 when no loopback address is left or none
    // accepts.
    for (addrinfo* a = found; a != nullptr && fd < 0; a = a->ai_next) {
        if (!IsLoopback(a->ai_addr)) {
            continue;
        }
        fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Splits "host:port" or "[v6]:port".
void SplitHostPort(const std::string& authority, std::string& host, std::string& port) {
    // Searches from the end because an IPv6 address has colons of its own: "[::1]:8080" splits
    // into "[::1]" and "8080", and the brackets are then dropped, as getaddrinfo wants a bare
    // address. Without a colon the whole text is the host and the port is 80.
    const auto colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = colon == std::string::npos ? "80" : authority.substr(colon + 1);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
}

// Copies bytes both ways until both directions have ended.
void Relay(SocketStream& a, SocketStream& b, const StopSignal& stop) {
    bool aOpen = true;
    bool bOpen = true;
    char buffer[16384];
    while (aOpen || bOpen) {
        // poll skips negative descriptors. A side that has ended must be left out, since its end
        // of stream would stay readable and make the loop spin.
        pollfd fds[3] = {{aOpen ? a.fd() : -1, POLLIN, 0},
                         {bOpen ? b.fd() : -1, POLLIN, 0},
                         {stop.fd(), POLLIN, 0}};
        // Gives up when neither side sends anything for the whole time-out, or as soon as stop is
        // raised.
        if (poll(fds, 3, kTimeoutMs) <= 0 || (fds[2].revents & POLLIN) != 0) {
            return;
        }
        for (int side = 0; side < 2; ++side) {
            // A hang-up or error is handed to Read as well, which tells whether data, an end or a
            // failure comes next.
            if ((fds[side].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            SocketStream& from = side == 0 ? a : b;
            SocketStream& to = side == 0 ? b : a;
            const long n = from.Read(buffer, sizeof buffer, kTimeoutMs);
            if (n < 0) {
                return;
            }
            // Passes the end on as a half-close and keeps the other direction running, so a client
            // that has finished sending still gets its answer.
            if (n == 0) {
                to.ShutdownWrite();
                (side == 0 ? aOpen : bOpen) = false;
                continue;
            }
            if (!to.WriteAll(std::string_view(buffer, static_cast<std::size_t>(n)), kTimeoutMs)) {
                return;
            }
        }
    }
}

// Asks for no more bytes than are still missing, so whatever follows stays in the socket for the
// next read or for Relay. A count of 0 succeeds with an empty result, as for an empty user name.
// On failure, out may hold a part.
bool ReadExact(SocketStream& stream, std::size_t count, std::string& out) {
    out.clear();
    char buffer[512];
    while (out.size() < count) {
        const long n = stream.Read(buffer, std::min(sizeof buffer, count - out.size()), kTimeoutMs);
        if (n <= 0) {
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Where an HTTP proxy request goes: the authority, and for an absolute-form request the request
// line to send on ("" for CONNECT).
struct ProxyTarget {
    std::string method;
    // Stays empty for an absolute-form request without "://", which ServeHttp answers with 502.
    std::string authority;
    std::string originLine;
};

ProxyTarget ReadProxyTarget(const std::string& requestLine) {
    const auto firstSpace = requestLine.find(' ');
    const auto lastSpace = requestLine.rfind(' ');
    ProxyTarget target;
    target.method = requestLine.substr(0, firstSpace);
    const std::string text = firstSpace == std::string::npos || lastSpace <= firstSpace
                                 ? std::string()
                                 : requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
    target.authority = text;
    if (target.method != "CONNECT") {
        // Absolute form: http://host:port/path?query
        const auto schemeEnd = text.find("://");
        const auto pathStart =
            schemeEnd == std::string::npos ? std::string::npos : text.find('/', schemeEnd + 3);
        target.authority = schemeEnd == std::string::npos
                               ? std::string()
                               : text.substr(schemeEnd + 3, pathStart == std::string::npos
                                                                ? std::string::npos
                                                                : pathStart - schemeEnd - 3);
        // A URL that stops after its authority still needs a path in the request line, hence "/".
        const std::string path = pathStart == std::string::npos ? "/" : text.substr(pathStart);
        target.originLine = target.method + " " + path + requestLine.substr(lastSpace);
    }
    return target;
}

// Tells the client the tunnel stands, or sends the request on to `upstream` without its Proxy-
// header lines; false when the connection breaks.
bool StartTunnelOrForward(SocketStream& client, SocketStream& upstream, const ProxyTarget& target,
                          const std::vector<std::string>& headerLines) {
    // For CONNECT the client's head ends here: the upstream sees none of it, just the bytes that
    // follow through the tunnel.
    if (target.method == "CONNECT") {
        return client.WriteAll("HTTP/1.1 200 Connection established\r\n\r\n", kTimeoutMs);
    }
    std::string forwarded = target.originLine + "\r\n";
    for (const auto& line : headerLines) {
        const std::string name = line.substr(0, line.find(':'));
        // Header names ignore case, so "proxy-connection" is dropped too. The credentials meant
        // for this proxy therefore do not reach the upstream.
        if (strncasecmp(name.c_str(), "Proxy-", 6) != 0) {
            forwarded += line + "\r\n";
        }
    }
    // The blank line ends the head. A request body is not handled here; it follows from the
    // pending bytes and through Relay.
    forwarded += "\r\n";
    return upstream.WriteAll(forwarded, kTimeoutMs);
}

// The SOCKS5 request's address and port; false when it is not a CONNECT or breaks off.
bool ReadSocksTarget(SocketStream& client, std::string& host, int& port) {
    std::string bytes;
    // The four bytes are version, command, a reserved byte and the address type. Version 5 with
    // command 1, CONNECT, is accepted; the reserved byte is not looked at.
    if (!ReadExact(client, 4, bytes) || bytes[0] != 5 || bytes[1] != 1) {
        return false;
    }
    std::string address;
    // The type decides how many bytes follow: 1 means 4 bytes of IPv4, 3 a length byte and then a
    // name, 4 means 16 bytes of IPv6. Numeric addresses are turned into text so that all three
    // reach ConnectLoopback as a host string.
    switch (bytes[3]) {
        case 1: {
            if (!ReadExact(client, 4, address)) {
                return false;
            }
            char text[INET_ADDRSTRLEN];
            inet_ntop(AF_INET, address.data(), text, sizeof text);
            host = text;
            break;
        }
        case 3:
            // The length goes through unsigned char because a plain char may be signed, and a
            // length of 200 would then turn negative and become a huge count.
            if (!ReadExact(client, 1, bytes) ||
                !ReadExact(client, static_cast<unsigned char>(bytes[0]), host)) {
                return false;
            }
            break;
        case 4: {
            if (!ReadExact(client, 16, address)) {
                return false;
            }
            char text[INET6_ADDRSTRLEN];
            inet_ntop(AF_INET6, address.data(), text, sizeof text);
            host = text;
            break;
        }
        default:
            return false;
    }
    std::string portBytes;
    if (!ReadExact(client, 2, portBytes)) {
        return false;
    }
    // The port arrives with its high byte first: 0x1F and 0x90 give 31 * 256 + 144 = 8080.
    port =
        (static_cast<unsigned char>(portBytes[0]) << 8) | static_cast<unsigned char>(portBytes[1]);
    return true;
}

}  // namespace

// Stops the listener before the members go, since its callback uses this object.
TestProxy::~TestProxy() {
    Stop();
}

bool TestProxy::Start(const TestProxyOptions& options) {
    // Stored before the listener starts, because a connection may reach Serve straight away and
    // reads the options there.
    options_ = options;
    // Port 0 lets the system choose a free port, so several proxies can run at once without
    // clashing.
    return listener_.Start("127.0.0.1", 0,
                           [this](int fd, const StopSignal& stop) { Serve(fd, stop); });
}

void TestProxy::Stop() {
    listener_.Stop();
}

std::string TestProxy::Address() const {
    return "127.0.0.1:" + std::to_string(port());
}

// Returns a copy made under the lock, so the caller can go through it while connections still add
// records.
std::vector<ProxyRecord> TestProxy::Records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void TestProxy::Record(ProxyRecord record) {
    std::lock_guard lock(mutex_);
    records_.push_back(std::move(record));
}

// Either path wraps the descriptor in a SocketStream at once, which closes it on each return.
void TestProxy::Serve(int fd, const StopSignal& stop) {
    if (options_.kind == TestProxyOptions::Kind::Http) {
        ServeHttp(fd, stop);
    } else {
        ServeSocks5(fd, stop);
    }
}

void TestProxy::ServeHttp(int fd, const StopSignal& stop) {
    SocketStream client(fd, nullptr, stop);
    std::string pending;
    RequestHead head;
    if (!ReadRequestHead(client, pending, head)) {
        return;
    }
    const ProxyTarget target = ReadProxyTarget(head.requestLine);
    ProxyRecord record;
    record.requestLine = head.requestLine;
    record.headerLines = head.headerLines;
    // Without configured credentials every request counts as authorised. Otherwise the header
    // value must equal the expected text exactly, including the capital B of "Basic".
    record.authorised =
        !NeedsAuth() || HeaderOf(head.headerLines, "Proxy-Authorization") ==
                            "Basic " + Base64(options_.user + ":" + options_.password);
    record.target = target.authority;
    // Recorded before any answer goes out, so a client that has seen a 407 or 502 can already find
    // its request in Records.
    Record(record);
    if (!record.authorised) {
        client.WriteAll(
            "HTTP/1.1 407 Proxy Authentication Required\r\n"
            "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n"
            "Connection: close\r\n\r\n",
            kTimeoutMs);
        return;
    }
    std::string host;
    std::string port;
    SplitHostPort(target.authority, host, port);
    // An empty authority skips the lookup and falls into the same 502 answer as a failed
    // connection.
    const int upstreamFd = target.authority.empty() ? -1 : ConnectLoopback(host, port);
    if (upstreamFd < 0) {
        client.WriteAll("HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n", kTimeoutMs);
        return;
    }
    SocketStream upstream(upstreamFd, nullptr, stop);
    // The order matters: the tunnel reply or the rewritten head goes first, then what
    // ReadRequestHead left in pending, then the live bytes. Starting Relay without sending pending
    // would lose those bytes.
    if (StartTunnelOrForward(client, upstream, target, head.headerLines) &&
        (pending.empty() || upstream.WriteAll(pending, kTimeoutMs))) {
        Relay(client, upstream, stop);
    }
}

// Follows the protocol's fixed order of method, login, target, reply and data. Each step reads
// just its own bytes, so the next one starts at the right place.
void TestProxy::ServeSocks5(int fd, const StopSignal& stop) {
    SocketStream client(fd, nullptr, stop);
    if (!AgreeSocksMethod(client)) {
        return;
    }
    ProxyRecord record;
    record.authorised = !NeedsAuth();
    // A refused login is recorded inside AuthenticateSocks, without a target, because the client
    // has not named one yet.
    if (NeedsAuth() && !AuthenticateSocks(client, record)) {
        return;
    }
    std::string host;
    int port = 0;
    if (!ReadSocksTarget(client, host, port)) {
        return;
    }
    // SOCKS5 has no request line, so one is put together in the form of an HTTP CONNECT, and tests
    // can compare both kinds of proxy in the same way.
    record.requestLine = "CONNECT " + host + ":" + std::to_string(port);
    record.target = host + ":" + std::to_string(port);
    Record(record);
    const int upstreamFd = ConnectLoopback(host, std::to_string(port));
    // The reply is ten bytes: version 5, a status of 0 for success or 5 for refused, a reserved
    // zero, address type 1, then four address and two port bytes left at zero. The explicit
    // lengths are needed because a string made from a literal alone would end at the first zero
    // byte.
    const std::string reply = std::string("\x05", 1) + (upstreamFd < 0 ? '\x05' : '\0') +
                              std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
    if (!client.WriteAll(reply, kTimeoutMs) || upstreamFd < 0) {
        // No SocketStream owns this descriptor yet, so it has to be closed by hand when the reply
        // could not be sent.
        if (upstreamFd >= 0) {
            close(upstreamFd);
        }
        return;
    }
    SocketStream upstream(upstreamFd, nullptr, stop);
    Relay(client, upstream, stop);
}

// One non-empty field is enough, so a user with an empty password still requires a login.
bool TestProxy::NeedsAuth() const {
    return !options_.user.empty() || !options_.password.empty();
}

// The greeting is a version byte, a count and that many method numbers offered by the client. The
// proxy picks the one its options call for, 2 for user and password or 0 for none, even if the
// client offers both.
bool TestProxy::AgreeSocksMethod(SocketStream& client) const {
    std::string bytes;
    if (!ReadExact(client, 2, bytes) || bytes[0] != 5) {
        return false;
    }
    std::string methods;
    if (!ReadExact(client, static_cast<unsigned char>(bytes[1]), methods)) {
        return false;
    }
    const char wanted = NeedsAuth() ? 2 : 0;
    // The answer 0xFF tells the client that none of its methods is acceptable. A client without
    // credentials thus fails here and leaves no record.
    if (methods.find(wanted) == std::string::npos) {
        client.WriteAll(std::string("\x05\xff", 2), kTimeoutMs);
        return false;
    }
    return client.WriteAll(std::string("\x05", 1) + wanted, kTimeoutMs);
}

bool TestProxy::AuthenticateSocks(SocketStream& client, ProxyRecord& record) {
    std::string bytes;
    std::string user;
    std::string password;
    // Reads a version byte and the user's length, the user, the password's length and the
    // password. The short-circuit keeps each length from being used before its byte has arrived.
    if (!ReadExact(client, 2, bytes) ||
        !ReadExact(client, static_cast<unsigned char>(bytes[1]), user) ||
        !ReadExact(client, 1, bytes) ||
        !ReadExact(client, static_cast<unsigned char>(bytes[0]), password)) {
        return false;
    }
    record.authorised = user == options_.user && password == options_.password;
    // Zero means success in this reply and any other value a refusal.
    client.WriteAll(std::string("\x01", 1) + (record.authorised ? '\0' : '\x01'), kTimeoutMs);
    // Just the refusal is recorded here. After a success ServeSocks5 records the same entry once
    // the target is known, so a connection is not listed twice.
    if (!record.authorised) {
        Record(record);
    }
    return record.authorised;
}

}  // namespace trelvano::testing
