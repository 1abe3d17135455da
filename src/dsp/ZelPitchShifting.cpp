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
