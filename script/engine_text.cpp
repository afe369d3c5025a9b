// Conversions between the program's GBK text and the engines' Unicode forms.
#include "script/engine_text.h"

#include "text/charset.h"
#include "text/unicode_codec.h"

namespace trelvano {

namespace {

// Converts between GBK and the Unicode forms of the script engines, handing only non-ASCII
// stretches to the charset converter. ByStretches walks the input once, alternating an ASCII run,
// which its widen callback appends, with a stretch whose end and conversion two other callbacks
// supply. CodePointsToGbk instead gathers its input into UTF-8 and finishes through
// EngineUtf8ToGbk.
bool IsAscii(unsigned char byte) {
    return byte < 0x80;
}

// The end of the non-ASCII stretch that starts at `start`. A GBK lead byte takes its trail byte
// along even when that one looks like ASCII.
std::size_t GbkStretchEnd(std::string_view gbk, std::size_t start) {
    std::size_t at = start;
    while (at < gbk.size() && !IsAscii(static_cast<unsigned char>(gbk[at]))) {
        const auto byte = static_cast<unsigned char>(gbk[at]);
        const bool lead = byte >= 0x81 && byte <= 0xFE;
        // The bounds test lets a lead byte that ends the input count as one byte. The pair C4 5C
        // is stepped over whole, so its 5C is not taken for a backslash.
        at += lead && at + 1 < gbk.size() ? 2 : 1;
    }
    return std::min(at, gbk.size());
}

// In UTF-8 (and CESU-8) every byte of a multi-byte character is 0x80 or above.
std::size_t Utf8StretchEnd(std::string_view utf8, std::size_t start) {
    std::size_t at = start;
    while (at < utf8.size() && !IsAscii(static_cast<unsigned char>(utf8[at]))) {
        ++at;
    }
    return at;
}

std::size_t AsciiEnd(std::string_view text, std::size_t start) {
    std::size_t at = start;
    while (at < text.size() && IsAscii(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    return at;
}

// The walk ends because a stretch starts on a non-ASCII byte, so `stretchEnd` must return a
// position past `at`. For 'a', C4 EA, 'b' it widens "a", converts the pair, then widens "b".
template <typename Output, typename StretchEnd, typename Convert, typename Widen>
Output ByStretches(std::string_view input, StretchEnd stretchEnd, Convert convert, Widen widen) {
    Output output;
    output.reserve(input.size());
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t asciiEnd = AsciiEnd(input, at);
        widen(output, input.substr(at, asciiEnd - at));
        at = asciiEnd;
        if (at < input.size()) {
            const std::size_t end = stretchEnd(input, at);
            output += convert(input.substr(at, end - at));
            at = end;
        }
    }
    return output;
}

void AppendBytes(std::string& output, std::string_view ascii) {
    output.append(ascii);
}

// Widening char by char is right only for bytes below 0x80: where char is signed, a higher byte
// would turn into a huge code point.
void AppendWidened(std::u32string& output, std::string_view ascii) {
    output.append(ascii.begin(), ascii.end());
}

}  // namespace

std::string GbkToEngineUtf8(std::string_view gbk) {
    return ByStretches<std::string>(
        gbk, GbkStretchEnd, [](std::string_view stretch) { return GbkToUtf8(stretch); },
        AppendBytes);
}

Text EngineUtf8ToGbk(std::string_view utf8) {
    return ByStretches<Text>(
        utf8, Utf8StretchEnd, [](std::string_view stretch) { return Utf8ToGbk(stretch); },
        AppendBytes);
}

std::u32string GbkToCodePoints(std::string_view gbk) {
    return ByStretches<std::u32string>(
        gbk, GbkStretchEnd,
        [](std::string_view stretch) { return unicode::DecodeUtf8(GbkToUtf8(stretch)); },
        AppendWidened);
}

Text CodePointsToGbk(std::u32string_view codePoints) {
    std::string utf8;
    utf8.reserve(codePoints.size());
    std::size_t at = 0;
    while (at < codePoints.size()) {
        std::size_t end = at;
        while (end < codePoints.size() && codePoints[end] < 0x80) {
            utf8 += static_cast<char>(codePoints[end++]);
        }
        at = end;
        while (end < codePoints.size() && codePoints[end] >= 0x80) {
            ++end;
        }
        // The run is empty when the text ends in ASCII, and the encoder is then not called.
        if (end > at) {
            utf8 += unicode::EncodeUtf8(codePoints.substr(at, end - at));
            at = end;
        }
    }
    return EngineUtf8ToGbk(utf8);
}

}  // namespace trelvano
