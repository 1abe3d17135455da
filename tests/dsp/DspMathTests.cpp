#include "dsp/DspMath.h"

#include <gtest/gtest.h>

#include <cmath>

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
