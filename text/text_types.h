// The two data types every subsystem trades in: GBK text and raw bytes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace trelvano {

// A byte string in code page 936 (GBK). Positions inside a Text are 1-based byte positions
// where an algorithm says so; lengths count bytes.
using Text = std::string;

// A counted byte buffer: request and response bodies, file contents.
using ByteBuffer = std::vector<std::uint8_t>;

inline ByteBuffer ToBytes(std::string_view text) {
    return ByteBuffer(text.begin(), text.end());
}

// The bytes taken as text: a Text ends at its first zero byte.
inline Text BytesAsText(const ByteBuffer& bytes) {
    std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return Text(view.substr(0, view.find('\0')));
}

}  // namespace trelvano
