#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using halvane::dsp::fastPow2;
using halvane::dsp::nextPrimeAbove;
using halvane::dsp::nextPrimeAtLeast;

namespace
{
bool isPrime (int n)
{
    if (n < 2)
        return false;
    for (int d = 2; d * d <= n; ++d)
        if (n % d == 0)
            return false;
    return true;
}
} // namespace

TEST (PrimeLengths, MatchTrialDivisionOverAWideRange)
{
    for (int n = 2; n <= 20000; ++n)
    {
        int atLeast = n;
        while (! isPrime (atLeast))
            ++atLeast;
        int above = n + 1;
        while (! isPrime (above))
            ++above;

        ASSERT_EQ (nextPrimeAtLeast (n), atLeast) << "n = " << n;
        ASSERT_EQ (nextPrimeAbove (n), above) << "n = " << n;
    }
}

TEST (PrimeLengths, SquaresOfPrimesAreRejected)
{
    // Candidates that are squares of primes only fail on the last divisor tested.
    EXPECT_EQ (nextPrimeAbove (168), 173);   // skips 169 = 13^2
    EXPECT_EQ (nextPrimeAbove (960), 967);   // skips 961 = 31^2
    EXPECT_EQ (nextPrimeAtLeast (961), 967);
    EXPECT_EQ (nextPrimeAtLeast (25), 29);
    EXPECT_EQ (nextPrimeAbove (1), 2);
    EXPECT_EQ (nextPrimeAbove (2), 3);
}

TEST (FastPow2, ApproximatesPowersOfTwo)
{
    for (float p = -30.0f; p <= 30.0f; p += 0.173f)
    {
        const double exact = std::exp2 (static_cast<double> (p));
        EXPECT_NEAR (fastPow2 (p) / exact, 1.0, 1.0e-4) << "p = " << p;
    }
    for (int p = -20; p <= 24; ++p)
        EXPECT_NEAR (fastPow2 (static_cast<float> (p)) / std::exp2 (p), 1.0, 1.0e-4) << "p = " << p;
}

TEST (FastPow2, ClampsVeryNegativeExponents)
{
    EXPECT_EQ (fastPow2 (-500.0f), fastPow2 (-126.0f));
    EXPECT_NEAR (fastPow2 (-126.0f) / std::exp2 (-126.0), 1.0, 1.0e-3);
    EXPECT_GT (fastPow2 (-126.0f), 0.0f);
}

namespace
{
// Distance in floats between two finite floats of the same sign.
long ulpsBetween (float a, float b)
{
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof (ia));
    std::memcpy (&ib, &b, sizeof (ib));
    return std::labs (static_cast<long> (ia) - static_cast<long> (ib));
}
} // namespace

// The ducker's library-free log10 and 10^x: against the exact values (double, rounded once to
// float) never more than one float apart, and equal almost everywhere; exact where the exact value
// is a float.
TEST (LibraryFreeMath, Log10AndTenToTheAreFaithfullyRounded)
{
    struct Case { const char* name; float from, to; bool log; };
    const Case cases[] = { { "log10 of 1e-40 .. 1e6 (float denormals included)", 1.0e-40f, 1.0e6f, true },
                           { "10^y for y in -6 .. 2", -6.0f, 2.0f, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const int samples = 200000;
        int differ = 0;
        for (int i = 0; i <= samples; ++i)
        {
            const double t = static_cast<double> (i) / samples;
            const float x = c.log ? static_cast<float> (std::exp (std::log (static_cast<double> (c.from)) * (1.0 - t)
                                                                  + std::log (static_cast<double> (c.to)) * t))
                                  : static_cast<float> (c.from + (c.to - c.from) * t);
            const float ours = c.log ? halvane::dsp::log10Of (x) : halvane::dsp::tenToThe (x);
            const float exact = c.log ? static_cast<float> (std::log10 (static_cast<double> (x)))
                                      : static_cast<float> (std::pow (10.0, static_cast<double> (x)));
            ASSERT_LE (ulpsBetween (ours, exact), 1) << "at " << x << ": " << ours << " against " << exact;
            differ += ours != exact ? 1 : 0;
        }
        EXPECT_LT (differ, samples / 10000);
    }

    EXPECT_EQ (halvane::dsp::log10Of (1.0f), 0.0f);
    EXPECT_EQ (halvane::dsp::log10Of (10.0f), 1.0f);
    EXPECT_EQ (halvane::dsp::log10Of (1000.0f), 3.0f);
    EXPECT_EQ (halvane::dsp::tenToThe (0.0f), 1.0f);
    EXPECT_EQ (halvane::dsp::tenToThe (1.0f), 10.0f);
    EXPECT_EQ (halvane::dsp::tenToThe (-2.0f), 0.01f);
    EXPECT_EQ (halvane::dsp::tenToThe (3.0f), 1000.0f);
}

// The silence checks look at bits in chunks: a single stray value anywhere, at every length
// around the chunks' edges, must be seen; zeros of either sign pass onlyZeros, only +0 passes
// onlyPositiveZeros, and a denormal is never silence.
TEST (SilenceChecks, SeeOneStrayValueAnywhere)
{
    using halvane::dsp::onlyPositiveZeros;
    using halvane::dsp::onlyZeros;
    const float strays[] = { 1.0f, -1.0e-45f, 1.0e-40f, -3.0f };
    for (int n = 0; n <= 70; ++n)
    {
        std::vector<float> f (static_cast<size_t> (n) + 1, 1.0f);   // one past the end holds sound
        std::vector<double> d (static_cast<size_t> (n) + 1, 1.0);
        std::fill_n (f.begin(), n, 0.0f);
        std::fill_n (d.begin(), n, 0.0);
        EXPECT_TRUE (onlyZeros (f.data(), n) && onlyPositiveZeros (f.data(), n) && onlyZeros (d.data(), n)) << n;

        for (int i = 0; i < n; ++i)
        {
            f[static_cast<size_t> (i)] = -0.0f;
            d[static_cast<size_t> (i)] = -0.0;
            EXPECT_TRUE (onlyZeros (f.data(), n) && onlyZeros (d.data(), n)) << n << " " << i;
            EXPECT_FALSE (onlyPositiveZeros (f.data(), n)) << n << " " << i;
            for (const float stray : strays)
            {
                f[static_cast<size_t> (i)] = stray;
                d[static_cast<size_t> (i)] = stray == 1.0e-40f ? 4.9e-324 : static_cast<double> (stray);
                EXPECT_FALSE (onlyZeros (f.data(), n) || onlyPositiveZeros (f.data(), n) || onlyZeros (d.data(), n))
                    << n << " " << i << " " << stray;
            }
            f[static_cast<size_t> (i)] = 0.0f;
            d[static_cast<size_t> (i)] = 0.0;
        }
    }
}
