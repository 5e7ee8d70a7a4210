// Heap allocations made by the calling thread, counted by the benchmark's own operator new.
// Per thread, so that the store's writer or checkpointer finishing start-up's work on their own
// threads is not counted against the acquisition measured on this one.
#pragma once

namespace kelvaro::bench {

long allocationsSoFar();
long allocatedBytesSoFar();

}  // namespace kelvaro::bench
