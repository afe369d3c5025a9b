// Settings of the C library's allocator for a program that plays lists for hours.
#pragma once

namespace trelvano {

// The allocator gives each thread that allocates an arena of its own, up to eight per core. The
// media engine runs its decoder, demuxer and stream threads afresh for each item, and what they
// free stays scattered over a dozen arenas that the process keeps: resident memory then grows item
// after item. Two arenas serve the same work with a fraction of that.
//
// Blocks from 128 KiB up (picture frames, stream buffers) are mapped one by one and go back to
// the system when freed. Left to itself the allocator raises that threshold after the first
// such block is freed, and from then on those blocks come from the heaps, where each item's
// leave holes that the next item's do not fit.
//
// Call first in main(), before any thread exists; MALLOC_ARENA_MAX and MALLOC_MMAP_THRESHOLD_ in
// the environment, when set, are left to decide.
void TuneAllocatorForLongRuns();

}  // namespace trelvano
