// What the three engine files share beyond the text helpers: out-parameter slots, the method
// index, the body rule, default header tables, the refusal of line breaks and the cookie tail.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "http/curl_transport.h"
#include "http/http_options.h"
#include "text/text_types.h"

namespace trelvano {

// An out-parameter: the caller's place when given, otherwise a scratch place that is discarded.
template <typename T>
class OutSlot {
  public:
    explicit OutSlot(T* given) : target_(given != nullptr ? given : &scratch_) {}
    OutSlot(const OutSlot&) = delete;
    OutSlot& operator=(const OutSlot&) = delete;

    T& operator*() const { return *target_; }
    T* operator->() const { return target_; }

  private:
    T scratch_{};
    T* target_;
};

// The method index, anything outside the table's 0..7 taken as 0 ("GET").
int ClampedMethod(int method);

// `bodyBytes` when given and not empty, otherwise the bytes of `bodyText`.
ByteBuffer ChosenBody(const HttpRequestOptions& options);

// What every document request carries: the overall deadline of the transport settings, and the
// caller's cancel.
void ApplyDocumentLimits(const HttpRequestOptions& options, TransportRequest& request);

// A body goes out whenever there is one, and an empty one (with its length) for POST and PUT.
void AttachBody(TransportRequest& request, ByteBuffer body);

// One default header line: appended when the header text does not contain `searchText` (any
// case). `postOnly` lines are added for method 1 only; a `followedByUrl` line ends with the URL.
struct DefaultHeader {
    std::string_view searchText;
    std::string_view line;
    bool postOnly = false;
    bool followedByUrl = false;
};

enum class LineBreak {
    After,    // every appended line ends with CRLF
    Between,  // every appended line starts with CRLF, except in a text that is still empty
};

void AppendDefaultHeaders(Text& headerText, std::span<const DefaultHeader> table, LineBreak form,
                          int method, const Text& url);

// The non-empty lines of a CRLF-separated header text.
std::vector<Text> NonEmptyLines(const Text& headerText);

// True when a header, cookie or credential text holds a CR or LF byte: sent, it would make
// lines of its own.
bool HasLineBreak(const Text& text);
// True when a URL holds a byte below 0x20 or 0x7F.
bool HasControlBytes(const Text& url);
template <typename... Texts>
bool AnyHasLineBreak(const Texts&... texts) {
    return (HasLineBreak(texts) || ...);
}

// The header block without its status line, one "name: value" line per header.
Text HeaderLinesWithoutStatus(const Text& headerBlock);

// Appends the cookies of the response's Set-Cookie lines to `responseCookies`; then, when
// `sentCookies` is given, merges the sent cookies in (the server's win), which rewrites
// `sentCookies` too. `markerIgnoringCase` as for CollectResponseCookies.
void CollectAndMergeCookies(const std::vector<Text>& headerLines, Text& responseCookies,
                            Text* sentCookies, bool markerIgnoringCase = false);

}  // namespace trelvano
