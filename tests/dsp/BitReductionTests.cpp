#include "dsp/ZelBitReduction.h"

#include "SimdPaths.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace testsignals;

TEST (ZelBitReduction, StepsPerBitDepth)
{
    // Up to 14 bits the approximation lands on 2^n - 1; above it falls slightly short.
    for (int n = 2; n <= 14; ++n)
        EXPECT_EQ (ZelBitReduction::stepsForDepth (n), (1 << n) - 1) << "depth " << n;

    const int above14[][2] = { { 15, 32766 },     { 16, 65534 },     { 17, 131069 },    { 18, 262139 },  { 19, 524275 },
                               { 20, 1048551 },   { 21, 2097103 },   { 22, 4194175 },   { 23, 8388351 }, { 24, 16776703 } };
    for (const auto& row : above14)
        EXPECT_EQ (ZelBitReduction::stepsForDepth (row[0]), row[1]) << "depth " << row[0];
}

TEST (ZelBitReduction, BitsMapToDepthsTwoToTwentyFour)
{
    EXPECT_EQ (ZelBitReduction::depthForBits (0.0f), 2);
    EXPECT_EQ (ZelBitReduction::depthForBits (0.5f), 13);
    EXPECT_EQ (ZelBitReduction::depthForBits (1.0f), 24);
    for (int n = 2; n <= 24; ++n)
        EXPECT_EQ (ZelBitReduction::depthForBits (static_cast<float> (n - 2) / 22.0f), n);
}

TEST (ZelBitReduction, OutputLandsOnTheQuantisationGrid)
{
    for (int depth : { 2, 3, 5, 8, 12, 14, 16, 20, 24 })
    {
        const float bits = static_cast<float> (depth - 2) / 22.0f;
        const double steps = ZelBitReduction::stepsForDepth (depth);
        ZelBitReduction reducer;
        Noise noise;
        for (int n = 0; n < 5000; ++n)
        {
            const float wl = noise.next(), wr = 0.8f * noise.next();
            const auto out = reducer.process (wl, wr, bits, 1.0f);
            // Dither adds at most half a step before rounding to the nearest step.
            ASSERT_LE (std::fabs (out.left - wl), 1.0 / steps + 1.0e-6) << "depth " << depth;
            ASSERT_LE (std::fabs (out.right - wr), 1.0 / steps + 1.0e-6) << "depth " << depth;
            if (depth <= 14)
            {
                ASSERT_NEAR (out.left * steps, std::round (out.left * steps), 1.0e-3) << "depth " << depth;
                ASSERT_NEAR (out.right * steps, std::round (out.right * steps), 1.0e-3) << "depth " << depth;
            }
        }
    }
}

TEST (ZelBitReduction, DitherIsUnbiasedHighLeaningAndSharedByBothChannels)
{
    // Two bits (3 steps) and an input exactly between the steps 0 and 1/3: without dither the
    // output would always round to 0.
    ZelBitReduction reducer;
    const float input = 1.0f / 6.0f;
    std::vector<double> outs;
    for (int n = 0; n < 40000; ++n)
    {
        const auto out = reducer.process (input, input, 0.0f, 1.0f);
        ASSERT_EQ (out.left, out.right);
        ASSERT_TRUE (out.left == 0.0f || std::fabs (out.left - 1.0f / 3.0f) < 1.0e-7f) << out.left;
        outs.push_back (out.left);
    }

    double mean = 0.0;
    for (double v : outs)
        mean += v;
    mean /= static_cast<double> (outs.size());
    EXPECT_NEAR (mean, 1.0 / 6.0, 0.01);

    double lag0 = 0.0, lag1 = 0.0;
    for (std::size_t n = 1; n < outs.size(); ++n)
    {
        lag0 += (outs[n] - mean) * (outs[n] - mean);
        lag1 += (outs[n] - mean) * (outs[n - 1] - mean);
    }
    EXPECT_LT (lag1 / lag0, -0.2); // successive dither values are anti-correlated
}

TEST (ZelBitReduction, HoldIncrementSetsHowOftenANewPairIsTaken)
{
    for (int every : { 1, 2, 4 })
    {
        ZelBitReduction reducer;
        const float increment = 1.0f / static_cast<float> (every);
        float held = 0.0f;
        for (int n = 0; n < 400; ++n)
        {
            const float wet = 0.001f * static_cast<float> (n) - 0.2f;
            const auto out = reducer.process (wet, -wet, 1.0f, increment);
            if ((n + 1) % every == 0)
                held = wet;
            ASSERT_NEAR (out.left, held, 1.0e-6f) << "every " << every << " frame " << n;
            ASSERT_NEAR (out.right, -held, 1.0e-6f) << "every " << every << " frame " << n;
        }
    }
}

TEST (ZelBitReduction, ZeroIncrementHoldsTheOutput)
{
    ZelBitReduction fresh;
    for (int n = 0; n < 100; ++n)
    {
        const auto out = fresh.process (0.5f, -0.5f, 1.0f, 0.0f);
        ASSERT_EQ (out.left, 0.0f);
        ASSERT_EQ (out.right, 0.0f);
    }

    ZelBitReduction reducer;
    StereoFrame last;
    for (int n = 0; n < 10; ++n)
        last = reducer.process (0.1f * static_cast<float> (n), 0.3f, 0.5f, 1.0f);
    ASSERT_NE (last.left, 0.0f);
    Noise noise;
    for (int n = 0; n < 10000; ++n)
    {
        const auto out = reducer.process (noise.next(), noise.next(), 0.5f, 0.0f);
        ASSERT_EQ (out.left, last.left);
        ASSERT_EQ (out.right, last.right);
    }
}

// The run form (recurrences first, quantisation in vector lanes) against the frame form, bit for
// bit: every depth from the coarsest to the finest (where |wet| * L passes 2^23 and the rounding
// leaves the value alone), holds of one, two and more frames, an increment of 1 after a counter
// left anywhere by another, a silent wet pair (null), and runs of irregular lengths, some longer
// than the form's 64-frame stretch. The increment changes half way.
TEST (ZelBitReduction, RunFormEqualsTheFrameFormBitForBit)
{
    struct Case { float bits; float increment[2]; bool silent; };
    const Case cases[] = { { 0.0f, { 1.0f, 1.0f }, false }, { 0.5f, { 1.0f, 0.5f }, false }, { 1.0f, { 1.0f, 1.0f }, false },
                           { 0.3f, { 0.5f, 1.0f }, false }, { 0.8f, { 0.37f, 1.0f }, false }, { 0.0f, { 1.0f, 1.0f }, true },
                           { 0.2f, { 0.5f, 0.999f }, true }, { 1.0f, { 0.0f, 0.0f }, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "bits " << c.bits << ", increments " << c.increment[0] << ", " << c.increment[1]
                                         << (c.silent ? ", silent" : ""));
        Noise noise;
        const int frames = 3000, half = frames / 2;
        std::vector<float> wetLeft (frames), wetRight (frames);
        for (int f = 0; f < frames; ++f)
        {
            wetLeft[(size_t) f] = c.silent ? 0.0f : 0.9f * noise.next();
            wetRight[(size_t) f] = c.silent ? 0.0f : 0.002f * noise.next();
        }

        ZelBitReduction frameForm, runForm;
        std::vector<float> expectedLeft (frames), expectedRight (frames), left (frames), right (frames);
        for (int f = 0; f < frames; ++f)
        {
            const auto held = frameForm.process (wetLeft[(size_t) f], wetRight[(size_t) f], c.bits, c.increment[f < half ? 0 : 1]);
            expectedLeft[(size_t) f] = held.left;
            expectedRight[(size_t) f] = held.right;
        }
        for (int begin = 0, k = 0; begin < frames; ++k)
        {
            const int limit = begin < half ? half : frames;
            const int n = std::min ((k * 53) % 150 + 1, limit - begin);
            runForm.process (c.silent ? nullptr : wetLeft.data() + begin, c.silent ? nullptr : wetRight.data() + begin,
                             left.data() + begin, right.data() + begin, n, c.bits, c.increment[begin < half ? 0 : 1]);
            begin += n;
        }

        EXPECT_EQ (std::memcmp (expectedLeft.data(), left.data(), frames * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (expectedRight.data(), right.data(), frames * sizeof (float)), 0);
    }
}

// Silence passed over (a quiet bus) against the frame form fed +0: where passSilence takes a
// stretch, every held pair of it was a zero and the state moved on exactly (the sound after it is
// the same bit for bit); where a held pair from before is not a zero it must refuse and change
// nothing.
TEST (ZelBitReduction, PassingSilenceMovesOnAsTheFrameFormDoes)
{
    struct Case { float bits; float increment; bool firstRefused; };
    const Case cases[] = { { 1.0f, 1.0f, false }, { 0.0f, 1.0f, false }, { 0.3f, 0.5f, true }, { 0.6f, 0.25f, true },
                           { 0.8f, 0.37f, true },
                           { 1.0f, 0.0f, false } };   // frozen from the start: the held pair is the first one, a zero

    for (const auto path : supportedSimdPaths())
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", bits " << c.bits << ", increment " << c.increment);
        Noise noise;
        const int loud = 101, quiet = 3000, after = 300;
        ZelBitReduction reference, passing;
        for (int f = 0; f < loud; ++f)
        {
            const float l = 0.9f * noise.next(), r = 0.5f * noise.next();
            const auto expected = reference.process (l, r, c.bits, c.increment);
            const auto held = passing.process (l, r, c.bits, c.increment);
            ASSERT_EQ (std::memcmp (&expected, &held, sizeof (held)), 0);
        }

        int passed = 0, refused = 0;
        for (int begin = 0, k = 0; begin < quiet; ++k)
        {
            const int n = std::min ((k * 29) % 300 + 1, quiet - begin);   // beyond a stretch too: passed piece by piece
            std::vector<StereoFrame> expected;
            for (int f = 0; f < n; ++f)
                expected.push_back (reference.process (0.0f, 0.0f, c.bits, c.increment));

            if (passing.passSilence (n, c.bits, c.increment, path))
            {
                ++passed;
                for (const auto& pair : expected)
                    ASSERT_TRUE (pair.left == 0.0f && pair.right == 0.0f) << "a held pair that is not a zero was passed over";
            }
            else
            {
                if (k == 0)
                    EXPECT_TRUE (c.firstRefused);
                ++refused;
                for (int f = 0; f < n; ++f)
                {
                    const auto held = passing.process (0.0f, 0.0f, c.bits, c.increment);
                    ASSERT_EQ (std::memcmp (&expected[(size_t) f], &held, sizeof (held)), 0) << "refusing changed the state";
                }
            }
            begin += n;
        }
        EXPECT_EQ (refused > 0, c.firstRefused);
        EXPECT_GT (passed, 0);

        for (int f = 0; f < after; ++f)
        {
            const float l = 0.9f * noise.next(), r = 0.5f * noise.next();
            const auto expected = reference.process (l, r, c.bits, c.increment);
            const auto held = passing.process (l, r, c.bits, c.increment);
            ASSERT_EQ (std::memcmp (&expected, &held, sizeof (held)), 0) << "frame " << f << " after the silence";
        }
    }
}

// The run forms work the dither out ahead through a chain scaled by powers of two, which turns a
// noise value of exactly zero (the new white value equal to the noise before it, about once in
// 2^24 frames) into -0 where the frame step gives +0. On a wet pair of -0 (and an input of -0
// with unit dry gain, for the whole chain's form) that sign reaches the output; the forms must
// take the frame steps there. The state is set up so that the first frame meets it.
TEST (ZelBitReduction, ANoiseValueOfExactlyZeroKeepsItsSignInTheRunForms)
{
    using namespace halvane::dsp;
    const std::uint32_t seed = 123457u;
    const float firstWhite = unitFromSeed (nextSeed16807 (seed)) - 0.5f;
    const ReducerLanes state { seed, firstWhite, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f };
    const int frames = 21;
    const float bits = 0.6f;

    ZelBitReduction frameForm;
    frameForm.keepLanes (state);
    std::vector<float> expected (frames);
    for (auto& held : expected)
        held = frameForm.process (-0.0f, -0.0f, bits, 1.0f).left;
    ASSERT_EQ (expected[0], 0.0f);
    ASSERT_FALSE (std::signbit (expected[0]));

    const auto sameBits = [&] (const std::vector<float>& actual) { return std::memcmp (expected.data(), actual.data(), frames * sizeof (float)) == 0; };

    {
        SCOPED_TRACE ("the reducer's run form");
        ZelBitReduction runForm;
        runForm.keepLanes (state);
        const std::vector<float> wet (frames, -0.0f);
        std::vector<float> left (frames), right (frames);
        runForm.process (wet.data(), wet.data(), left.data(), right.data(), frames, bits, 1.0f);
        EXPECT_TRUE (sameBits (left));
    }

#if HALVANE_HAS_AVX2_PATH
    if (isSupported (SimdPath::avx2))
    {
        SCOPED_TRACE ("the AVX2 end of the chain");
        ZelBitReduction reducer;
        reducer.keepLanes (state);
        std::vector<float> left (frames, -0.0f), right (frames, -0.0f), sums (4 * frames, -0.0f), gains (frames, 1.0f);
        ChainEnd chain { left.data(), right.data(), sums.data(), gains.data(), gains.data(), nullptr, 0.5f, 1.0f,
                         reducer.takeLanes (bits, 1.0f), { 0.0f, 0.0f, 0.0f }, 0.5f };
        avx2::finishChain (chain, frames);
        EXPECT_TRUE (sameBits (left));
    }
#endif
}
