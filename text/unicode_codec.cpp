// UTF-8 and UTF-16LE by hand: the script engine hands out CESU-8, which iconv rejects.
#include "text/unicode_codec.h"

namespace trelvano::unicode {

namespace {

// Translates UTF-8 and UTF-16LE to and from strings of code points, so text can go from one
// encoding to the other by a decode followed by an encode. Bad input does not stop a conversion:
// decoders and encoders put kReplacement in its place and carry on. The surrogate tests are shared
// by all four functions, since pairs are joined on decoding, and lone surrogates are replaced in
// both directions. ReadSequence does the byte-level checks for DecodeUtf8, which handles pairing
// and recovery.
bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}
bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Reads one UTF-8 sequence at `i`; returns its length, 0 when malformed. Surrogate code points
// are let through so that CESU-8 pairs can be joined by the caller.
std::size_t ReadSequence(std::string_view s, std::size_t i, char32_t& out) {
    // The caller must ensure that i is inside s; this byte is read without a check.
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t length = 0;
    char32_t c = 0;
    char32_t minimum = 0;
    if (b0 < 0x80) {
        out = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        // The minimum is the smallest code point that needs this length; it lets the final check
        // refuse overlong forms such as C0 80, which would decode to 0.
        length = 2, c = b0 & 0x1F, minimum = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, minimum = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, minimum = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) {
        return 0;
    }
    for (std::size_t k = 1; k < length; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if (!IsContinuation(b)) {
            return 0;
        }
        // Each continuation byte adds six bits: E4 B8 AD goes from 4 to 0x138 to 0x4E2D.
        c = (c << 6) | (b & 0x3F);
    }
    if (c < minimum || c > 0x10FFFF) {
        return 0;
    }
    out = c;
    return length;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view utf8) {
    std::u32string result;
    result.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        char32_t c = 0;
        const std::size_t length = ReadSequence(utf8, i, c);
        if (length == 0) {
            result.push_back(kReplacement);
            // Moving on by one byte lets decoding pick up at the next valid lead byte; a text
            // ending in the cut-off sequence E4 B8 gives two replacements.
            ++i;
            continue;
        }
        i += length;
        if (IsHighSurrogate(c)) {
            char32_t low = 0;
            const std::size_t next = i < utf8.size() ? ReadSequence(utf8, i, low) : 0;
            if (next != 0 && IsLowSurrogate(low)) {
                // Each half carries ten bits of the offset above 0x10000: ED A0 BD ED B8 80 reads
                // as D83D and DE00 and joins to 0x1F600.
                result.push_back(0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00));
                i += next;
            } else {
                // Only the high half is consumed here; whatever follows is decoded afresh in the
                // next round.
                result.push_back(kReplacement);
            }
        } else if (IsLowSurrogate(c)) {
            result.push_back(kReplacement);
        } else {
            result.push_back(c);
        }
    }
    return result;
}

std::string EncodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (char32_t c : codePoints) {
        // Surrogates and values beyond Unicode have no valid UTF-8 form, so replacing them first
        // keeps the output well-formed.
        if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            // Four bytes carry 3, 6, 6 and 6 bits: 0x1F600 becomes F0 9F 98 80.
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

std::u32string DecodeUtf16Le(std::string_view bytes) {
    std::u32string result;
    result.reserve(bytes.size() / 2);
    auto unitAt = [&](std::size_t i) {
        // The low byte comes first; going through unsigned char keeps bytes from 0x80 up from
        // sign-extending into the other half.
        return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                     (static_cast<unsigned char>(bytes[i + 1]) << 8));
    };
    std::size_t i = 0;
    // A whole unit must remain, so an odd last byte is ignored.
    while (i + 1 < bytes.size()) {
        const char32_t unit = unitAt(i);
        i += 2;
        if (unit == 0) {
            break;
        }
        // i already points behind the high half, so this peeks at the next unit, which is consumed
        // only if it completes the pair.
        if (IsHighSurrogate(unit) && i + 1 < bytes.size() && IsLowSurrogate(unitAt(i))) {
            result.push_back(0x10000 + ((unit - 0xD800) << 10) + (unitAt(i) - 0xDC00));
            i += 2;
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            result.push_back(kReplacement);
        } else {
            result.push_back(unit);
        }
    }
    return result;
}

std::string EncodeUtf16Le(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size() * 2);
    auto putUnit = [&](char32_t unit) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>((unit >> 8) & 0xFF));
    };
    for (char32_t c : codePoints) {
        if (c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c)) {
            c = kReplacement;
        }
        if (c < 0x10000) {
            putUnit(c);
        } else {
            // The remaining 20 bits split into two tens: 0x1F600 leaves 0xF600, giving D83D and
            // DE00, the reverse of the joining in DecodeUtf16Le.
            c -= 0x10000;
            putUnit(0xD800 + (c >> 10));
            putUnit(0xDC00 + (c & 0x3FF));
        }
    }
    return out;
}

}  // namespace trelvano::unicode
