#pragma once

#include <cstdint>
#include <cstring>

// Small numeric helpers shared by the DSP classes. Everything here is exact, single-precision
// arithmetic (or integer arithmetic) so that results are reproducible bit for bit on every build.

// One stereo frame; the return type of the stereo per-frame processors.
struct StereoFrame
{
    float left = 0.0f;
    float right = 0.0f;
};

namespace halvane::dsp
{

// Minimal-standard style generator step used for dither, crossfade widths and LFO slopes:
// seed = seed * 16807 with 32-bit wrap-around (unsigned, so the wrap is well defined).
inline std::uint32_t nextSeed16807 (std::uint32_t seed) noexcept
{
    return seed * 16807u;
}

// Uniform value in [0, 1] from the low 31 bits of a seed: (seed & 0x7fffffff) * 2^-31, in
// single precision (the int-to-float conversion may round the very top values up to 1.0).
inline float unitFromSeed (std::uint32_t seed) noexcept
{
    return static_cast<float> (static_cast<std::int32_t> (seed & 0x7fffffffu)) * 4.65661287e-10f;
}

// Rational approximation of 2^p (relative error about 1e-5 over the normal float range):
//   offset = p < 0 ? 1 : 0;  c = max(-126, p);  z = c - trunc(c) + offset
//   bits   = trunc(2^23 * (c + 121.274055 + 27.728024 / (4.8425255 - z) - 1.4901291 * z))
// and the result is the float whose bit pattern is the low 32 bits of `bits`.
float fastPow2 (float p) noexcept;

// True when every value is +0 or -0 (denormals count as non-zero: the check is on the bits, so a
// run it passes is silent however the floating-point unit is set).
inline bool onlyZeros (const float* x, int n) noexcept
{
    std::uint32_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint32_t b;
        std::memcpy (&b, x + i, sizeof (b));
        bits |= b;
    }
    return (bits & 0x7fffffffu) == 0;
}

inline bool onlyZeros (const double* x, int n) noexcept
{
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i)
    {
        std::uint64_t b;
        std::memcpy (&b, x + i, sizeof (b));
        bits |= b;
    }
    return (bits & 0x7fffffffffffffffu) == 0;
}

// Smallest c >= n that is below 4 or has no divisor d with 2 <= d <= sqrt(c).
int nextPrimeAtLeast (int n) noexcept;

// Smallest prime strictly greater than n (2 for any n < 2).
int nextPrimeAbove (int n) noexcept;

} // namespace halvane::dsp
