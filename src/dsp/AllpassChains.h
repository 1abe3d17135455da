#pragma once

// The walk over both channels' eight allpass stages of the AVX2 unit (ReverbNetworkAvx2.cpp): each
// stage over the frames in runs between the wraps of its read and write positions, each run handed
// to the unit's own steps. Everything here has internal linkage, so a unit that includes it keeps
// its own copy, built with its own instructions.

#include "dsp/Avx2Kernels.h"

namespace halvane::dsp
{
namespace
{
// runFrames (from, to, signal, tapSum, gain, weight, frames): one run of a stage, its line read at
// from and written at to, in place on signal, each output weighted into tapSum.
template <typename RunFrames>
inline void walkAllpassChains (AllpassLane (&stages)[2][8], float* const (&x)[2], float* const (&sum)[2], const float (&weight)[8],
                               int n, const RunFrames& runFrames) noexcept
{
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 8; ++j)
        {
            AllpassLane& stage = stages[c][j];
            const int length = stage.length;
            int write = stage.writeIndex;
            int read = write - stage.delay < 0 ? write - stage.delay + length : write - stage.delay;
            for (int done = 0; done < n;)
            {
                const int toWrap = length - (read > write ? read : write);
                const int run = n - done < toWrap ? n - done : toWrap;
                runFrames (stage.data + read, stage.data + write, x[c] + done, sum[c] + done, stage.gain, weight[j], run);
                done += run;
                read += run;
                if (read == length)
                    read = 0;
                write += run;
                if (write == length)
                    write = 0;
            }
            stage.writeIndex = write;
        }
}
} // namespace
} // namespace halvane::dsp
