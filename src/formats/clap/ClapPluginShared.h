#pragma once

// What the files of ClapPlugin share: the thread marks and small helpers.

#include "files/DocumentReader.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace halvane::clap::adapter
{
/** Which thread is inside a stretch of one instance's code (its process or flush, or applying a
    change the host made), as an atomic thread id in the instance.

    Not thread_local: the module is dlopen'ed, and the C library allocates a dlopen'ed module's
    thread-local storage on each thread's first touch of it. Hosts move processing from thread
    to thread, and the first process on a new audio thread must not allocate, so the audio
    thread runs without any thread-local storage of this module. */
class ThreadMark
{
public:
    bool isCurrentThread() const noexcept { return thread.load() == juce::Thread::getCurrentThreadId(); }

    /** Marks the calling thread while alive (and puts back whatever was marked before). */
    class Scope
    {
    public:
        explicit Scope (ThreadMark& markIn) noexcept
            : mark (markIn), previous (markIn.thread.exchange (juce::Thread::getCurrentThreadId())) {}
        ~Scope() { mark.thread.store (previous); }
        Scope (const Scope&) = delete;
        Scope& operator= (const Scope&) = delete;

    private:
        ThreadMark& mark;
        const juce::Thread::ThreadID previous;
    };

    /** As Scope, for a mark that one thread at a time can hold, which the caller makes sure of
        (process and flush exclude each other): a plain read and plain writes instead of an
        exchange, which on x86 is a locked instruction that costs as much as a small block's
        whole bookkeeping. The marked thread reads its own mark; no other thread takes the
        mark for its own id, so no ordering is needed. */
    class SoleScope
    {
    public:
        explicit SoleScope (ThreadMark& markIn) noexcept
            : mark (markIn), previous (markIn.thread.load (std::memory_order_relaxed))
        {
            mark.thread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
        }
        ~SoleScope() { mark.thread.store (previous, std::memory_order_relaxed); }
        SoleScope (const SoleScope&) = delete;
        SoleScope& operator= (const SoleScope&) = delete;

    private:
        ThreadMark& mark;
        const juce::Thread::ThreadID previous;
    };

private:
    std::atomic<juce::Thread::ThreadID> thread { nullptr };
};

/** Copies text into a host buffer, cut to fit and always NUL-terminated. */
inline void copyText (const juce::String& text, char* buffer, std::size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return;

    text.copyToUTF8 (buffer, capacity);   // writes at most capacity bytes, terminator included
    buffer[capacity - 1] = '\0';
}

/** The host's timer drives JUCE's message loop; with fd support it is only a safety net. */
inline constexpr uint32_t timerPeriodWithoutDescriptors = 16;
inline constexpr uint32_t timerPeriodWithDescriptors = 50;

/** Largest block handled in one piece; longer host blocks are split. */
inline constexpr uint32_t maxSliceFrames = 16384;

/** Writes in a row that take no byte before saving a state gives up. */
inline constexpr int maxEmptyStreamWrites = 64;

/** A state larger than this is not a state of ours: the document limit plus the wrapping's
    eight-byte header and terminator. Reading stops there, whatever the stream offers. */
inline constexpr std::size_t maxStateBytes = (std::size_t) DocumentReader::maxDocumentBytes + 16;
} // namespace halvane::clap::adapter
