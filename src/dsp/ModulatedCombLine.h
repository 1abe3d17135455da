#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <cstddef>
#include <vector>

// Damped feedback comb with a fractional, modulated read position (one channel, one comb).
//
// Per frame, with read fraction phi (0..1), damping c and feedback fb:
//   D  = max(2, (N - 2) * phi)                      read distance in frames
//   k  = ceil(D) - 1,  a = k + 1 - D                whole part and weight, a in [0, 1)
//   y  = a * x[n - k] + x[n - k - 1] - a * y1      first-order allpass interpolation
//   z  = (1 - g*c) * y + g*c * z1                  one-pole low-pass in the loop (g = comb gain)
//   buffer[w] = z * fb + input
// and the output is y, the interpolated tap before damping. The interpolator's pole sits at -a:
// a whole distance D is read as k = D - 1 with a = 0 (the tap x[n - D] alone), never as k = D
// with a = 1, which would leave a pole on the unit circle and the memory alternating at half the
// sample rate for ever once the line runs empty. The damping filter has unity gain at
// DC, so the loop gain is fb at low frequencies and lower above.
class ModulatedCombLine
{
public:
    ModulatedCombLine (int length, float combGain);

    float process (float x, float fraction, float damping, float feedback) noexcept
    {
        const int n = static_cast<int> (buffer.size());
        float d = static_cast<float> (n - 2) * fraction;
        if (d < 2.0f)
            d = 2.0f;

        int whole = static_cast<int> (d);
        if (static_cast<float> (whole) == d)
            --whole;
        int r = writeIndex - whole;
        if (r < 0)
            r += n;
        const int r2 = r == 0 ? n - 1 : r - 1;
        const float a = static_cast<float> (whole) - d + 1.0f;

        const float y = a * buffer[static_cast<std::size_t> (r)] + buffer[static_cast<std::size_t> (r2)] - a * y1;
        y1 = y;

        const float gc = gain * damping;
        const float z = (1.0f - gc) * y + gc * z1;
        z1 = z;

        buffer[static_cast<std::size_t> (writeIndex)] = z * feedback + x;
        if (++writeIndex == n)
            writeIndex = 0;
        return y;
    }

    int getLength() const noexcept { return static_cast<int> (buffer.size()); }
    /** Silence in the line and the filter memories; the length and gains stay. No allocation. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        y1 = 0.0f;
        z1 = 0.0f;
    }

    float getCombGain() const noexcept { return gain; }

    /** True when the line and both memories hold nothing but zeros. */
    bool isSilent() const noexcept
    {
        const float memory[] = { y1, z1 };
        return halvane::dsp::onlyZeros (memory, 2) && halvane::dsp::onlyZeros (buffer.data(), getLength());
    }

    /** What numFrames steps do to a silent line fed silence: the write position moves on. */
    void skipSilence (int numFrames) noexcept { writeIndex = (writeIndex + numFrames) % getLength(); }

private:
    friend class ReverbNetwork;   // runs four lines side by side with the same arithmetic

    std::vector<float> buffer;
    int writeIndex = 0;
    float gain;
    float y1 = 0.0f;
    float z1 = 0.0f;
};
