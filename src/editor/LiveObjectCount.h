#pragma once

#include <atomic>

/** Counts the live objects of one class, in every build type (JUCE's leak detector only runs in
    debug builds). Hold one as a member:

        LiveObjectCount<ZelMeterComponent> liveCount;

    and ask LiveObjectCount<ZelMeterComponent>::get() how many exist right now. */
template <typename Owner>
class LiveObjectCount
{
public:
    LiveObjectCount() noexcept { counter().fetch_add (1, std::memory_order_relaxed); }
    LiveObjectCount (const LiveObjectCount&) noexcept { counter().fetch_add (1, std::memory_order_relaxed); }
    LiveObjectCount& operator= (const LiveObjectCount&) noexcept { return *this; }
    ~LiveObjectCount() { counter().fetch_sub (1, std::memory_order_relaxed); }

    static int get() noexcept { return counter().load (std::memory_order_relaxed); }

private:
    static std::atomic<int>& counter() noexcept
    {
        static std::atomic<int> count { 0 };
        return count;
    }
};
