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
