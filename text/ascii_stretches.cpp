// Where the non-ASCII stretches of UTF-8, GBK and code-point texts end.
#include "text/ascii_stretches.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace trelvano {

// Scans for the borders between ASCII and other characters. Each function returns the first index
// past its run, which is the text's size when the run reaches the end, so a caller can pass one
// result as the start of the next scan.
std::size_t AsciiRunEnd(std::string_view text, std::size_t start) {
    std::size_t at = start;
    std::uint64_t eight = 0;
    while (at + sizeof eight <= text.size()) {
        std::memcpy(&eight, text.data() + at, sizeof eight);
        // A byte is ASCII when its top bit is clear, so one mask tests all eight bytes, whatever
        // the byte order.
        if ((eight & 0x8080808080808080u) != 0) {
            break;
        }
        at += sizeof eight;
    }
    // Finds the exact end inside the block that stopped the loop above, or among the last seven
    // bytes or fewer.
    while (at < text.size() && IsAsciiUnit(text[at])) {
        ++at;
    }
    return at;
}

std::size_t AsciiRunEnd(std::u32string_view codePoints, std::size_t start) {
    std::size_t at = start;
    while (at < codePoints.size() && IsAsciiUnit(codePoints[at])) {
        ++at;
    }
    return at;
}

std::size_t Utf8StretchEnd(std::string_view utf8, std::size_t start) {
    std::size_t at = start;
    while (at < utf8.size() && !IsAsciiUnit(utf8[at])) {
        ++at;
    }
    return at;
}

std::size_t GbkStretchEnd(std::string_view gbk, std::size_t start) {
    std::size_t at = start;
    while (at < gbk.size() && !IsAsciiUnit(gbk[at])) {
        const auto byte = static_cast<unsigned char>(gbk[at]);
        // 0x80 and 0xFF lead nothing: they stand alone.
        at += (byte == 0x80 || byte == 0xFF) ? 1 : 2;
    }
    // A lead byte cut off at the end steps past it: for the single byte C8, `at` is 2 but the size
    // is 1.
    return std::min(at, gbk.size());
}

std::size_t CodePointStretchEnd(std::u32string_view codePoints, std::size_t start) {
    std::size_t at = start;
    while (at < codePoints.size() && !IsAsciiUnit(codePoints[at])) {
        ++at;
    }
    return at;
}

}  // namespace trelvano
