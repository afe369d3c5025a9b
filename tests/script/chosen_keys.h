// Keys chosen, as an attacker would choose them offline, to collide in a hash table: under the
// fixed-seed library hash with the slot taken from its low bits, and under the script engine's
// string hash, which samples only some bytes of a longer key.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace trelvano::test {

// `count` distinct keys whose std::hash has its low `lowBits` bits below `below`: all of them
// fall into the first `below` slots of any table of up to 2^lowBits slots that takes the slot
// from those bits. About 2^lowBits / below tries a key.
std::vector<std::string> KeysCollidingUnderStdHash(std::size_t count, unsigned lowBits,
                                                   std::size_t below);

// `count` distinct keys of `length` bytes (32 to 63) that differ only in the bytes the engine's
// string hash skips, so that they share its hash under every seed.
std::vector<std::string> KeysAlikeToEngine(std::size_t count, std::size_t length = 40);

// `count` distinct keys of under 32 bytes, every byte of which the engine's hash reads, that still
// share its hash under every seed: pairs of bytes it weighs alike ("bA" and "AB") in turn.
std::vector<std::string> KeysSummingAlikeToEngine(std::size_t count);

// `count` distinct ordinary keys: a word and a running number.
std::vector<std::string> OrdinaryKeys(std::size_t count);

// A JSON object of `keys`, each holding its position.
std::string ObjectOfKeys(const std::vector<std::string>& keys);

}  // namespace trelvano::test
