// Reading the status line, the length, the byte range and the type of a media answer.
#include "http/media_answer_head.h"

#include <algorithm>
#include <limits>

#include "text/text_slices.h"

namespace trelvano {
namespace {

// A plain decimal number with no sign, blanks or extra characters, that fits 64 bits.
std::optional<std::uint64_t> PlainNumber(std::string_view text) {
    // The largest 64-bit value, 18446744073709551615, has 20 digits, so longer text is refused at
    // once, even when it is only padded with zeros.
    if (text.empty() || text.size() > 20) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, because unsigned arithmetic would wrap silently. After
        // 1844674407370955161 a digit 5 still fits, giving the maximum, while a 6 is refused.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// "bytes 100-199/1000", "bytes 100-199/*"; the answer is unusable without its first byte.
void ReadContentRange(const Text& value, MediaAnswerHead& head) {
    if (!StartsWithIgnoringCase(value, "bytes ")) {
        return;
    }
    const Text span = Trim(value.substr(6));
    const std::size_t dash = span.find('-');
    const std::size_t slash = span.find('/');
    // A dash after the slash would make the length slash - dash - 1 below wrap around. In
    // "100-199/1000" the dash is at 3 and the slash at 7, so the last position is the 3 characters
    // from 4 on.
    if (dash == Text::npos || slash == Text::npos || dash > slash) {
        return;
    }
    const auto first = PlainNumber(std::string_view(span).substr(0, dash));
    const auto last = PlainNumber(std::string_view(span).substr(dash + 1, slash - dash - 1));
    if (!first || !last || *last < *first) {
        return;
    }
    const Text total = span.substr(slash + 1);
    if (total != "*") {
        head.rangeTotal = PlainNumber(total);
        // Positions count from 0 and the last one is included, so a range ending at 199 needs a
        // total of at least 200. A total that fails is cleared, and the return leaves the first
        // and last positions unwritten.
        if (!head.rangeTotal || *head.rangeTotal <= *last) {
            head.rangeTotal.reset();
            return;
        }
    }
    // Written only once every check has passed, so a range is never stored with just one of its
    // ends.
    head.rangeFirst = first;
    head.rangeLast = last;
}

void ReadStatusLine(const Text& line, MediaAnswerHead& head) {
    head.statusLine = line;
    const std::size_t space = line.find(' ');
    if (!StartsWithIgnoringCase(line, "HTTP/") || space == Text::npos) {
        return;
    }
    // Takes the three characters after the first space: "HTTP/1.1 206 Partial Content" gives 206.
    // A line that ends at the space gives an empty view, which PlainNumber refuses, so the status
    // becomes 0.
    const auto status = PlainNumber(std::string_view(line).substr(space + 1, 3));
    head.status = status && *status >= 100 && *status <= 999 ? static_cast<int>(*status) : 0;
}

}  // namespace

// The first line is read as the status line and the others are matched by name. Lines without a
// colon are skipped, and a header that does not appear leaves its field at the default. When a
// length or text header is repeated the last one counts, so an unreadable second Content-Length
// clears a good first one.
MediaAnswerHead ReadMediaAnswerHead(std::string_view headerBlock) {
    MediaAnswerHead head;
    const std::vector<Text> lines = SplitText(Text(headerBlock), "\r\n");
    ReadStatusLine(lines.front(), head);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Text& line = lines[i];
        const std::size_t colon = line.find(':');
        if (colon == Text::npos) {
            continue;
        }
        const Text name = Trim(line.substr(0, colon));
        const Text value = Trim(line.substr(colon + 1));
        if (EqualsIgnoringCase(name, "Content-Length")) {
            head.contentLength = PlainNumber(value);
        } else if (EqualsIgnoringCase(name, "Content-Range")) {
            ReadContentRange(value, head);
        } else if (EqualsIgnoringCase(name, "Content-Type")) {
            head.contentType = value;
        } else if (EqualsIgnoringCase(name, "ETag")) {
            head.etag = value;
        } else if (EqualsIgnoringCase(name, "Last-Modified")) {
            head.lastModified = value;
        }
    }
    return head;
}

std::string RangeValidator(const MediaAnswerHead& head) {
    // A weak or missing tag falls back to the modification date, which may itself be empty; the
    // result is then empty too.
    const std::string& chosen =
        !head.etag.empty() && !head.etag.starts_with("W/") ? head.etag : head.lastModified;
    // It goes back out in a header line: a value that could break the line is no validator.
    const bool sendable = std::none_of(chosen.begin(), chosen.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    return sendable ? chosen : std::string();
}

}  // namespace trelvano
