/*
 * Puts counting versions of pthread_mutex_lock and write in front of the system's. Each adds to a
 * thread-local total while the calling thread has a live counter object, then does the real work.
 * A counter remembers the totals at its construction and reports the difference, so counters on
 * one thread may nest.
 */
#include "BlockingCallCounter.h"

#include <dlfcn.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
thread_local int counting = 0;
thread_local std::size_t lockCount = 0;
thread_local std::size_t writeCount = 0;

using LockFunction = int (*) (pthread_mutex_t*);

LockFunction realLock()
{
    // RTLD_NEXT finds the next definition after this one; the plain name would recurse.
    static LockFunction function = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, "pthread_mutex_lock"));
    return function;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    if (counting > 0)
        ++lockCount;

    return realLock() (mutex);
}

extern "C" __attribute__ ((visibility ("default"))) ssize_t write (int fd, const void* data, size_t size)
{
    if (counting > 0)
        ++writeCount;

    return syscall (SYS_write, fd, data, size);
}

namespace testblocking
{
ScopedBlockingCallCounter::ScopedBlockingCallCounter() : startLocks (lockCount), startWrites (writeCount) { ++counting; }
ScopedBlockingCallCounter::~ScopedBlockingCallCounter() { --counting; }
std::size_t ScopedBlockingCallCounter::locks() const { return lockCount - startLocks; }
std::size_t ScopedBlockingCallCounter::writes() const { return writeCount - startWrites; }
} // namespace testblocking
