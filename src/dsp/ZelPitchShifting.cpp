#include "dsp/ZelPitchShifting.h"

#include "dsp/DspMath.h"

#include <cmath>

ZelPitchShifting::ZelPitchShifting()
{
    setSampleRate (44100.0f);
}

void ZelPitchShifting::setSampleRate (float fs)
{
    crossfadeWidth = 1.0f / static_cast<float> (crossfadeDivisor);
    lineA.setSampleRate (fs);
    lineB.setSampleRate (fs);
}

float ZelPitchShifting::process (float x, float shift) noexcept
{
    const float inc = std::fabs (shift) / static_cast<float> (lineA.getLength());
    // min(1, phase + inc), written out: std::fmin is a library call here.
    const float nextA = phaseA + inc;
    const float nextB = phaseB + inc;
    phaseA = nextA < 1.0f ? nextA : 1.0f;
    phaseB = nextB < 1.0f ? nextB : 1.0f;

    const float x0 = crossfadeWidth;
    float e = 0.0f;
    switch (state)
    {
        case 0: // A fades in
            if (phaseA < x0)
            {
                e = phaseA / x0;
            }
            else
            {
                state = 1;
                e = 1.0f;
            }
            break;

        case 1: // A alone
            e = 1.0f;
            if (phaseA > 1.0f - x0)
            {
                phaseB = 0.0f;
                state = 2;
            }
            break;

        case 2: // A hands over to B
            if (phaseA < 1.0f && phaseA > 1.0f - x0)
            {
                e = (1.0f - phaseA) / x0;
            }
            else
            {
                state = 3;
                e = 0.0f;
            }
            break;

        default: // B alone
            e = 0.0f;
            if (phaseB > 1.0f - x0)
            {
                phaseA = 0.0f;
                state = 0;
                seed = halvane::dsp::nextSeed16807 (seed);
                const float u = halvane::dsp::unitFromSeed (seed);
                const auto divisor = static_cast<float> (crossfadeDivisor);
                crossfadeWidth = 1.0f / divisor - u / (2.0f * divisor);
            }
            break;
    }

    const auto position = [shift] (float phase) noexcept {
        const float g = shift < 0.0f ? 0.5f * phase : 1.0f - phase;
        return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
    };

    const float yA = lineA.process (x, position (phaseA));
    const float yB = lineB.process (x, position (phaseB));
    const float f = 1.0f - e;
    return yA * (e * e) + yB * (f * f);
}

namespace
{
// One reader's step of PitchDelayLine::process on local copies of its state.
struct Reader
{
    float* buffer;
    int writeIndex;
    float memory;
    int length;

    float step (float x, float position) noexcept
    {
        const float d = static_cast<float> (length - 1) * position;
        buffer[writeIndex] = x;

        const int whole = static_cast<int> (d);
        int r = writeIndex - whole;
        if (r < 0)
            r += length;

        float y;
        if (whole >= length - 1)
        {
            y = buffer[r];
        }
        else
        {
            const int r2 = r == 0 ? length - 1 : r - 1;
            const float a = static_cast<float> (whole) - d + 1.0f;
            y = a * buffer[r] + buffer[r2] - a * memory;
        }
        memory = y;

        if (++writeIndex == length)
            writeIndex = 0;
        return y;
    }
};
} // namespace

void ZelPitchShifting::process (const float* x, float* y, int n, float shift) noexcept
{
    Reader a { lineA.buffer.data(), lineA.writeIndex, lineA.memory, lineA.length };
    Reader b { lineB.buffer.data(), lineB.writeIndex, lineB.memory, lineB.length };
    float pa = phaseA, pb = phaseB, x0 = crossfadeWidth;
    int st = state;

    const float inc = std::fabs (shift) / static_cast<float> (lineA.getLength());
    const bool down = shift < 0.0f;
    const auto position = [down] (float phase) noexcept {
        const float g = down ? 0.5f * phase : 1.0f - phase;
        return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
    };

    for (int i = 0; i < n; ++i)
    {
        const float nextA = pa + inc;
        const float nextB = pb + inc;
        pa = nextA < 1.0f ? nextA : 1.0f;
        pb = nextB < 1.0f ? nextB : 1.0f;

        float e = 0.0f;
        switch (st)
        {
            case 0:
                if (pa < x0)
                {
                    e = pa / x0;
                }
                else
                {
                    st = 1;
                    e = 1.0f;
                }
                break;

            case 1:
                e = 1.0f;
                if (pa > 1.0f - x0)
                {
                    pb = 0.0f;
                    st = 2;
                }
                break;

            case 2:
                if (pa < 1.0f && pa > 1.0f - x0)
                {
                    e = (1.0f - pa) / x0;
                }
                else
                {
                    st = 3;
                    e = 0.0f;
                }
                break;

            default:
                e = 0.0f;
                if (pb > 1.0f - x0)
                {
                    pa = 0.0f;
                    st = 0;
                    seed = halvane::dsp::nextSeed16807 (seed);
                    const float u = halvane::dsp::unitFromSeed (seed);
                    const auto divisor = static_cast<float> (crossfadeDivisor);
                    x0 = 1.0f / divisor - u / (2.0f * divisor);
                }
                break;
        }

        const float yA = a.step (x[i], position (pa));
        const float yB = b.step (x[i], position (pb));
        const float f = 1.0f - e;
        y[i] = yA * (e * e) + yB * (f * f);
    }

    lineA.writeIndex = a.writeIndex;
    lineA.memory = a.memory;
    lineB.writeIndex = b.writeIndex;
    lineB.memory = b.memory;
    phaseA = pa;
    phaseB = pb;
    crossfadeWidth = x0;
    state = st;
}
