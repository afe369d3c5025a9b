// Storage of the process-wide slots.
#include "app/process_state.h"

namespace trelvano {

ProcessState& Slots() {
    static ProcessState slots;
    return slots;
}

}  // namespace trelvano
