#pragma once

// Counts the calls that can block a real-time thread, made by the current thread while a
// ScopedBlockingCallCounter is alive: mutex locks (a try-lock never waits and is not counted)
// and writes to a file or descriptor (JUCE posts a message by writing to its queue's socket).
// The test binary exports its symbols, so a plug-in module it loads calls these through the
// counting versions (BlockingCallCounter.cpp).

#include <cstddef>

namespace testblocking
{
class ScopedBlockingCallCounter
{
public:
    ScopedBlockingCallCounter();
    ~ScopedBlockingCallCounter();
    ScopedBlockingCallCounter (const ScopedBlockingCallCounter&) = delete;
    ScopedBlockingCallCounter& operator= (const ScopedBlockingCallCounter&) = delete;

    std::size_t locks() const;
    std::size_t writes() const;

private:
    std::size_t startLocks, startWrites;
};
} // namespace testblocking
