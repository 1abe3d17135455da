#pragma once

// Counts calls of malloc, calloc and realloc made by the current thread while a
// ScopedMallocCounter is alive: every allocation, the C library's own included (the dynamic
// linker allocates a dlopen'ed module's thread-local storage on a thread's first touch of it,
// through malloc, past any operator new). The test binary exports its symbols, so the module it
// loads and the dynamic linker reach these counting versions (MallocCounter.cpp).
//
// Not available in sanitizer builds, whose runtime owns malloc: isAvailable() is false there.

#include <cstddef>

namespace testmalloc
{
bool isAvailable();

class ScopedMallocCounter
{
public:
    ScopedMallocCounter();
    ~ScopedMallocCounter();
    ScopedMallocCounter (const ScopedMallocCounter&) = delete;
    ScopedMallocCounter& operator= (const ScopedMallocCounter&) = delete;

    std::size_t count() const;

private:
    std::size_t start;
};
} // namespace testmalloc
