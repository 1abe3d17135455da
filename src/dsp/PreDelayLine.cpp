/*
 * Allocates a silent line, at least 3 frames so amount can vary the delay.
 */
#include "dsp/PreDelayLine.h"

PreDelayLine::PreDelayLine (int length)
    : buffer (static_cast<std::size_t> (length < 3 ? 3 : length), 0.0f)
{
}
