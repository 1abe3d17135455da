/*
 * Defines malloc, calloc and realloc in the executable itself, each adding to a per-thread tally
 * while that thread's flag is set, then handing the request to glibc's own __libc_ function. A
 * ScopedMallocCounter sets the flag for its lifetime and reports how far the tally has grown since
 * it was built. Under a sanitizer the replacements are left out, so the tally stays at 0.
 */
#include "MallocCounter.h"

#if defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  #define HALVANE_MALLOC_OWNED_BY_SANITIZER 1
 #endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define HALVANE_MALLOC_OWNED_BY_SANITIZER 1
#endif

namespace
{
// Static thread-local storage of the executable: reading it never allocates.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
} // namespace

#if ! defined(HALVANE_MALLOC_OWNED_BY_SANITIZER)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);

__attribute__ ((visibility ("default"))) void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

__attribute__ ((visibility ("default"))) void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (count, size);
}

__attribute__ ((visibility ("default"))) void* realloc (void* pointer, std::size_t size)
{
    // Counted once per call, whether the block moves or grows in place.
    if (counting)
        ++allocations;
    return __libc_realloc (pointer, size);
}
}
#endif

namespace testmalloc
{
bool isAvailable()
{
   #if defined(HALVANE_MALLOC_OWNED_BY_SANITIZER)
    return false;
   #else
    return true;
   #endif
}

// The tally is not reset, so start is a snapshot: built at 5, after two more calls count() gives 7
// - 5 = 2.
ScopedMallocCounter::ScopedMallocCounter() : start (allocations) { counting = true; }
ScopedMallocCounter::~ScopedMallocCounter() { counting = false; }
std::size_t ScopedMallocCounter::count() const { return allocations - start; }
} // namespace testmalloc
