// A keyed hash of bytes (SipHash-2-4) whose key is drawn at random once per process.
#include "script/keyed_hash.h"

#include <sys/random.h>

#include <cerrno>
#include <chrono>

namespace trelvano {

namespace {

constexpr std::uint64_t RotateLeft(std::uint64_t x, int bits) {
    return (x << bits) | (x >> (64 - bits));
}

struct SipState {
    std::uint64_t v0, v1, v2, v3;

    void Round() {
        v0 += v1;
        v1 = RotateLeft(v1, 13) ^ v0;
        v0 = RotateLeft(v0, 32);
        v2 += v3;
        v3 = RotateLeft(v3, 16) ^ v2;
        v0 += v3;
        v3 = RotateLeft(v3, 21) ^ v0;
        v2 += v1;
        v1 = RotateLeft(v1, 17) ^ v2;
        v2 = RotateLeft(v2, 32);
    }
    void Absorb(std::uint64_t word) {
        v3 ^= word;
        Round();
        Round();
        v0 ^= word;
    }
};

// Little-endian, whatever the machine's order.
std::uint64_t WordAt(const unsigned char* at, std::size_t size) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i) {
        word |= static_cast<std::uint64_t>(at[i]) << (8 * i);
    }
    return word;
}

// The kernel's random bytes; getrandom blocks only until the pool is first seeded, early in
// boot. Should it fail outright, the key still differs between processes and runs.
HashKey DrawKey() {
    HashKey key{};
    auto* bytes = reinterpret_cast<unsigned char*>(key.data());
    std::size_t got = 0;
    while (got < sizeof key) {
        const ssize_t n = getrandom(bytes + got, sizeof key - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            break;
        }
    }
    if (got < sizeof key) {
        key[0] ^= reinterpret_cast<std::uintptr_t>(&got);
        key[1] ^=
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
    return key;
}

}  // namespace

std::uint64_t SipHash24(std::string_view bytes, const HashKey& key) noexcept {
    SipState s{key[0] ^ 0x736f6d6570736575u, key[1] ^ 0x646f72616e646f6du,
               key[0] ^ 0x6c7967656e657261u, key[1] ^ 0x7465646279746573u};
    const auto* at = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t whole = bytes.size() / 8 * 8;
    for (std::size_t i = 0; i < whole; i += 8) {
        s.Absorb(WordAt(at + i, 8));
    }
    s.Absorb(WordAt(at + whole, bytes.size() - whole) |
             (static_cast<std::uint64_t>(bytes.size() & 0xFF) << 56));
    s.v2 ^= 0xFF;
    for (int i = 0; i < 4; ++i) {
        s.Round();
    }
    return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::uint64_t KeyedHash(std::string_view bytes) noexcept {
    // Drawn on first use and never written again: every thread reads the same key, and the
    // language makes its one initialisation thread-safe. This is the only state the hash keeps.
    static const HashKey key = DrawKey();
    return SipHash24(bytes, key);
}

}  // namespace trelvano
