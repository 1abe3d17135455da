#include "dsp/ZelBitReduction.h"



int ZelBitReduction::depthForBits (float bits) noexcept
{
    return static_cast<int> (bits * 22.0f + 2.5f);
}

int ZelBitReduction::stepsForDepth (int depth) noexcept
{
    const float power = halvane::dsp::fastPow2 (static_cast<float> (depth) * 0.9999976f);
    return static_cast<int> (halvane::dsp::nearest (power)) - 1;
}

void ZelBitReduction::takeSteps (float bits) noexcept
{
    if (bits != stepsBits)
    {
        stepsBits = bits;
        steps = static_cast<float> (stepsForDepth (depthForBits (bits)));
    }
}

StereoFrame ZelBitReduction::process (float wetLeft, float wetRight, float bits, float holdIncrement) noexcept
{
    seed = halvane::dsp::nextSeed16807 (seed);
    const float u = halvane::dsp::unitFromSeed (seed);
    noise = ((u - 0.5f) - noise) * 0.5f;

    counter += holdIncrement;
    if (counter >= 1.0f)
    {
        takeSteps (bits);
        const float dither = noise / steps;
        heldLeft = halvane::dsp::nearest ((wetLeft + dither) * steps) / steps;
        heldRight = halvane::dsp::nearest ((wetRight + dither) * steps) / steps;
        counter -= 1.0f;
    }

    return { heldLeft, heldRight };
}

void ZelBitReduction::process (const float* wetLeft, const float* wetRight, float* outLeft, float* outRight, int n,
                               float bits, float holdIncrement) noexcept
{
    processRun (wetLeft, wetRight, n, bits, holdIncrement, [outLeft, outRight] (int f, float held, float heldRight) {
        outLeft[f] = held;
        outRight[f] = heldRight;
    });
}
