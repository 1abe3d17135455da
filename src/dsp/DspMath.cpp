/*
 * Approximates 2^p through the float's bit layout and finds primes by trial division upward from
 * n; no function here keeps state.
 */
#include "dsp/DspMath.h"

#include <cstring>

namespace halvane::dsp
{

float fastPow2 (float p) noexcept
{
    const float offset = p < 0.0f ? 1.0f : 0.0f;
    const float c = p < -126.0f ? -126.0f : p;
    // The cast truncates toward zero, so a negative c leaves a fraction of 0 or below, which the
    // offset lifts: -1.25 gives -0.25 + 1 = 0.75.
    const float z = c - static_cast<float> (static_cast<int> (c)) + offset;
    const float scaled = 8388608.0f * (c + 121.274055f + 27.728024f / (4.8425255f - z) - 1.4901291f * z);

    // Truncate through 64 bits: for large p the value can exceed the int32 range.
    const auto bits = static_cast<std::uint32_t> (static_cast<std::int64_t> (scaled));
    float result;
    std::memcpy (&result, &bits, sizeof (result));
    return result;
}

int nextPrimeAtLeast (int n) noexcept
{
    for (int c = n;; ++c)
    {
        if (c < 4)
            return c;

        bool hasDivisor = false;
        // The product is 64-bit because d * d could overflow an int when c is near its maximum.
        for (int d = 2; static_cast<long long> (d) * d <= c; ++d)
        {
            if (c % d == 0)
            {
                hasDivisor = true;
                break;
            }
        }

        if (! hasDivisor)
            return c;
    }
}

int nextPrimeAbove (int n) noexcept
{
    if (n < 2)
        return 2;
    if (n < 3)
        return 3;

    for (int c = n + 1;; ++c)
    {
        if (c % 2 == 0 || c % 3 == 0)
            continue;
        // The first composite without a factor 2 or 3 is 25 = 5 * 5.
        if (c <= 24)
            return c;

        bool prime = true;
        // Primes above 3 have the form 6k - 1 or 6k + 1, so only those divisors are tried.
        for (long long k = 1; (6 * k - 1) * (6 * k - 1) <= c; ++k)
        {
            if (c % (6 * k - 1) == 0 || c % (6 * k + 1) == 0)
            {
                prime = false;
                break;
            }
        }

        if (prime)
            return c;
    }
}

} // namespace halvane::dsp
