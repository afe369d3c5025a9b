// The positions of an object's members, found by the keyed hashes of their keys.
#include "script/key_index.h"

#include <algorithm>

namespace trelvano {

void KeyIndex::Grow() {
    std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const Slot& slot : old) {
        if (slot.position == kEmpty) {
            continue;
        }
        std::size_t at = SlotOf(slot.hash);
        ++probes_;
        while (slots_[at].position != kEmpty) {
            at = (at + 1) & mask;
            ++probes_;
        }
        slots_[at] = slot;
    }
}

}  // namespace trelvano
