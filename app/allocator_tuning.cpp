// The allocator settings, through glibc's mallopt.
#include "app/allocator_tuning.h"

#include <malloc.h>

#include <cstdlib>

namespace trelvano {

namespace {
constexpr int kArenas = 2;
}

void TuneAllocatorForLongRuns() {
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        mallopt(M_ARENA_MAX, kArenas);
    }
}

}  // namespace trelvano
