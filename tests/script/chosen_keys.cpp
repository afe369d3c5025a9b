// Keys chosen to collide in a hash table, as an attacker would choose them offline.
#include "tests/script/chosen_keys.h"

#include <cstdio>
#include <functional>
#include <string_view>

namespace trelvano::test {

std::vector<std::string> KeysCollidingUnderStdHash(std::size_t count, unsigned lowBits,
                                                   std::size_t below) {
    std::vector<std::string> keys;
    keys.reserve(count);
    const std::size_t mask = (std::size_t{1} << lowBits) - 1;
    char key[24];
    // Bounded: a key needs about mask / below tries, and the loop gives up far past that.
    const unsigned long long limit = (count + 1) * (mask / below + 1) * 64;
    for (unsigned long long n = 0; keys.size() < count && n < limit; ++n) {
        const int size = std::snprintf(key, sizeof key, "k%llx", n);
        const std::string_view candidate(key, static_cast<std::size_t>(size));
        if ((std::hash<std::string_view>{}(candidate)&mask) < below) {
            keys.emplace_back(candidate);
        }
    }
    return keys;
}

std::vector<std::string> KeysAlikeToEngine(std::size_t count, std::size_t length) {
    // The engine samples every ((length >> 5) + 1)th byte counting back from the last; the
    // others may hold anything.
    const std::size_t step = (length >> 5) + 1;
    std::vector<std::size_t> free;
    for (std::size_t at = 0; at < length; ++at) {
        if ((length - 1 - at) % step != 0) {
            free.push_back(at);
        }
    }
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        std::string key(length, 'x');
        std::size_t digits = n;
        for (const std::size_t at : free) {
            key[at] = static_cast<char>('a' + digits % 26);
            digits /= 26;
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<std::string> KeysSummingAlikeToEngine(std::size_t count) {
    // The engine's hash multiplies by 33 and adds a byte, from the last byte back: "bA" adds
    // 33 * 'A' + 'b', "AB" adds 33 * 'B' + 'A', the same.
    constexpr std::size_t kPairs = 15;  // 30 bytes, up to 32768 keys
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t n = 0; n < count && n < (std::size_t{1} << kPairs); ++n) {
        std::string key;
        for (std::size_t pair = 0; pair < kPairs; ++pair) {
            key += ((n >> pair) & 1) != 0 ? "AB" : "bA";
        }
        keys.push_back(std::move(key));
    }
    return keys;
}

std::vector<std::string> OrdinaryKeys(std::size_t count) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t n = 0; n < count; ++n) {
        keys.push_back("item_" + std::to_string(n));
    }
    return keys;
}

std::string ObjectOfKeys(const std::vector<std::string>& keys) {
    std::string json = "{";
    for (std::size_t n = 0; n < keys.size(); ++n) {
        json += (n == 0 ? "\"" : ",\"") + keys[n] + "\":" + std::to_string(n);
    }
    return json + "}";
}

}  // namespace trelvano::test
