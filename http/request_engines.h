// The three request engines. Each call is one complete exchange; nothing survives between calls.
#pragma once

#include "http/http_options.h"
#include "text/text_types.h"

namespace trelvano {

// Returns the response body as text, or "" after a numbered failure (stored in statusText).
Text WinHttpApiRequest(const Text& url, const HttpRequestOptions& options = {});

// Returns the response body; empty when the exchange could not be opened.
ByteBuffer WinInetRequest(const Text& url, const HttpRequestOptions& options = {});

// Returns the response body; the header block comes one line per header without a status line.
ByteBuffer ComHttpRequest(const Text& url, const HttpRequestOptions& options = {});

}  // namespace trelvano
