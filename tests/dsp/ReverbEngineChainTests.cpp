// The engine on its own, driven with plain settings: no framework, no processor.

#include "dsp/RandomTriangleLfo.h"
#include "dsp/ReverbEngine.h"

#include "AllocationCounter.h"
#include "SimdPaths.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

using namespace testsignals;
using P = ReverbEngine::Parameter;

namespace
{
struct Setting { P which; float value; };

// The plug-in's default settings.
const Setting defaults[] = {
    { P::on, 1.0f },            { P::wet, 0.2f },          { P::dry, 1.0f },         { P::preDelay, 0.0f },
    { P::size, 0.85f },         { P::highCut, 0.8f },      { P::lowCut, 0.0f },      { P::peakFrequency, 0.0f },
    { P::peakGain, 0.5f },      { P::modulationRate, 0.5f }, { P::modulationDepth, 0.2f }, { P::diffuse, 0.9f },
    { P::harmonicTune, 0.0f },  { P::harmonicAmount, 0.0f }, { P::stereoWidth, 1.0f }, { P::ducking, 0.0f },
    { P::sideChain, 0.0f },     { P::damp, 0.0f },         { P::bits, 1.0f },        { P::sampleRateDivider, 1.0f },
};

std::unique_ptr<ReverbEngine> makeEngine (float sampleRate, std::initializer_list<Setting> changes = {})
{
    auto engine = std::make_unique<ReverbEngine>();
    for (const auto& s : defaults)
        engine->setParameter (s.which, s.value);
    for (const auto& s : changes)
        engine->setParameter (s.which, s.value);
    engine->setSampleRate (sampleRate);
    return engine;
}

struct Block
{
    std::vector<float> left, right;
};

Block noiseBlock (std::size_t length, Noise& noise, float amplitude = 0.5f)
{
    Block b { std::vector<float> (length), std::vector<float> (length) };
    for (std::size_t i = 0; i < length; ++i)
    {
        b.left[i] = amplitude * noise.next();
        b.right[i] = amplitude * noise.next();
    }
    return b;
}

void run (ReverbEngine& engine, Block& b, const Block* side = nullptr, int blockSize = 512)
{
    for (std::size_t start = 0; start < b.left.size(); start += (std::size_t) blockSize)
    {
        const int n = (int) std::min<std::size_t> ((std::size_t) blockSize, b.left.size() - start);
        engine.process (b.left.data() + start, b.right.data() + start,
                        side != nullptr ? side->left.data() + start : nullptr,
                        side != nullptr ? side->right.data() + start : nullptr, n);
    }
}

float peakOf (const Block& b, std::size_t begin = 0)
{
    float peak = 0.0f;
    for (std::size_t i = begin; i < b.left.size(); ++i)
        peak = std::max ({ peak, std::abs (b.left[i]), std::abs (b.right[i]) });
    return peak;
}

bool allFinite (const Block& b)
{
    return std::all_of (b.left.begin(), b.left.end(), [] (float x) { return std::isfinite (x); })
        && std::all_of (b.right.begin(), b.right.end(), [] (float x) { return std::isfinite (x); });
}

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
constexpr float inf = std::numeric_limits<float>::infinity();
} // namespace

TEST (GainSmoother, ReachesItsTargetExactlyWithoutOvershoot)
{
    struct Case { float rate; float from; float target; };
    const Case cases[] = {
        { 44100.0f, 0.0f, 1.0f },     { 48000.0f, 0.0f, 1.0f },  { 768000.0f, 0.0f, 1.0f },
        { 48000.0f, 0.0f, 0.0432139f }, { 96000.0f, 1.0f, 0.0f }, { 768000.0f, 0.3f, 0.05f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "rate " << c.rate << " " << c.from << " -> " << c.target);
        GainSmoother smoother;
        smoother.setSampleRate (c.rate);
        smoother.value = c.from;

        float previous = c.from;
        const int limit = (int) (c.rate * 3.0f);
        int n = 0;
        for (; n < limit && smoother.value != c.target; ++n)
        {
            const float v = smoother.step (c.target);
            ASSERT_LE (std::abs (c.target - v), std::abs (c.target - previous)) << "frame " << n;
            ASSERT_GE ((v - c.from) * (c.target - c.from), 0.0f) << "frame " << n;
            previous = v;
        }
        EXPECT_EQ (smoother.value, c.target);
        EXPECT_LT (n, limit);
        EXPECT_EQ (smoother.step (c.target), c.target);   // and stays there
    }
}

TEST (ReverbEngineChain, DryOnlyGivesTheInputBackExactly)
{
    for (float rate : { 48000.0f, 768000.0f })
    {
        SCOPED_TRACE (rate);
        auto engine = makeEngine (rate, { { P::wet, 0.0f }, { P::dry, 1.0f } });
        Noise noise;
        Block fade = noiseBlock ((std::size_t) rate, noise);
        run (*engine, fade);

        Block b = noiseBlock (4096, noise);
        const Block input = b;
        run (*engine, b);
        EXPECT_EQ (b.left, input.left);
        EXPECT_EQ (b.right, input.right);
    }
}

TEST (ReverbEngineChain, NonFiniteInputIsSilenceAndTheChainRecovers)
{
    // Every stage that keeps state is running: shifters, network, ducker on the side-chain.
    auto engine = makeEngine (48000.0f, { { P::wet, 1.0f }, { P::harmonicTune, 0.2f }, { P::harmonicAmount, 0.5f },
                                          { P::ducking, 0.3f }, { P::sideChain, 1.0f }, { P::bits, 0.8f } });
    Noise noise;
    Block warm = noiseBlock (24000, noise);
    Block warmSide = noiseBlock (24000, noise, 0.1f);
    run (*engine, warm, &warmSide);

    Block b = noiseBlock (48000, noise);
    Block side = noiseBlock (48000, noise, 0.1f);
    const float bad[] = { notANumber, inf, -inf };
    for (int k = 0; k < 3; ++k)
    {
        b.left[(std::size_t) (100 + k)] = bad[k];
        b.right[(std::size_t) (300 + k)] = bad[k];
        side.left[(std::size_t) (500 + k)] = bad[k];
        side.right[(std::size_t) (700 + k)] = bad[k];
    }
    run (*engine, b, &side, 64);

    EXPECT_TRUE (allFinite (b));
    EXPECT_TRUE (std::isfinite (engine->duckingMeter.load()));
    EXPECT_TRUE (std::isfinite (engine->leftMeter.load()));

    // The reverb goes on sounding after the bad samples.
    Block tail { std::vector<float> (24000, 0.0f), std::vector<float> (24000, 0.0f) };
    run (*engine, tail);
    EXPECT_TRUE (allFinite (tail));
    EXPECT_GT (peakOf (tail, 12000), 1.0e-3f);

    // With the wet path closed, a bad sample comes out as silence and the rest unchanged.
    auto dryOnly = makeEngine (48000.0f, { { P::wet, 0.0f } });
    Block fade = noiseBlock (48000, noise);
    run (*dryOnly, fade);
    Block d = noiseBlock (64, noise);
    Block expected = d;
    d.left[10] = notANumber;
    d.right[11] = -inf;
    expected.left[10] = 0.0f;
    expected.right[11] = 0.0f;
    run (*dryOnly, d);
    EXPECT_EQ (d.left, expected.left);
    EXPECT_EQ (d.right, expected.right);
}

TEST (ReverbEngineChain, OutOfRangeSettingsAreLimitedAndNonFiniteOnesIgnored)
{
    auto engine = makeEngine (96000.0f, { { P::sampleRateDivider, 0.5f } });
    EXPECT_EQ (engine->getHoldIncrement(), 0.25f);

    engine->setParameter (P::sampleRateDivider, notANumber);
    EXPECT_EQ (engine->getHoldIncrement(), 0.25f);
    engine->setParameter (P::sampleRateDivider, inf);
    EXPECT_EQ (engine->getHoldIncrement(), 0.25f);
    engine->setParameter (P::sampleRateDivider, 9.0f);
    EXPECT_EQ (engine->getHoldIncrement(), 0.5f);
    engine->setParameter (P::sampleRateDivider, -3.0f);
    EXPECT_EQ (engine->getHoldIncrement(), 0.0f);

    // Every setting at every bad value, while the chain runs: the output stays finite and sane.
    const float badValues[] = { notANumber, inf, -inf, -5.0f, 7.0f, 1.0e30f };
    auto running = makeEngine (48000.0f, { { P::wet, 1.0f }, { P::harmonicAmount, 0.5f }, { P::harmonicTune, 0.1f } });
    Noise noise;
    for (int which = 0; which < ReverbEngine::numParameters; ++which)
    {
        for (float bad : badValues)
        {
            SCOPED_TRACE (testing::Message() << "parameter " << which << " value " << bad);
            running->setParameter (static_cast<P> (which), bad);
            Block b = noiseBlock (1024, noise);
            run (*running, b);
            ASSERT_TRUE (allFinite (b));
            ASSERT_LT (peakOf (b), 100.0f);
        }
        for (const auto& d : defaults)
            if (d.which == static_cast<P> (which))
                running->setParameter (d.which, d.value);
    }
}

TEST (ReverbEngineChain, TailAtSizeZeroFallsSilentWithinASecond)
{
    // A whole comb read distance (Size 0 clamps it to 2 frames) must not leave the comb
    // interpolators ringing at half the sample rate.
    for (float depth : { 0.0f, 0.5f, 1.0f })
    {
        SCOPED_TRACE (depth);
        auto engine = makeEngine (48000.0f, { { P::wet, 1.0f }, { P::dry, 0.0f }, { P::modulationDepth, depth } });
        Noise noise;
        Block tail = noiseBlock (48000, noise);
        run (*engine, tail);

        engine->setParameter (P::size, 0.0f);
        Block silence { std::vector<float> (96000, 0.0f), std::vector<float> (96000, 0.0f) };
        run (*engine, silence);
        EXPECT_LT (peakOf (silence, 48000), 1.0e-6f);   // -120 dBFS
    }
}

TEST (ReverbEngineChain, DefaultSettingsStayFiniteAtHighRates)
{
    // At these rates the 10 Hz low cut and peak have poles within 1e-4 of z = 1.
    for (float rate : { 352800.0f, 384000.0f, 768000.0f })
    {
        SCOPED_TRACE (rate);
        for (float wet : { 0.0f, 0.2f, 1.0f })
        {
            auto engine = makeEngine (rate, { { P::wet, wet } });
            Noise noise;
            Block b = noiseBlock ((std::size_t) rate, noise);
            run (*engine, b);
            EXPECT_TRUE (allFinite (b));
            EXPECT_LT (peakOf (b), 8.0f);
        }
    }
}

TEST (ReverbEngineChain, ResetStopsTheTailWithoutAllocating)
{
    // Every stage that keeps a memory in play: pre-delay, harmonic send, ducking, lo-fi.
    auto engine = makeEngine (48000.0f, { { P::wet, 1.0f }, { P::preDelay, 0.3f }, { P::harmonicAmount, 0.7f },
                                          { P::ducking, 0.5f }, { P::bits, 0.6f }, { P::sampleRateDivider, 0.7f } });
    Noise noise;
    Block tail = noiseBlock (24000, noise);
    run (*engine, tail);

    // Without a reset the tail rings on; with one, silence in gives silence out at once.
    auto ringing = makeEngine (48000.0f, { { P::wet, 1.0f }, { P::preDelay, 0.3f }, { P::harmonicAmount, 0.7f },
                                           { P::ducking, 0.5f }, { P::bits, 0.6f }, { P::sampleRateDivider, 0.7f } });
    Noise sameNoise;
    Block sameTail = noiseBlock (24000, sameNoise);
    run (*ringing, sameTail);
    Block stillRinging { std::vector<float> (4800, 0.0f), std::vector<float> (4800, 0.0f) };
    run (*ringing, stillRinging);
    ASSERT_GT (peakOf (stillRinging), 1.0e-3f);

    {
        const testalloc::ScopedAllocationCounter allocations;
        engine->reset();
        EXPECT_EQ (allocations.count(), 0u);
    }

    Block silence { std::vector<float> (4800, 0.0f), std::vector<float> (4800, 0.0f) };
    run (*engine, silence);
    EXPECT_EQ (peakOf (silence), 0.0f);
    EXPECT_EQ (engine->leftMeter.load(), 0.0f);

    // And it plays on normally afterwards.
    Block again = noiseBlock (4800, noise);
    run (*engine, again);
    EXPECT_TRUE (allFinite (again));
    EXPECT_GT (peakOf (again), 1.0e-3f);
}

namespace
{
// Bursts of noise between long silences of +0 and -0 (as hosts send them), a tail short enough
// to die to exact zeros within seconds, a settings change while idle that the last burst hears.
// The block form skips the silent network; the output and the meters must still be those of the
// reference, frame by frame.
// With sideBursts, the ducker is keyed by a side-chain that sounds while the input is silent
// and the network idle, so its envelope moves on through idle stretches.
void expectIdleStretchesGiveTheFrameByFrameOutput (std::initializer_list<Setting> settings, bool sideBursts = false)
{
    const float rate = 48000.0f;
    const int second = (int) rate;
    const int frames = 36 * second;
    const std::pair<int, int> bursts[] = { { second, second / 4 }, { 17 * second, second / 10 }, { 33 * second, second / 10 } };

    Noise noise;
    Block input { std::vector<float> ((std::size_t) frames), std::vector<float> ((std::size_t) frames) };
    for (int n = 0; n < frames; ++n)
        input.left[(std::size_t) n] = input.right[(std::size_t) n] = (n / 700) % 2 == 0 ? 0.0f : -0.0f;
    for (auto [first, length] : bursts)
        for (int n = first; n < first + length; ++n)
        {
            input.left[(std::size_t) n] = 0.5f * noise.next();
            input.right[(std::size_t) n] = 0.5f * noise.next();
        }
    Block side { std::vector<float> ((std::size_t) frames), std::vector<float> ((std::size_t) frames) };
    if (sideBursts)
        for (int n = 12 * second; n < 16 * second; ++n)
        {
            side.left[(std::size_t) n] = (n / 9000) % 2 == 0 ? 0.8f * noise.next() : 0.0f;
            side.right[(std::size_t) n] = 0.3f * noise.next();
        }

    const int changeAt = 30 * second / 512 * 512;   // a block boundary for both block sizes below
    // Every engine restarts the LFO seed source the same way, so all of them sweep alike.
    RandomTriangleLfo::restartSeedSource (4242u);
    auto reference = makeEngine (rate, settings);
    Block expected = input;
    for (int n = 0; n < frames; ++n)
    {
        if (n == changeAt)
            reference->setParameter (P::modulationRate, 0.9f);
        reference->processSample (expected.left[(std::size_t) n], expected.right[(std::size_t) n], side.left[(std::size_t) n],
                                  side.right[(std::size_t) n]);
    }

    for (int blockSize : { 512, 64 })
    {
        SCOPED_TRACE (blockSize);
        RandomTriangleLfo::restartSeedSource (4242u);
        auto engine = makeEngine (rate, settings);
        Block actual = input;
        bool wasIdle = false, idleAtChange = false, duckedWhileIdle = false;
        for (int begin = 0; begin < frames; begin += blockSize)
        {
            if (begin == changeAt)
            {
                idleAtChange = engine->isIdle();
                engine->setParameter (P::modulationRate, 0.9f);
            }
            engine->process (actual.left.data() + begin, actual.right.data() + begin, side.left.data() + begin, side.right.data() + begin,
                             std::min (blockSize, frames - begin));
            wasIdle = wasIdle || (begin > 2 * second && engine->isIdle());
            duckedWhileIdle = duckedWhileIdle || (begin > 2 * second && engine->isIdle() && engine->duckingMeter.load() > 0.1f);
        }
        if (sideBursts)
            EXPECT_TRUE (duckedWhileIdle) << "the side-chain never ducked an idle network";

        EXPECT_TRUE (wasIdle);
        EXPECT_TRUE (idleAtChange);
        EXPECT_EQ (std::memcmp (expected.left.data(), actual.left.data(), (std::size_t) frames * sizeof (float)), 0);
        EXPECT_EQ (std::memcmp (expected.right.data(), actual.right.data(), (std::size_t) frames * sizeof (float)), 0);
        EXPECT_EQ (engine->leftMeter.load(), reference->leftMeter.load());
        EXPECT_EQ (engine->duckingMeter.load(), reference->duckingMeter.load());
    }
}
} // namespace

TEST (ReverbEngineChain, IdleStretchesGiveTheFrameByFrameOutputBitForBit)
{
#if defined(__SSE__) || defined(__x86_64__)
    const unsigned savedMode = _mm_getcsr();
    _mm_setcsr (savedMode | 0x8040u);   // flush-to-zero, as the plug-in's callback runs
#endif
    {
        SCOPED_TRACE ("every stage");
        expectIdleStretchesGiveTheFrameByFrameOutput ({ { P::wet, 0.8f }, { P::size, 0.1f }, { P::lowCut, 0.3f }, { P::harmonicTune, 0.2f },
                                                        { P::harmonicAmount, 0.5f }, { P::ducking, 0.5f }, { P::bits, 0.5f },
                                                        { P::sampleRateDivider, 0.7f }, { P::diffuse, 0.5f }, { P::damp, 0.3f },
                                                        { P::peakFrequency, 0.5f } });
    }
    {
        SCOPED_TRACE ("ducked by the side-chain while idle");
        expectIdleStretchesGiveTheFrameByFrameOutput ({ { P::wet, 0.8f }, { P::size, 0.1f }, { P::lowCut, 0.3f }, { P::ducking, 0.6f },
                                                        { P::sideChain, 1.0f }, { P::bits, 0.5f }, { P::sampleRateDivider, 0.7f },
                                                        { P::diffuse, 0.5f }, { P::damp, 0.3f }, { P::peakFrequency, 0.5f } },
                                                      true);
    }
    // A quiet bus as most are (no shifted send, no ducking): stretches of +0 with the meters at
    // rest pass over the reducer as well, taking a pair every frame or every other.
    for (const float divider : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (testing::Message() << "quiet bus, divider " << divider);
        expectIdleStretchesGiveTheFrameByFrameOutput ({ { P::wet, 0.8f }, { P::size, 0.1f }, { P::lowCut, 0.3f }, { P::bits, 0.2f },
                                                        { P::sampleRateDivider, divider }, { P::diffuse, 0.5f }, { P::damp, 0.3f },
                                                        { P::peakFrequency, 0.5f } });
    }
#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr (savedMode);
#endif
}

// The end of the chain in blocks (wet pairs, reducer, dry/wet sum, meters, eight frames at a time
// on the AVX2 path) against the frame form, on every vector path: the output bit for bit and the
// three meters after every block. Bursts of noise (some above full scale, so the meters reach
// their limit) between gaps in which the meters decay; held pairs over one, two and uneven
// numbers of frames, frozen and every frame; ducking from the input and from the side-chain;
// blocks whose stretches are no multiple of eight frames.
TEST (ReverbEngineChain, EndOfTheChainInBlocksEqualsTheFrameFormWithItsMeters)
{
    struct Case
    {
        const char* name;
        float rate;
        float amplitude;
        bool side;
        std::initializer_list<Setting> settings;
    };
    const Case cases[] = {
        { "defaults", 48000.0f, 0.5f, false, {} },
        { "every stage, keyed by the side-chain", 48000.0f, 0.5f, true,
          { { P::wet, 0.9f }, { P::harmonicTune, 0.2f }, { P::harmonicAmount, 0.5f }, { P::ducking, 0.5f }, { P::sideChain, 1.0f },
            { P::bits, 0.3f }, { P::sampleRateDivider, 0.37f }, { P::diffuse, 0.6f }, { P::stereoWidth, 0.3f } } },
        { "coarse, every second frame, ducked by the input, above full scale", 48000.0f, 2.5f, false,
          { { P::wet, 1.0f }, { P::dry, 0.3f }, { P::ducking, 0.8f }, { P::bits, 0.0f }, { P::sampleRateDivider, 0.5f } } },
        { "frozen held pair", 44100.0f, 0.5f, false, { { P::wet, 0.7f }, { P::bits, 0.7f }, { P::sampleRateDivider, 0.0f } } },
        { "a pair every 1.05 frames", 96000.0f, 1.2f, true,
          { { P::wet, 1.0f }, { P::dry, 0.0f }, { P::bits, 0.45f }, { P::sampleRateDivider, 0.95f }, { P::ducking, 0.2f },
            { P::stereoWidth, 0.0f } } },
    };
    const int schedule[] = { 1, 7, 64, 13, 512, 100, 3, 200 };

    for (const auto& c : cases)
    {
        const int frames = (int) c.rate;
        Noise noise;
        Block input { std::vector<float> ((std::size_t) frames), std::vector<float> ((std::size_t) frames) };
        Block side = input;
        for (int f = 0; f < frames; ++f)
        {
            const bool sounding = (f / 3000) % 3 != 2;   // gaps where the meters fall
            input.left[(std::size_t) f] = sounding ? c.amplitude * noise.next() : 0.0f;
            input.right[(std::size_t) f] = sounding ? c.amplitude * noise.next() : 0.0f;
            side.left[(std::size_t) f] = (f / 2000) % 2 == 0 ? noise.next() : 0.0f;
            side.right[(std::size_t) f] = (f / 2000) % 2 == 0 ? 0.0f : 0.3f * noise.next();
        }

        RandomTriangleLfo::restartSeedSource (777u);
        auto reference = makeEngine (c.rate, c.settings);
        Block expected = input;
        std::vector<float> expectedMeters;
        for (int begin = 0, k = 0; begin < frames; ++k)
        {
            const int n = std::min (schedule[k % 8], frames - begin);
            for (int f = begin; f < begin + n; ++f)
                reference->processSample (expected.left[(std::size_t) f], expected.right[(std::size_t) f],
                                          c.side ? side.left[(std::size_t) f] : 0.0f, c.side ? side.right[(std::size_t) f] : 0.0f);
            expectedMeters.insert (expectedMeters.end(), { reference->leftMeter.load(), reference->rightMeter.load(), reference->duckingMeter.load() });
            begin += n;
        }
        ASSERT_EQ (std::count (expectedMeters.begin(), expectedMeters.end(), 1.0f) > 0, c.amplitude > 1.0f) << c.name;

        for (auto path : supportedSimdPaths())
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << halvane::dsp::nameOf (path));
            const ScopedSimdPath forced (path);
            RandomTriangleLfo::restartSeedSource (777u);
            auto engine = makeEngine (c.rate, c.settings);
            Block actual = input;
            std::vector<float> meters;
            for (int begin = 0, k = 0; begin < frames; ++k)
            {
                const int n = std::min (schedule[k % 8], frames - begin);
                engine->process (actual.left.data() + begin, actual.right.data() + begin, c.side ? side.left.data() + begin : nullptr,
                                 c.side ? side.right.data() + begin : nullptr, n);
                meters.insert (meters.end(), { engine->leftMeter.load(), engine->rightMeter.load(), engine->duckingMeter.load() });
                begin += n;
            }
            EXPECT_EQ (std::memcmp (expected.left.data(), actual.left.data(), (std::size_t) frames * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (expected.right.data(), actual.right.data(), (std::size_t) frames * sizeof (float)), 0);
            ASSERT_EQ (meters.size(), expectedMeters.size());
            EXPECT_EQ (std::memcmp (expectedMeters.data(), meters.data(), meters.size() * sizeof (float)), 0);
        }
    }
}
