// The positions of an object's members, found by the keyed hashes of their keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "script/keyed_hash.h"

namespace trelvano {

// Open addressing with linear probing, at most half full. The hash is keyed per process, so
// no text written in advance can pile its keys into a few slots: every operation visits a
// few slots on average, however the keys were chosen. Slots keep the whole hash, and keys are
// compared only where it matches.
class KeyIndex {
  public:
    // The position of the member whose key is `name`; `position`, now taken for it, when no
    // member has that key yet. `keyAt` gives the key of a position already taken.
    template <typename KeyAt>
    std::size_t FindOrAdd(std::string_view name, std::size_t position, const KeyAt& keyAt) {
        if ((count_ + 1) * 2 > slots_.size()) {
            Grow();
        }
        const std::uint64_t hash = KeyedHash(name);
        for (std::size_t at = SlotOf(hash);; at = (at + 1) & (slots_.size() - 1)) {
            ++probes_;
            Slot& slot = slots_[at];
            if (slot.position == kEmpty) {
                slot = {hash, position};
                ++count_;
                return position;
            }
            if (slot.hash == hash && keyAt(slot.position) == name) {
                return slot.position;
            }
        }
    }

    // The position of the member whose key is `name`, if there is one.
    template <typename KeyAt>
    std::optional<std::size_t> Find(std::string_view name, const KeyAt& keyAt) const {
        if (slots_.empty()) {
            return std::nullopt;
        }
        const std::uint64_t hash = KeyedHash(name);
        for (std::size_t at = SlotOf(hash);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.position == kEmpty) {
                return std::nullopt;
            }
            if (slot.hash == hash && keyAt(slot.position) == name) {
                return slot.position;
            }
        }
    }

    // The slots visited while keys were added, moves on growth included: what the tests hold
    // to a multiple of the keys.
    std::size_t Probes() const { return probes_; }

  private:
    static constexpr std::size_t kEmpty = static_cast<std::size_t>(-1);
    struct Slot {
        std::uint64_t hash = 0;
        std::size_t position = kEmpty;
    };

    std::size_t SlotOf(std::uint64_t hash) const {
        return static_cast<std::size_t>(hash) & (slots_.size() - 1);
    }
    void Grow();

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
    std::size_t probes_ = 0;
};

}  // namespace trelvano
