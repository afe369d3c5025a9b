// Lenient UTF-8 and UTF-16LE codecs over code points; no platform converter involved.
#pragma once

#include <string>
#include <string_view>

namespace trelvano::unicode {

inline constexpr char32_t kReplacement = U'?';

// UTF-8 (CESU-8 surrogate pairs accepted) to code points; malformed sequences become "?".
std::u32string DecodeUtf8(std::string_view utf8);
std::string EncodeUtf8(std::u32string_view codePoints);

// UTF-16LE up to the first zero unit (or the end); unpaired surrogates become "?".
std::u32string DecodeUtf16Le(std::string_view bytes);
std::string EncodeUtf16Le(std::u32string_view codePoints);

}  // namespace trelvano::unicode
