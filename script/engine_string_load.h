// Whether the strings of a document would pile into a few slots of the script engine's own
// string table, which every string the engine holds passes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "script/key_index.h"

namespace trelvano {

// The engine hashes a string from its length and a sample of its bytes (every byte below 32
// bytes, every other one up to 63, every third up to 95 and so on), mixed in a way in which
// its per-heap seed plays the same part for every string of one length. Strings of one length
// whose sampled bytes agree (or merely sum to the same) therefore share a slot under any seed,
// and a text of such strings costs the engine time that grows with the square of their count.
// This tally groups the distinct strings as the engine's table would at its smallest and holds
// the work of finding each in its group to a multiple of the count.
class EngineStringLoad {
  public:
    void Add(std::string_view bytes);

    // Whether the strings added would cost the engine more than linear time.
    bool Floods() const { return work_ > kWorkPerString * distinct_.size() + kBaseWork; }

    // The engine's hash of `bytes` without its seed, which only shifts it for a given length.
    static std::uint32_t UnseededHash(std::string_view bytes);

    static constexpr std::size_t kWorkPerString = 256;
    static constexpr std::size_t kBaseWork = std::size_t{1} << 20;

  private:
    struct GroupHash {
        std::size_t operator()(std::uint64_t group) const;
    };

    KeyIndex index_;
    std::vector<std::string_view> distinct_;
    std::unordered_map<std::uint64_t, std::size_t, GroupHash> groups_;
    std::size_t work_ = 0;  // the sum of the squares of the groups' sizes
};

// Whether the strings of JSON text, as the engine would hold them once read, would cost it
// more than linear time. Any text is scanned, well formed or not.
bool JsonStringsFloodEngine(std::string_view json) noexcept;

}  // namespace trelvano
