// A keyed hash of bytes (SipHash-2-4) whose key is drawn at random once per process, so that no
// one can choose, offline, texts whose hashes collide in this program's tables.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace trelvano {

using HashKey = std::array<std::uint64_t, 2>;

// SipHash-2-4 of `bytes` under `key`.
std::uint64_t SipHash24(std::string_view bytes, const HashKey& key) noexcept;

// SipHash-2-4 under the process's own key.
std::uint64_t KeyedHash(std::string_view bytes) noexcept;

}  // namespace trelvano
