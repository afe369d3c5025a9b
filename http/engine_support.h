// Small pieces the three engine files share: out-parameter slots and request body choice.
#pragma once

#include <vector>

#include "http/http_options.h"
#include "text/text_types.h"

namespace trelvano {

// An out-parameter the caller left out is written to a scratch place the engine discards.
template <typename T>
T& OutOrScratch(T* given, T& scratch) {
    return given != nullptr ? *given : scratch;
}

// The non-empty lines of a CRLF-separated header text.
std::vector<Text> NonEmptyLines(const Text& headerText);

// `bodyBytes` when given and not empty, otherwise the bytes of `bodyText`.
ByteBuffer ChosenBody(const HttpRequestOptions& options);

// The header block without its status line, one "name: value" line per header.
Text HeaderLinesWithoutStatus(const Text& headerBlock);

}  // namespace trelvano
