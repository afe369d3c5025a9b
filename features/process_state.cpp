// Storage of the process-wide slots.
#include "features/process_state.h"

namespace trelvano {

ProcessState& Slots() {
    static ProcessState slots;
    return slots;
}

}  // namespace trelvano
