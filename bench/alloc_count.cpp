#include "alloc_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<long> allocs{0}, allocBytes{0};

void* countedAlloc(std::size_t n)
{
    allocs.fetch_add(1, std::memory_order_relaxed);
    allocBytes.fetch_add(static_cast<long>(n), std::memory_order_relaxed);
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

long allocationsSoFar() { return allocs.load(); }
long allocatedBytesSoFar() { return allocBytes.load(); }

}  // namespace kelvaro::bench
