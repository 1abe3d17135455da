/*
 * Allocates the comb's zeroed delay line, raising lengths below four to four.
 */
#include "dsp/ModulatedCombLine.h"

ModulatedCombLine::ModulatedCombLine (int length, float combGain)
    : buffer (static_cast<std::size_t> (length < 4 ? 4 : length), 0.0f),
      gain (combGain)
{
}
