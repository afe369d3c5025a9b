// The six process-wide slots the features share; they live for the whole run.
#pragma once

#include "text/text_types.h"

namespace trelvano {

struct ProcessState {
    Text UserSecUid;
    Text UserNickname;
};

// Only the GUI thread reads or writes the slots.
ProcessState& Slots();

}  // namespace trelvano
