// Settings of the C library's allocator for a program that plays lists for hours.
#pragma once

namespace trelvano {

// The allocator gives each thread that allocates an arena of its own, up to eight per core. The
// media framework runs many short-lived threads per item, and what they free stays scattered
// over a dozen arenas that the process keeps: resident memory then grows item after item. Two
// arenas serve the same work with a fraction of that. Call first in main(), before any thread
// exists; MALLOC_ARENA_MAX in the environment, when set, is left to decide.
void TuneAllocatorForLongRuns();

}  // namespace trelvano
