// What a media answer's header block says about the body that follows: read by the player's
// streams and by the saver's downloads alike.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trelvano {

struct MediaAnswerHead {
    int status = 0;  // 0 when the status line is unreadable
    std::string statusLine;
    std::optional<std::uint64_t> contentLength;
    // "Content-Range: bytes <first>-<last>/<total>"; total absent for "/*".
    std::optional<std::uint64_t> rangeFirst;
    std::optional<std::uint64_t> rangeLast;
    std::optional<std::uint64_t> rangeTotal;
    std::string contentType;
    // The validators that tell one version of the file from another, as sent.
    std::string etag;
    std::string lastModified;
};

// What a resumed request names in If-Range so that only the same version of the file continues:
// the strong entity tag, else the modification date, else nothing (a weak tag may not be used).
std::string RangeValidator(const MediaAnswerHead& head);

// Reads the final response's header block; names match in any case, numbers are plain decimal
// that fits 64 bits or count as absent.
MediaAnswerHead ReadMediaAnswerHead(std::string_view headerBlock);

}  // namespace trelvano
