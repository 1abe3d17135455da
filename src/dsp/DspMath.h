#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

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

// The bits of n values of Bits's size ORed together.
template <typename Bits>
inline Bits orOfAllBits (const void* values, int n) noexcept
{
    const auto* bytes = static_cast<const unsigned char*> (values);
    const std::size_t size = n > 0 ? static_cast<std::size_t> (n) * sizeof (Bits) : 0;
    std::size_t i = 0;
    Bits bits = 0;
#if defined(__SSE2__) || defined(_M_X64)
    // Sixty-four bytes at a time in four registers, so that the loads are not one chain.
    __m128i a = _mm_setzero_si128(), b = a, c = a, d = a;
    for (; i + 64 <= size; i += 64)
    {
        a = _mm_or_si128 (a, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + i)));
        b = _mm_or_si128 (b, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + i + 16)));
        c = _mm_or_si128 (c, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + i + 32)));
        d = _mm_or_si128 (d, _mm_loadu_si128 (reinterpret_cast<const __m128i*> (bytes + i + 48)));
    }
    Bits words[16 / sizeof (Bits)];
    const __m128i all = _mm_or_si128 (_mm_or_si128 (a, b), _mm_or_si128 (c, d));
    std::memcpy (words, &all, sizeof (words));
    for (const Bits word : words)
        bits |= word;
#endif
    for (; i < size; i += sizeof (Bits))
    {
        Bits word;
        std::memcpy (&word, bytes + i, sizeof (word));
        bits |= word;
    }
    return bits;
}

// True when every value is +0 or -0 (denormals count as non-zero: the check is on the bits, so a
// run it passes is silent however the floating-point unit is set). For float and double.
template <typename Sample>
inline bool onlyZeros (const Sample* x, int n) noexcept
{
    using Bits = std::conditional_t<sizeof (Sample) == 4, std::uint32_t, std::uint64_t>;
    static_assert (sizeof (Bits) == sizeof (Sample));
    return (orOfAllBits<Bits> (x, n) & (~Bits {} >> 1)) == 0;   // every bit but the sign
}

// True when every value is +0 (no -0 either), bit for bit.
inline bool onlyPositiveZeros (const float* x, int n) noexcept
{
    return orOfAllBits<std::uint32_t> (x, n) == 0;
}

// log10(x) for a finite x > 0 (float denormals included), without the C library: the same IEEE
// double operations in the same order on every build, so the result does not depend on the libm
// a build links (glibc, MinGW's msvcrt) and a loop over these vectorises.
//   x = 2^e * m with m in [sqrt(1/2), sqrt(2));  t = (m - 1) / (m + 1)
//   ln m = 2 (t + t^3/3 + ... + t^15/15)        (|t| <= 0.172: truncation below 1e-13)
//   log10 x = e * log10(2) + ln m * log10(e), rounded once to float.
// Within one float of the exact value (faithfully rounded). Against glibc 2.36's log10f over every
// float in [1e-5, 1e4]: within 2 ulp (1e-5 dB after the ducker's 20 x); 7 % of the values differ,
// by glibc's own rounding error for the most part.
inline float log10Of (float x) noexcept
{
    const double d = static_cast<double> (x);
    std::uint64_t bits;
    std::memcpy (&bits, &d, sizeof (bits));

    // The biased exponent as a double, exactly: 2^52 + exponent field, less 2^52.
    const std::uint64_t exponentField = bits >> 52;
    const std::uint64_t exponentBits = 0x4330000000000000u | exponentField;
    double biased;
    std::memcpy (&biased, &exponentBits, sizeof (biased));
    double e = biased - 4503599627370496.0 - 1023.0;

    const std::uint64_t mantissaBits = (bits & 0x000fffffffffffffu) | 0x3ff0000000000000u;
    double m;
    std::memcpy (&m, &mantissaBits, sizeof (m));
    const bool above = m > 1.4142135623730951;
    m = above ? m * 0.5 : m;
    e = above ? e + 1.0 : e;

    const double t = (m - 1.0) / (m + 1.0);
    const double t2 = t * t;
    double series = 1.0 / 15.0;
    series = series * t2 + 1.0 / 13.0;
    series = series * t2 + 1.0 / 11.0;
    series = series * t2 + 1.0 / 9.0;
    series = series * t2 + 1.0 / 7.0;
    series = series * t2 + 1.0 / 5.0;
    series = series * t2 + 1.0 / 3.0;
    series = series * t2 + 1.0;
    const double lnM = 2.0 * t * series;
    return static_cast<float> (e * 0.30102999566398120 + lnM * 0.43429448190325182);
}

// 10^y for a finite y within about +-300, without the C library (see log10Of):
//   u = y * log2(10) = k + f with k the nearest integer, |f| <= 1/2
//   2^f = exp(f ln 2) by its Taylor series to the 12th power (truncation below 1e-14)
//   10^y = 2^f * 2^k, rounded once to float.
// Within one float of the exact value. Against glibc 2.36's powf (10, y) over every float y in
// [-5, 1]: within 1 ulp (1.2e-7 relative), equal for all but 6 in 100,000 values.
inline float tenToThe (float y) noexcept
{
    const double u = static_cast<double> (y) * 3.3219280948873623;

    // Nearest integer, ties to even, by adding and taking away 1.5 * 2^52; the sum's low bits
    // hold k as a two's-complement integer.
    const double shifted = u + 6755399441055744.0;
    const double k = shifted - 6755399441055744.0;
    std::uint64_t shiftedBits;
    std::memcpy (&shiftedBits, &shifted, sizeof (shiftedBits));

    const double v = (u - k) * 0.69314718055994531;
    double p = 1.0 / 479001600.0;   // 1/12!
    p = p * v + 1.0 / 39916800.0;
    p = p * v + 1.0 / 3628800.0;
    p = p * v + 1.0 / 362880.0;
    p = p * v + 1.0 / 40320.0;
    p = p * v + 1.0 / 5040.0;
    p = p * v + 1.0 / 720.0;
    p = p * v + 1.0 / 120.0;
    p = p * v + 1.0 / 24.0;
    p = p * v + 1.0 / 6.0;
    p = p * v + 0.5;
    p = p * v + 1.0;
    p = p * v + 1.0;

    // 2^k: k + 1023 in the exponent field (the shifted sum's high bits fall off the top).
    const std::uint64_t scaleBits = (shiftedBits + 1023u) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof (scale));
    return static_cast<float> (p * scale);
}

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

// +0 or -0, with the sign of x.
inline float zeroWithSignOf (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    bits &= 0x80000000u;
    float zero;
    std::memcpy (&zero, &bits, sizeof (zero));
    return zero;
}

// Smallest c >= n that is below 4 or has no divisor d with 2 <= d <= sqrt(c).
int nextPrimeAtLeast (int n) noexcept;

// Smallest prime strictly greater than n (2 for any n < 2).
int nextPrimeAbove (int n) noexcept;

} // namespace halvane::dsp
