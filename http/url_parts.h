// Splitting URLs for the engines: the strict split of an absolute http(s) URL, the marker
// searches the WinInet-style engine addresses servers with, and the URL handed to the transport.
#pragma once

#include <optional>
#include <string>

#include "text/text_types.h"

namespace trelvano {

struct CrackedUrl {
    bool https = false;
    Text host;  // IPv6 literals without brackets
    int port = 0;
    Text path;       // "" when the URL has no path
    Text extraInfo;  // "?query" and "#fragment" as written
};

// The strict split. Empty when the URL has no http or https scheme, no usable host, or a port
// that is not 1..65535. User information before "@" is dropped.
std::optional<CrackedUrl> CrackUrl(const Text& url);

// "/" when the URL has no path, otherwise the path followed by the extra information.
Text ObjectName(const CrackedUrl& url);

// The marker-search split. A URL without a scheme is read as http.
// The lower-cased host, with its ":port" when `keepPort` holds.
Text UrlHost(const Text& url, bool keepPort = false);
// The URL's own port (the number after the host's last ":", 0 when that is not a number, read
// with the clamped integer reader), else 443 for https and 80 otherwise.
int UrlPort(const Text& url);
// Everything from the first "/" after the host, as written; "/" when there is none.
Text UrlPath(const Text& url);

// What the marker searches address: host, port (a port outside 1..65535 takes the scheme's
// default, as the platform does with port 0) and path as the object name. `https` follows the
// first bytes of the URL. The host may be empty or unusable: check it with UsableHost.
CrackedUrl SplitUrlByMarkers(const Text& url);

// True when the URL starts with a scheme other than http or https ("file:", "ftp://"), which
// is never spoken. "host:8080/x" names a port, not a scheme.
bool NamesOtherScheme(const Text& url);

// A host name or address a connection can be opened to: not empty, and free of bytes that
// would end or change the authority (controls, spaces, "@", "/", "?", "#" and the like).
bool UsableHost(const Text& host);

// The URL the transport requests for `objectName` on the cracked server. Bytes that may not
// stand in a URL (spaces, controls, non-ASCII) are percent-encoded.
std::string TransportUrl(const CrackedUrl& url, const Text& objectName);

}  // namespace trelvano
