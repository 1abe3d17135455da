/*
 * Allocates a zeroed line of at least 3 floats, keeping N - 2 positive.
 */
#include "dsp/AllpassStage.h"

AllpassStage::AllpassStage (int length, float g)
    : buffer (static_cast<std::size_t> (length < 3 ? 3 : length), 0.0f),
      gain (g)
{
}
