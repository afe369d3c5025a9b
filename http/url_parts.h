// Splitting a URL into host, port and path the way the WinInet-style engine addresses servers.
#pragma once

#include "text/text_types.h"

namespace trelvano {

// The lower-cased host, with its ":port" when `keepPort` holds. A URL without a scheme is
// read as http.
Text UrlHost(const Text& url, bool keepPort = false);
// The URL's own port, else 443 for https and 80 otherwise; a port that is not a number gives 0.
int UrlPort(const Text& url);
// Everything from the first "/" after the host, as written; "/" when there is none.
Text UrlPath(const Text& url);

}  // namespace trelvano
