// The yardstick the request engines are measured against: plain libcurl, nothing else.
#pragma once

#include <string>

#include "text/text_types.h"

namespace trelvano::bench {

// A fresh easy handle and curl_easy_perform trusting `caFile` only, no proxy; the body, or an
// empty buffer when the transfer fails.
ByteBuffer PlainCurlGet(const std::string& url, const std::string& caFile);

}  // namespace trelvano::bench
