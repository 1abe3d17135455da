/*
 * Replaces the global new and delete operators with versions on malloc and free, which count
 * allocations while a ScopedAllocationCounter has counting switched on.
 */
#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Both values are per thread, so allocations on other threads are not counted and no locking is
// needed.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

void* allocate (std::size_t size)
{
    if (counting)
        ++allocations;
    // malloc may return null for size 0, but new must return a valid pointer.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting)
        ++allocations;
    return std::malloc (size == 0 ? 1 : size);
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace testalloc
{
ScopedAllocationCounter::ScopedAllocationCounter()
    : start (allocations)
{
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }

// The total is never reset: starting at 7 and now at 10 gives 3.
std::size_t ScopedAllocationCounter::count() const { return allocations - start; }
} // namespace testalloc
