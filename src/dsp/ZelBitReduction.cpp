#include "dsp/ZelBitReduction.h"

#include <cmath>

int ZelBitReduction::depthForBits (float bits) noexcept
{
    return static_cast<int> (bits * 22.0f + 2.5f);
}

int ZelBitReduction::stepsForDepth (int depth) noexcept
{
    const float power = halvane::dsp::fastPow2 (static_cast<float> (depth) * 0.9999976f);
    return static_cast<int> (std::nearbyint (power)) - 1;
}

StereoFrame ZelBitReduction::process (float wetLeft, float wetRight, float bits, float holdIncrement) noexcept
{
    seed = halvane::dsp::nextSeed16807 (seed);
    const float u = halvane::dsp::unitFromSeed (seed);
    noise = ((u - 0.5f) - noise) * 0.5f;

    counter += holdIncrement;
    if (counter >= 1.0f)
    {
        if (bits != stepsBits)
        {
            stepsBits = bits;
            steps = static_cast<float> (stepsForDepth (depthForBits (bits)));
        }
        const float dither = noise / steps;
        heldLeft = std::nearbyint ((wetLeft + dither) * steps) / steps;
        heldRight = std::nearbyint ((wetRight + dither) * steps) / steps;
        counter -= 1.0f;
    }

    return { heldLeft, heldRight };
}
