/*
 * Sizes and zeroes the circular line that step() runs on, restarting its state.
 */
#include "dsp/PitchDelayLine.h"

PitchDelayLine::PitchDelayLine()
{
    setSampleRate (44100.0f);
}

void PitchDelayLine::setSampleRate (float fs)
{
    // At 44100 Hz: int(3307.5 + 1) = 3308 frames.
    const int newLength = static_cast<int> (timeMs * fs / 1000.0f + 1.0f);
    length = newLength < 2 ? 2 : newLength;
    buffer.assign (static_cast<std::size_t> (length) + 2, 0.0f);
    writeIndex = 0;
    memory = 0.0f;
}
