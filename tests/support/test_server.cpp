// The loopback HTTP/1.1 test server: one request per connection, recorded, then answered.
#include "tests/support/test_server.h"

#include <openssl/ssl.h>

#include <algorithm>
#include <cstdlib>

#include "tests/support/http_wire.h"

namespace trelvano::testing {
namespace {

// Each accepted connection runs through Serve, which does the handshake, reads the head and body,
// stores a copy of the request, wakes waiters, and then plays out the TestResponse that the
// handler for the path returns. HeaderBlock and ChunkedBody turn that response into wire text, and
// ServeBytes is a ready-made answer that handlers can return for seekable content. Tests may
// register handlers and read requests while connections are being served, so mutex_ guards the
// handlers, the fallback and the recorded requests. The options and the TLS context are written
// before the listener starts and are read without that lock.
constexpr int kWriteTimeoutMs = 30000;

std::string StatusLine(const TestResponse& response) {
    return "HTTP/1.1 " + std::to_string(response.status) + " " + response.reason + "\r\n";
}

// Compares names without regard to case. The colon must sit exactly at name.size(), so
// "Content-Length-X: 1" does not match "Content-Length", and the check also keeps std::equal
// inside the line.
bool HasLineNamed(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& line : lines) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(),
                       [](char a, char b) { return std::tolower(a) == std::tolower(b); })) {
            return true;
        }
    }
    return false;
}

// The handler's lines go first and unchanged, so tests can rely on their order and spelling.
std::string HeaderBlock(const TestResponse& response) {
    std::string block = StatusLine(response);
    for (const auto& line : response.headerLines) {
        block += line + "\r\n";
    }
    if (response.addFramingHeaders) {
        if (response.chunked) {
            // A chunked answer carries no computed Content-Length, because the chunks themselves
            // mark where the body ends.
            block += "Transfer-Encoding: chunked\r\n";
        } else if (!HasLineNamed(response.headerLines, "Content-Length")) {
            block += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        }
        block += "Connection: close\r\n";
    }
    return block + "\r\n";
}

// Splits the body into chunks of chunkSize bytes, the last one shorter if need be: "hello" with
// size 2 gives "he", "ll" and "o", then the zero chunk. An empty body gives the zero chunk alone.
std::string ChunkedBody(const std::string& body, std::size_t chunkSize) {
    std::string out;
    // A size of 0 is raised to 1, since the loop would otherwise never advance.
    const std::size_t step = std::max<std::size_t>(chunkSize, 1);
    for (std::size_t at = 0; at < body.size(); at += step) {
        const std::size_t n = std::min(step, body.size() - at);
        char size[32];
        // Chunk sizes are hexadecimal on the wire: 1000 bytes are announced as 3e8.
        std::snprintf(size, sizeof size, "%zx\r\n", n);
        out += size;
        out.append(body, at, n);
        out += "\r\n";
    }
    return out + "0\r\n\r\n";
}

}  // namespace

std::string RecordedRequest::path() const {
    // Without a '?' find gives npos, and substr then returns the whole target.
    return target.substr(0, target.find('?'));
}

std::string RecordedRequest::Header(const std::string& name) const {
    return HeaderOf(headerLines, name);
}

bool RecordedRequest::HasHeader(const std::string& name) const {
    return HasLineNamed(headerLines, name);
}

TestResponse ServeBytes(const RecordedRequest& request, const std::string& bytes,
                        const std::string& contentType) {
    TestResponse response;
    response.headerLines = {"Content-Type: " + contentType, "Accept-Ranges: bytes"};
    const std::string range = request.Header("Range");
    // rfind with position 0 is a prefix test. A missing header reads as "" and so gets the full
    // body with the default status 200.
    if (range.rfind("bytes=", 0) != 0) {
        response.body = bytes;
        return response;
    }
    const std::string byteRange = range.substr(6);
    const auto dash = byteRange.find('-');
    const std::size_t total = bytes.size();
    char* end = nullptr;
    const unsigned long long first = std::strtoull(byteRange.c_str(), &end, 10);
    // The last index defaults to the end of the content, which serves "bytes=7-". An empty content
    // uses 0 so that total - 1 cannot wrap; the check on first below then refuses the range.
    unsigned long long last = total == 0 ? 0 : total - 1;
    if (dash != std::string::npos && dash + 1 < byteRange.size()) {
        // An end past the content is clamped: "bytes=8-99" of 10 bytes becomes 8 to 9.
        last = std::min<unsigned long long>(
            std::strtoull(byteRange.c_str() + dash + 1, nullptr, 10), last);
    }
    // Refuses a range with no dash, no leading number, a start at or past the end, or a start
    // after the end, as in "bytes=5-3".
    if (dash == std::string::npos || end == byteRange.c_str() || first >= total || first > last) {
        response.status = 416;
        response.reason = "Range Not Satisfiable";
        response.headerLines.push_back("Content-Range: bytes */" + std::to_string(total));
        return response;
    }
    response.status = 206;
    response.reason = "Partial Content";
    response.headerLines.push_back("Content-Range: bytes " + std::to_string(first) + "-" +
                                   std::to_string(last) + "/" + std::to_string(total));
    // Both ends are inclusive, hence the + 1: 2-4 is three bytes.
    response.body = bytes.substr(first, last - first + 1);
    return response;
}

void TestServer::TlsContextDeleter::operator()(SSL_CTX* context) const noexcept {
    SSL_CTX_free(context);
}

TestServer::~TestServer() {
    Stop();
}

bool TestServer::Start(const TestServerOptions& options) {
    options_ = options;
    // With only one of the two files named, the server stays on plain HTTP.
    if (!options.certFile.empty() && !options.keyFile.empty()) {
        tlsContext_.reset(SSL_CTX_new(TLS_server_method()));
        if (!tlsContext_ ||
            SSL_CTX_use_certificate_chain_file(tlsContext_.get(), options.certFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(tlsContext_.get(), options.keyFile.c_str(),
                                        SSL_FILETYPE_PEM) != 1) {
            // Dropping the half-loaded context makes tls() report false after a failed start.
            tlsContext_.reset();
            return false;
        }
    }
    return listener_.Start(options.address, options.port,
                           [this](int fd, const StopSignal& stop) { Serve(fd, stop); });
}

void TestServer::Stop() {
    listener_.Stop();
}

std::string TestServer::BaseUrl() const {
    // A colon occurs in IPv6 addresses but not in IPv4 ones, and a URL needs brackets around the
    // former to set them apart from the port.
    const bool v6 = options_.address.find(':') != std::string::npos;
    const std::string host = v6 ? "[" + options_.address + "]" : options_.address;
    return std::string(tls() ? "https://" : "http://") + host + ":" + std::to_string(port());
}

std::string TestServer::Url(const std::string& pathAndQuery) const {
    return BaseUrl() + pathAndQuery;
}

void TestServer::Handle(const std::string& path, RequestHandler handler) {
    std::lock_guard lock(mutex_);
    handlers_[path] = std::move(handler);
}

void TestServer::SetFallback(RequestHandler handler) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(handler);
}

std::vector<RecordedRequest> TestServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

void TestServer::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

bool TestServer::WaitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The predicate is checked before waiting, so requests recorded earlier count too.
    // ClearRequests lowers the count again.
    return arrived_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Returns a copy so that the handler runs without the lock: it may take its time or call back into
// the server, and the test may replace it meanwhile.
RequestHandler TestServer::HandlerFor(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto found = handlers_.find(path);
    if (found != handlers_.end()) {
        return found->second;
    }
    return fallback_;
}

void TestServer::Serve(int fd, const StopSignal& stop) {
    SocketStream stream(fd, tlsContext_.get(), stop);
    if (!stream.Handshake(kIdleTimeoutMs)) {
        return;
    }
    std::string pending;
    RequestHead head;
    // A connection that fails before its request is complete is dropped without being recorded or
    // answered.
    if (!ReadRequestHead(stream, pending, head)) {
        return;
    }
    RecordedRequest request;
    // The target is whatever lies between the first and last space. With fewer than two spaces,
    // target and version stay empty.
    const auto firstSpace = head.requestLine.find(' ');
    const auto lastSpace = head.requestLine.rfind(' ');
    request.method = head.requestLine.substr(0, firstSpace);
    if (firstSpace != std::string::npos && lastSpace > firstSpace) {
        request.target = head.requestLine.substr(firstSpace + 1, lastSpace - firstSpace - 1);
        request.version = head.requestLine.substr(lastSpace + 1);
    }
    request.headerLines = std::move(head.headerLines);
    // Pending is filled by the head read and handed on here, so that body bytes that arrived
    // together with the head are not lost.
    if (!ReadRequestBody(stream, request.headerLines, pending, request.body)) {
        return;
    }
    request.receivedAt = std::chrono::steady_clock::now();
    {
        // Recorded before the handler runs, so WaitForRequests can return while the answer is
        // still delayed or stalled. It is a copy because the request is still needed below.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    arrived_.notify_all();

    const RequestHandler handler = HandlerFor(request.path());
    TestResponse response;
    if (handler) {
        response = handler(request);
    } else {
        response.status = 404;
        response.reason = "Not Found";
        response.body = "not found";
    }

    // A false result from the wait ends the connection with nothing sent.
    if (response.delay.count() > 0 && !stop.SleepFor(static_cast<int>(response.delay.count()))) {
        return;
    }
    // Raw bytes bypass the framing, stalls, HEAD handling and reset below.
    if (response.raw) {
        stream.WriteAll(*response.raw, kWriteTimeoutMs);
        return;
    }
    if (response.stall == TestResponse::Stall::BeforeHeaders) {
        stop.SleepFor(-1);
        return;
    }
    const bool headRequest = request.method == "HEAD";
    if (!stream.WriteAll(HeaderBlock(response), kWriteTimeoutMs)) {
        return;
    }
    if (response.stall == TestResponse::Stall::AfterHeaders) {
        stop.SleepFor(-1);
        return;
    }
    // A HEAD answer ends after its headers, which still announce the length of the body a GET
    // would get. The reset and the AfterBody stall do not apply to it.
    if (headRequest) {
        return;
    }
    if (response.resetAfterBodyBytes) {
        // Capped at the body size. The headers have already announced the full length, so a
        // smaller count leaves the client with a truncated body.
        const std::size_t n = std::min(*response.resetAfterBodyBytes, response.body.size());
        stream.WriteAll(std::string_view(response.body).substr(0, n), kWriteTimeoutMs);
        // Give the peer time to take the partial body before the reset discards it.
        stop.SleepFor(50);
        stream.Reset();
        return;
    }
    stream.WriteAll(
        response.chunked ? ChunkedBody(response.body, response.chunkSize) : response.body,
        kWriteTimeoutMs);
    if (response.stall == TestResponse::Stall::AfterBody) {
        stop.SleepFor(-1);
    }
}

}  // namespace trelvano::testing
