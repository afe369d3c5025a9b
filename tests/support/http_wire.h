// Reading HTTP/1.1 request heads and bodies off a socket stream, for the loopback servers.
#pragma once

#include <string>
#include <vector>

#include "tests/support/socket_stream.h"

namespace trelvano::testing {

inline constexpr int kIdleTimeoutMs = 30000;

struct RequestHead {
    std::string requestLine;
    std::vector<std::string> headerLines;
};

// Reads until the blank line that ends a head. `pending` carries bytes read past it.
bool ReadRequestHead(SocketStream& stream, std::string& pending, RequestHead& head);

// The first header line named `name` (any case), its value trimmed; "" when absent.
std::string HeaderOf(const std::vector<std::string>& lines, const std::string& name);

// Reads the body the head announces (Content-Length or chunked), starting with `pending`.
bool ReadRequestBody(SocketStream& stream, const std::vector<std::string>& headerLines,
                     std::string& pending, std::string& body);

std::string Base64(const std::string& bytes);

}  // namespace trelvano::testing
