#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace halvane::clap
{
/** A change made on the plug-in's side (editor, preset load) on its way to the host. */
struct ParamEdit
{
    enum class Kind : uint8_t { gestureBegin, value, gestureEnd };

    Kind kind = Kind::value;
    int32_t index = 0;     // parameter index in the processor
    double value = 0.0;    // normalised, for Kind::value
};

/** Bounded lock-free queue of parameter edits: any number of threads push (the message thread
    mostly), one thread at a time pops (the audio thread in process, or whoever calls flush).

    The cell-sequence scheme: every cell carries a sequence number that says whether it is free
    for the producer of a given position or full for the consumer of it, so neither side ever
    waits for the other and nothing is allocated after construction. A push into a full queue
    fails and the edit is dropped; the capacity is far above what a user can do between two
    audio blocks. */
class ParamEventQueue
{
public:
    static constexpr std::size_t capacity = 4096;   // a power of two

    ParamEventQueue() noexcept
    {
        for (std::size_t i = 0; i < capacity; ++i)
            cells[i].sequence.store (i, std::memory_order_relaxed);
    }

    bool push (const ParamEdit& edit) noexcept
    {
        auto position = tail.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & (capacity - 1)];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) position;

            if (difference == 0)
            {
                if (tail.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    cell.edit = edit;
                    cell.sequence.store (position + 1, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;   // full
            }
            else
            {
                position = tail.load (std::memory_order_relaxed);
            }
        }
    }

    bool pop (ParamEdit& edit) noexcept
    {
        auto position = head.load (std::memory_order_relaxed);

        for (;;)
        {
            auto& cell = cells[position & (capacity - 1)];
            const auto sequence = cell.sequence.load (std::memory_order_acquire);
            const auto difference = (std::intptr_t) sequence - (std::intptr_t) (position + 1);

            if (difference == 0)
            {
                if (head.compare_exchange_weak (position, position + 1, std::memory_order_relaxed))
                {
                    edit = cell.edit;
                    cell.sequence.store (position + capacity, std::memory_order_release);
                    return true;
                }
            }
            else if (difference < 0)
            {
                return false;   // empty
            }
            else
            {
                position = head.load (std::memory_order_relaxed);
            }
        }
    }

private:
    struct Cell
    {
        std::atomic<std::size_t> sequence { 0 };
        ParamEdit edit;
    };

    std::array<Cell, capacity> cells;
    alignas (64) std::atomic<std::size_t> tail { 0 };
    alignas (64) std::atomic<std::size_t> head { 0 };
};
} // namespace halvane::clap
