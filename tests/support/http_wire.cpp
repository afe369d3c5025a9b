// HTTP/1.1 request framing for the loopback servers: heads, Content-Length and chunked bodies.
#include "tests/support/http_wire.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace trelvano::testing {
namespace {

// Parses HTTP/1.1 requests from a socket through one shared buffer, `pending`, which holds bytes
// already read but not yet used. ReadRequestHead cuts the head off its front, then ReadRequestBody
// takes the body that the header lines announce, so both need the same buffer, in that order. What
// remains stays in the buffer for whatever follows on the connection. A false result means that a
// read brought nothing more or a size limit was passed. Base64 stands apart and touches no stream.
constexpr std::size_t kMaxHead = 1 << 20;
constexpr std::size_t kMaxBody = 64u << 20;

bool Fill(SocketStream& stream, std::string& pending) {
    char buffer[16384];
    const long n = stream.Read(buffer, sizeof buffer, kIdleTimeoutMs);
    // Zero and negative results are treated alike, so callers learn only that no more bytes came.
    if (n <= 0) {
        return false;
    }
    pending.append(buffer, static_cast<std::size_t>(n));
    return true;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values other than EOF, so bytes above 127 need
               // the cast where char is signed.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Reads one CRLF-terminated line off `pending`, filling as needed.
bool TakeLine(SocketStream& stream, std::string& pending, std::string& line) {
    for (;;) {
        const auto end = pending.find("\r\n");
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 2);
            return true;
        }
        // The limit counts only while no line end is found: a large `pending` full of chunk data
        // passes as long as it holds a CR LF.
        if (pending.size() > kMaxHead || !Fill(stream, pending)) {
            return false;
        }
    }
}

// Moves bytes only once all `count` have arrived, so a failure leaves `out` unchanged. It appends,
// which lets successive chunks build up one body.
bool TakeBytes(SocketStream& stream, std::string& pending, std::size_t count, std::string& out) {
    while (pending.size() < count) {
        if (!Fill(stream, pending)) {
            return false;
        }
    }
    out.append(pending, 0, count);
    pending.erase(0, count);
    return true;
}

}  // namespace

bool ReadRequestHead(SocketStream& stream, std::string& pending, RequestHead& head) {
    std::size_t end;
    while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
        if (pending.size() > kMaxHead || !Fill(stream, pending)) {
            return false;
        }
    }
    const std::string block = pending.substr(0, end);
    pending.erase(0, end + 4);
    std::size_t start = 0;
    bool first = true;
    // For "GET / HTTP/1.1\r\nHost: a" (23 characters) the first pass stops at 14 and continues
    // from 16. The second finds no CR LF, stops at 23 and sets start to 25, which ends the loop.
    while (start <= block.size()) {
        auto stop = block.find("\r\n", start);
        if (stop == std::string::npos) {
            stop = block.size();
        }
        std::string line = block.substr(start, stop - start);
        if (first) {
            head.requestLine = std::move(line);
            first = false;
        } else {
            head.headerLines.push_back(std::move(line));
        }
        start = stop + 2;
    }
    return true;
}

std::string HeaderOf(const std::vector<std::string>& lines, const std::string& name) {
    for (const auto& line : lines) {
        // Only the first colon splits the line, so "Host: a:80" yields "a:80". Lines without a
        // colon are skipped.
        const auto colon = line.find(':');
        if (colon != std::string::npos && EqualsIgnoringCase(line.substr(0, colon), name)) {
            return Trim(line.substr(colon + 1));
        }
    }
    return "";
}

bool ReadRequestBody(SocketStream& stream, const std::vector<std::string>& headerLines,
                     std::string& pending, std::string& body) {
    if (EqualsIgnoringCase(HeaderOf(headerLines, "Transfer-Encoding"), "chunked")) {
        for (;;) {
            std::string sizeLine;
            if (!TakeLine(stream, pending, sizeLine)) {
                return false;
            }
            // Parsing stops at the first character that is not a hex digit, so "1a;name=x" gives
            // 26 and the chunk extension is ignored.
            const std::size_t size = std::strtoul(sizeLine.c_str(), nullptr, 16);
            if (size == 0) {
                std::string trailer;
                // Trailer lines are read and dropped up to the empty line; left in `pending`, they
                // would be taken for the start of the next request.
                do {
                    if (!TakeLine(stream, pending, trailer)) {
                        return false;
                    }
                } while (!trailer.empty());
                return true;
            }
            std::string crlf;
            // The CR LF after the chunk data is not part of its size. If it stayed in `pending`,
            // the next TakeLine would return an empty line, which parses as size 0 and would end
            // the body early.
            if (body.size() + size > kMaxBody || !TakeBytes(stream, pending, size, body) ||
                !TakeBytes(stream, pending, 2, crlf)) {
                return false;
            }
        }
    }
    const std::string length = HeaderOf(headerLines, "Content-Length");
    if (length.empty()) {
        return true;
    }
    const std::size_t size = std::strtoull(length.c_str(), nullptr, 10);
    return size <= kMaxBody && TakeBytes(stream, pending, size, body);
}

std::string Base64(const std::string& bytes) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left over. For "Ma", v is 0x4D6100, whose top three groups are 19, 22
    // and 4, giving "TWE" and one "="; a single byte gives two characters and "==".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        }
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace trelvano::testing
