/*
 * Replaces the global operator new and delete so that each allocation passing through them adds to
 * two counters of the calling thread. Frees subtract nothing, so a caller takes the difference
 * between two readings.
 */
#include "alloc_count.h"

#include <cstdlib>
#include <new>

namespace {

thread_local long allocs = 0, allocBytes = 0;

void* countedAlloc(std::size_t n)
{
    ++allocs;
    allocBytes += static_cast<long>(n);
    // malloc(0) may return null, which would read here as out of memory.
    if (void* q = std::malloc(n ? n : 1)) return q;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t n) { return countedAlloc(n); }
void* operator new[](std::size_t n) { return countedAlloc(n); }
void operator delete(void* q) noexcept { std::free(q); }
void operator delete[](void* q) noexcept { std::free(q); }
void operator delete(void* q, std::size_t) noexcept { std::free(q); }
void operator delete[](void* q, std::size_t) noexcept { std::free(q); }

namespace kelvaro::bench {

long allocationsSoFar() { return allocs; }
long allocatedBytesSoFar() { return allocBytes; }

}  // namespace kelvaro::bench
