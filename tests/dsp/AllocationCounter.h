#pragma once

// Counts heap allocations made by the current thread while a ScopedAllocationCounter is alive.
// The test binary replaces the global operator new / delete (AllocationCounter.cpp) once; every
// test in the binary may use this scope, none may replace the operators again.

#include <cstddef>

namespace testalloc
{
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();
    ScopedAllocationCounter (const ScopedAllocationCounter&) = delete;
    ScopedAllocationCounter& operator= (const ScopedAllocationCounter&) = delete;

    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace testalloc
