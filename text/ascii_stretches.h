// The walk every conversion of ours shares: ASCII runs pass through, the stretches between them
// are converted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>

namespace trelvano {

// ASCII reads the same in UTF-8, CESU-8, GBK and as code points, and the service's texts are
// mostly ASCII, so only the stretches of other characters need a converter.
template <typename Char>
constexpr bool IsAsciiUnit(Char unit) {
    return static_cast<char32_t>(static_cast<std::make_unsigned_t<Char>>(unit)) < 0x80;
}

// Where the non-ASCII stretch that starts at `start` ends. No byte of a multi-byte UTF-8 (or
// CESU-8) sequence is ASCII, so a UTF-8 stretch ends at the next ASCII byte; a GBK lead byte
// takes its trail byte along even when that one looks like ASCII.
std::size_t Utf8StretchEnd(std::string_view utf8, std::size_t start);
std::size_t GbkStretchEnd(std::string_view gbk, std::size_t start);
std::size_t CodePointStretchEnd(std::u32string_view codePoints, std::size_t start);

// Where the ASCII run that starts at `start` ends; bytes are looked at eight at a time.
std::size_t AsciiRunEnd(std::string_view text, std::size_t start);
std::size_t AsciiRunEnd(std::u32string_view codePoints, std::size_t start);

// `input` with its ASCII runs copied (widened or narrowed to the output's units) and every
// non-ASCII stretch, as `stretchEnd` delimits it, handed to `convert(stretch, output)`, which
// appends its conversion.
template <typename Output, typename Char, typename StretchEnd, typename Convert>
Output ConvertByStretches(std::basic_string_view<Char> input, StretchEnd stretchEnd,
                          Convert convert) {
    Output output;
    output.reserve(input.size() + input.size() / 2);
    std::size_t at = 0;
    while (at < input.size()) {
        const std::size_t asciiEnd = AsciiRunEnd(input, at);
        if constexpr (std::is_same_v<Char, typename Output::value_type>) {
            output.append(input.substr(at, asciiEnd - at));
        } else {
            for (std::size_t i = at; i < asciiEnd; ++i) {
                output.push_back(static_cast<typename Output::value_type>(input[i]));
            }
        }
        at = asciiEnd;
        if (at < input.size()) {
            const std::size_t end = stretchEnd(input, at);
            convert(input.substr(at, end - at), output);
            at = end;
        }
    }
    return output;
}

}  // namespace trelvano
