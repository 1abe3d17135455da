#pragma once

// What the files of ClapPlugin share: the per-thread marks and small helpers.

#include "files/DocumentReader.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>

namespace halvane::clap::adapter
{
/** The instance whose host change is being applied on this thread: its listener callbacks are
    the host's own change coming back and are not sent to the host again. */
inline thread_local const void* applyingHostChange = nullptr;

/** The instance whose process or flush runs on this thread. */
inline thread_local const void* insideAudioCallback = nullptr;

struct ScopedMark
{
    ScopedMark (const void*& markIn, const void* owner) : mark (markIn), previous (markIn) { mark = owner; }
    ~ScopedMark() { mark = previous; }
    const void*& mark;
    const void* previous;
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

/** A state larger than this is not a state of ours: the document limit plus the wrapping's
    eight-byte header and terminator. Reading stops there, whatever the stream offers. */
inline constexpr std::size_t maxStateBytes = (std::size_t) DocumentReader::maxDocumentBytes + 16;
} // namespace halvane::clap::adapter
