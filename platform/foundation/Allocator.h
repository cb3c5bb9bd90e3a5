#pragma once
// Process-wide allocator settings, applied once at start before any worker thread runs.

namespace platform {

// Bounds the C library's allocation arenas to a few. By default every worker thread of the tile
// and band splits may get an arena of its own, and memory freed there stays with the process, so
// a long batch of sets grows set after set although it holds one set at a time. Measured: no
// change in the road's stage times, a flat resident peak across a batch.
void boundAllocatorArenas();

} // namespace platform
