#pragma once

#include "dsp/DspMath.h"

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

    // Two blockers over a run of frames, their steps interleaved frame by frame so that the two
    // recurrences overlap; the same steps as process(), bit for bit.
    static void processPair (DcBlocker& first, DcBlocker& second, const float* firstIn, const float* secondIn,
                             float* firstOut, float* secondOut, int numFrames) noexcept
    {
        float ax1 = first.x1, ay1 = first.y1, bx1 = second.x1, by1 = second.y1;
        const float ra = first.pole, rb = second.pole;
        for (int f = 0; f < numFrames; ++f)
        {
            const float xa = firstIn[f], xb = secondIn[f];
            const float ya = xa - ax1 + ra * ay1;
            const float yb = xb - bx1 + rb * by1;
            ax1 = xa;
            ay1 = ya;
            bx1 = xb;
            by1 = yb;
            firstOut[f] = ya;
            secondOut[f] = yb;
        }
        first.x1 = ax1;
        first.y1 = ay1;
        second.x1 = bx1;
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
    float x1 = 0.0f;
    float y1 = 0.0f;
    float pole;
};
