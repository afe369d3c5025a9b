// Splitting an absolute http(s) URL into scheme, host, port and object name for an exchange.
#pragma once

#include <optional>

#include "text/text_types.h"

namespace trelvano {

struct CrackedUrl {
    bool https = false;
    Text host;  // as written, IPv6 literals without brackets
    int port = 0;
    Text path;       // "" when the URL has no path
    Text extraInfo;  // "?query" and "#fragment" as written
};

// Empty when the URL has no http or https scheme, no host or a port that is not 1..65535.
std::optional<CrackedUrl> CrackUrl(const Text& url);

// "/" when the URL has no path, otherwise the path followed by the extra information.
Text ObjectName(const CrackedUrl& url);

// The URL the transport requests for `objectName` on the cracked server. Bytes that may not
// stand in a URL (spaces, controls, non-ASCII) are percent-encoded.
std::string TransportUrl(const CrackedUrl& url, const Text& objectName);
std::string TransportUrl(bool https, const Text& host, int port, const Text& objectName);

}  // namespace trelvano
