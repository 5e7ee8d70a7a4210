// Heap allocations made by this process, counted by the benchmark's own operator new.
#pragma once

namespace kelvaro::bench {

long allocationsSoFar();
long allocatedBytesSoFar();

}  // namespace kelvaro::bench
