// The allocator settings, through glibc's mallopt.
#include "app/allocator_tuning.h"

#include <malloc.h>

#include <cstdlib>

namespace trelvano {

namespace {
constexpr int kArenas = 2;
constexpr int kMmapThresholdBytes = 128 * 1024;
}  // namespace

// Called first thing in main, before any thread exists, so the environment and the allocator's
// settings are read and written by one thread only.
void TuneAllocatorForLongRuns() {
    // NOLINTBEGIN(concurrency-mt-unsafe)
    if (std::getenv("MALLOC_ARENA_MAX") == nullptr) {
        mallopt(M_ARENA_MAX, kArenas);
    }
    if (std::getenv("MALLOC_MMAP_THRESHOLD_") == nullptr) {
        mallopt(M_MMAP_THRESHOLD, kMmapThresholdBytes);
    }
    // NOLINTEND(concurrency-mt-unsafe)
}

}  // namespace trelvano
