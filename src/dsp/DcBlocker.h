#pragma once

#include "dsp/DspMath.h"

#if defined(__SSE2__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

// First-order DC blocker: y = x - x1 + R * y1 with R = 1 - 0.001 * 44100 / fs, i.e. a time
// constant of fs / 44.1 frames (about 22.7 ms at any sample rate).
class DcBlocker
{
public:
    explicit DcBlocker (float sampleRate) noexcept
        : pole (1.0f - 0.001f * 44100.0f / sampleRate)
    {
    }

    float process (float x) noexcept
    {
        const float y = x - x1 + pole * y1;
        x1 = x;
        y1 = y;
        return y;
    }

    // Two blockers over a run of frames, the same steps as process(), bit for bit. The differences
    // x - x1 do not depend on the output and are taken first (four frames at a time with SSE2), so
    // the two recurrences, interleaved frame by frame, are only y = d + R * y1. The outputs must
    // not overlap the inputs.
    static void processPair (DcBlocker& first, DcBlocker& second, const float* firstIn, const float* secondIn,
                             float* firstOut, float* secondOut, int numFrames) noexcept
    {
        if (numFrames <= 0)
            return;
        firstOut[0] = firstIn[0] - first.x1;
        secondOut[0] = secondIn[0] - second.x1;
        int f = 1;
#if defined(__SSE2__) || defined(_M_X64)
        for (; f + 4 <= numFrames; f += 4)
        {
            _mm_storeu_ps (firstOut + f, _mm_sub_ps (_mm_loadu_ps (firstIn + f), _mm_loadu_ps (firstIn + f - 1)));
            _mm_storeu_ps (secondOut + f, _mm_sub_ps (_mm_loadu_ps (secondIn + f), _mm_loadu_ps (secondIn + f - 1)));
        }
#endif
        for (; f < numFrames; ++f)
        {
            firstOut[f] = firstIn[f] - firstIn[f - 1];
            secondOut[f] = secondIn[f] - secondIn[f - 1];
        }

        float ay1 = first.y1, by1 = second.y1;
        const float ra = first.pole, rb = second.pole;
        for (f = 0; f < numFrames; ++f)
        {
            ay1 = firstOut[f] + ra * ay1;
            by1 = secondOut[f] + rb * by1;
            firstOut[f] = ay1;
            secondOut[f] = by1;
        }
        first.x1 = firstIn[numFrames - 1];
        first.y1 = ay1;
        second.x1 = secondIn[numFrames - 1];
        second.y1 = by1;
    }

    void clear() noexcept { x1 = y1 = 0.0f; }

    bool isSilent() const noexcept
    {
        const float memory[] = { x1, y1 };
        return halvane::dsp::onlyZeros (memory, 2);
    }

    float getPole() const noexcept { return pole; }

private:
    friend class ReverbNetwork;   // runs both blockers inside the AVX-512 comb pass

    float x1 = 0.0f;
    float y1 = 0.0f;
    float pole;
};
