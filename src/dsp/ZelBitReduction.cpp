#include "dsp/ZelBitReduction.h"

#include <cstring>

namespace
{
// The integer nearest to x, ties to even, as a float carrying the sign of x (as nearbyint in the
// default rounding mode): below 2^23 adding and taking away 2^23 leaves exactly the rounded
// value; from 2^23 on every float is an integer already.
inline float nearest (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t magnitudeBits = bits & 0x7fffffffu;
    float magnitude;
    std::memcpy (&magnitude, &magnitudeBits, sizeof (magnitude));
    if (! (magnitude < 8388608.0f))
        return x;   // already whole (or not finite)

    float rounded = (magnitude + 8388608.0f) - 8388608.0f;
    std::uint32_t roundedBits;
    std::memcpy (&roundedBits, &rounded, sizeof (roundedBits));
    roundedBits |= sign;
    std::memcpy (&rounded, &roundedBits, sizeof (rounded));
    return rounded;
}

inline float zeroWithSignOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    bits &= 0x80000000u;
    float zero;
    std::memcpy (&zero, &bits, sizeof (zero));
    return zero;
}
} // namespace

int ZelBitReduction::depthForBits (float bits) noexcept
{
    return static_cast<int> (bits * 22.0f + 2.5f);
}

int ZelBitReduction::stepsForDepth (int depth) noexcept
{
    const float power = halvane::dsp::fastPow2 (static_cast<float> (depth) * 0.9999976f);
    return static_cast<int> (nearest (power)) - 1;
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
        heldLeft = nearest ((wetLeft + dither) * steps) / steps;
        heldRight = nearest ((wetRight + dither) * steps) / steps;
        counter -= 1.0f;
    }

    return { heldLeft, heldRight };
}

void ZelBitReduction::process (const float* wetLeft, const float* wetRight, float* outLeft, float* outRight, int n,
                               float bits, float holdIncrement) noexcept
{
    takeSteps (bits);
    const float l = steps;
    std::uint32_t s = seed;
    float z = noise, c = counter, hl = heldLeft, hr = heldRight;

    for (int f = 0; f < n; ++f)
    {
        s = halvane::dsp::nextSeed16807 (s);
        const float u = halvane::dsp::unitFromSeed (s);
        z = ((u - 0.5f) - z) * 0.5f;

        c += holdIncrement;
        if (c >= 1.0f)
        {
            if (wetLeft == nullptr && (z < 0.25f && z > -0.25f))
            {
                // A wet pair of +0: (+0 + z / L) * L lies within 0.25 * (1 + 2^-22) of 0, so it
                // rounds to a zero with the sign of z, and that zero divided by L keeps it.
                hl = hr = zeroWithSignOf (z);
            }
            else
            {
                const float dither = z / l;
                hl = nearest (((wetLeft != nullptr ? wetLeft[f] : 0.0f) + dither) * l) / l;
                hr = nearest (((wetRight != nullptr ? wetRight[f] : 0.0f) + dither) * l) / l;
            }
            c -= 1.0f;
        }
        outLeft[f] = hl;
        outRight[f] = hr;
    }

    seed = s;
    noise = z;
    counter = c;
    heldLeft = hl;
    heldRight = hr;
}
