// Shared pieces of the engine files.
#include "http/engine_support.h"

#include <algorithm>

#include "http/cookie_text.h"
#include "http/transport_settings.h"
#include "text/text_slices.h"

namespace trelvano {

// Prepares a transport request from the caller's options and takes the response's header text
// apart again. The body is chosen first and then attached, and attaching reads the request's
// method, so the method must be set by then. Default headers are appended to the caller's own
// header text, which decides what is left out. On the way back the status line is cut off, the
// rest is split into lines, and those lines feed the cookie merge.
int ClampedMethod(int method) {
    return (method < 0 || method > 7) ? 0 : method;
}

ByteBuffer ChosenBody(const HttpRequestOptions& options) {
    if (options.bodyBytes != nullptr && !options.bodyBytes->empty()) {
        return *options.bodyBytes;
    }
    return ToBytes(options.bodyText);
}

void ApplyDocumentLimits(const HttpRequestOptions& options, TransportRequest& request) {
    request.deadlineMs = CurrentTransportSettings().documentDeadlineMs;
    request.cancelled = options.cancelled;
}

void AttachBody(TransportRequest& request, ByteBuffer body) {
    request.sendBody = !body.empty() || request.method == "POST" || request.method == "PUT";
    // Moved only after the emptiness test above, since a moved-from buffer no longer tells whether
    // there was a body.
    request.body = std::move(body);
}

void AppendDefaultHeaders(Text& headerText, std::span<const DefaultHeader> table, LineBreak form,
                          int method, const Text& url) {
    for (const DefaultHeader& header : table) {
        // The search covers the whole text, including values and lines this loop has already
        // added, so an earlier table entry can suppress a later one.
        if ((header.postOnly && method != 1) ||
            ContainsIgnoringCase(headerText, Text(header.searchText))) {
            continue;
        }
        Text line(header.line);
        if (header.followedByUrl) {
            line += url;
        }
        // Lines A and B added to an empty text give "A\r\nB\r\n" with After and "A\r\nB" with
        // Between. With After, a text that is not empty must already end in CRLF, or the first
        // added line would join its last one.
        if (form == LineBreak::After) {
            headerText += line + "\r\n";
        } else {
            headerText += headerText.empty() ? line : "\r\n" + line;
        }
    }
}

std::vector<Text> NonEmptyLines(const Text& headerText) {
    std::vector<Text> lines = SplitText(headerText, "\r\n");
    std::erase_if(lines, [](const Text& line) { return line.empty(); });
    return lines;
}

bool HasLineBreak(const Text& text) {
    return text.find_first_of("\r\n") != Text::npos;
}

bool HasControlBytes(const Text& url) {
    return std::any_of(url.begin(), url.end(), [](char c) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20
        // without this cast.
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

Text HeaderLinesWithoutStatus(const Text& headerBlock) {
    const std::size_t firstLineEnd = headerBlock.find("\r\n");
    return firstLineEnd == Text::npos ? Text() : headerBlock.substr(firstLineEnd + 2);
}

void CollectAndMergeCookies(const std::vector<Text>& headerLines, Text& responseCookies,
                            Text* sentCookies, bool markerIgnoringCase) {
    CollectResponseCookies(headerLines, responseCookies, markerIgnoringCase);
    if (sentCookies != nullptr) {
        responseCookies = MergeCookieText(*sentCookies, responseCookies);
    }
}

}  // namespace trelvano
