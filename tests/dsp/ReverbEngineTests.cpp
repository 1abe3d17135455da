/*
 * Plays noise, tones and constants through a complete processor and judges the result by output
 * samples, the engine's meters and its reported state. Settings go in by parameter id through the
 * harness, audio is processed in place, and the engine is then read directly. Gains fade in from
 * silence after a rate is first seen, so a test that needs settled output plays a long stretch or
 * looks at its later part. Meters and envelopes carry over from one call to the next, which is why
 * several tests build a new host for each case.
 */
#include "common/HostHarness.h"
#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"

#include <cmath>

namespace
{
// Root mean square over [begin, end), summed in double so that long stretches keep their small
// terms. An empty range gives 0, because the divisor is at least 1. The caller keeps end within
// the vector.
float rms (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return (float) std::sqrt (sum / (double) std::max<size_t> (1, end - begin));
}

std::vector<float> sine (size_t length, double frequency, double rate, float amplitude = 0.5f)
{
    std::vector<float> x (length);
    // The phase is worked out afresh from i in double, so no rounding error builds up along the
    // tone.
    for (size_t i = 0; i < length; ++i)
        x[i] = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / rate);
    return x;
}
} // namespace

/** A processor on a fresh install ("Default" preset) at 48 kHz. */
class ChainTest : public TempHomeTest
{
protected:
    // The base fixture is constructed before this member and destroyed after it, so the processor
    // lives within the fixture's lifetime.
    HostHarness host { 48000.0 };
    ReverbEngine& engine() { return host.core().getEngine(); }
};

TEST_F (ChainTest, OffPassesInputUntouchedAndFreezesMeters)
{
    auto noise = whiteNoise (24000);
    auto left = noise, right = noise;
    host.process (left, right);
    const float meters[] = { engine().leftMeter.load(), engine().rightMeter.load() };
    // The meters must stand above zero first, or a reset to zero would look the same as a freeze
    // further down.
    ASSERT_GT (meters[0], 0.0f);

    host.set ("effectreverbon", 0.0f);
    auto offLeft = whiteNoise (4800, 0.9f, 2), offRight = whiteNoise (4800, 0.9f, 3);
    // process() overwrites its arguments, so the inputs are copied beforehand.
    const auto inLeft = offLeft, inRight = offRight;
    host.process (offLeft, offRight);

    EXPECT_EQ (offLeft, inLeft);
    EXPECT_EQ (offRight, inRight);
    EXPECT_EQ (engine().leftMeter.load(), meters[0]);
    EXPECT_EQ (engine().rightMeter.load(), meters[1]);
}

TEST_F (ChainTest, DryOnlyFadesInThenEqualsTheInput)
{
    host.set ("effectreverbamount", 0.0f);
    host.set ("effectreverbsignalamount", 1.0f);

    std::vector<float> left (48000, 0.5f), right (48000, -0.25f);
    host.process (left, right);

    // Both gains start from silence after the first rate is seen (time constant ~45 ms) and
    // then give the input back exactly.
    const float k = 1.0f / (2000.0f * 48000.0f / 44100.0f + 1.0f);
    // The first step from 0 covers k of the way: k = 1 / 2177.87, about 0.00046, so the first left
    // sample is about 0.00023. After 101 steps the gain is near 0.045, below the 0.1 allowed next.
    // A second is about 22 time constants, enough for exact equality at the end.
    EXPECT_NEAR (left[0], 0.5f * k, 1e-7f);
    EXPECT_LT (left[100], 0.5f * 0.1f);
    EXPECT_EQ (left.back(), 0.5f);
    EXPECT_EQ (right.back(), -0.25f);

    // A new host rate fades in again.
    host.setRate (44100.0);
    std::vector<float> more (100, 0.5f), moreRight (100, 0.5f);
    host.process (more, moreRight);
    // At 44.1 kHz k is 1 / 2001, so a restarted fade gives about 0.00025. A gain carried over from
    // the old rate would give 0.5.
    EXPECT_LT (more[0], 0.001f);
    EXPECT_EQ (engine().getSampleRate(), 44100.0f);
}

TEST_F (ChainTest, StereoZeroGivesIdenticalWetChannels)
{
    host.set ("stereo", 0.0f);
    host.set ("effectreverbsignalamount", 0.0f);
    host.set ("effectreverbamount", 1.0f);

    auto left = whiteNoise (48000, 0.5f, 4), right = whiteNoise (48000, 0.5f, 5);
    host.process (left, right);

    // The two inputs differ and the dry path is closed, so equal outputs can come only from the
    // wet signal. The level check after it rules out two silent channels.
    EXPECT_EQ (left, right);
    EXPECT_GT (rms (left, 0, left.size()), 0.01f);
}

TEST_F (ChainTest, DuckingActsOnlyWhenEnabledAndKeyed)
{
    struct Case { const char* what; float ducking; float sidechain; bool duck; };
    // The last two rows expect no ducking despite a loud input: the side-chain is selected but
    // carries no signal in this host. The 0.5 row fixes the switch point, since 0.5 itself already
    // counts as side-chain.
    const Case cases[] = {
        { "ducking 0 never ducks",                  0.0f, 0.0f, false },
        { "input-keyed ducking",                    1.0f, 0.0f, true },
        { "side-chain keyed without a side bus",    1.0f, 1.0f, false },
        { "side-chain switch at exactly 0.5",       1.0f, 0.5f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        HostHarness fresh (48000.0);
        fresh.set ("ducking", c.ducking);
        fresh.set ("sidechain", c.sidechain);
        auto left = whiteNoise (48000, 0.9f), right = left;
        fresh.process (left, right);

        auto& meters = fresh.core().getEngine();
        if (c.duck)
            EXPECT_GT (meters.duckingMeter.load(), 0.5f);
        else
            EXPECT_EQ (meters.duckingMeter.load(), 0.0f);

        EXPECT_LE (meters.leftMeter.load(), 1.0f);
    }
}

TEST (SideChain, MonoOrStereoSideBusKeysTheDucker)
{
    for (int sideChannels : { 1, 2 })
    {
        SCOPED_TRACE (sideChannels);
        TempHome temp;
        HostHarness host (48000.0, 256, sideChannels);
        host.set ("ducking", 1.0f);
        host.set ("sidechain", 1.0f);

        std::vector<float> left (24000, 0.0f), right (24000, 0.0f);
        host.process (left, right, whiteNoise (24000, 0.9f, 8), whiteNoise (24000, 0.9f, 9));
        EXPECT_GT (host.core().getEngine().duckingMeter.load(), 0.5f);

        // The main input alone does not key it.
        auto loud = whiteNoise (48000, 0.9f), loudRight = loud;
        // The ducking left by the first run has a second to fall below 0.5. If the loud main input
        // were heard as a key, it would hold the meter up.
        host.process (loud, loudRight, std::vector<float> (48000, 0.0f), std::vector<float> (48000, 0.0f));
        EXPECT_LT (host.core().getEngine().duckingMeter.load(), 0.5f);
    }
}

TEST (SideChain, EitherSideChannelAloneKeysTheDucker)
{
    struct Case { const char* what; bool keyLeft; bool keyRight; };
    const Case cases[] = {
        { "key on the left side-chain channel only",  true,  false },
        { "key on the right side-chain channel only", false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TempHome temp;
        HostHarness host (48000.0, 256, 2);
        host.set ("ducking", 1.0f);
        host.set ("sidechain", 1.0f);

        const auto key = whiteNoise (24000, 0.9f, 8);
        const std::vector<float> silence (24000, 0.0f);
        std::vector<float> left (24000, 0.0f), right (24000, 0.0f);
        // One side channel stays silent, so a ducker that listened to just the other one would
        // fail one of the two cases.
        host.process (left, right, c.keyLeft ? key : silence, c.keyRight ? key : silence);
        EXPECT_GT (host.core().getEngine().duckingMeter.load(), 0.5f);
    }
}

TEST_F (ChainTest, HoldIncrementDoesNotDependOnTheOrderOfChanges)
{
    host.set ("samplerate", 0.5f);
    host.setRate (96000.0);
    std::vector<float> a (64), b (64);
    host.process (a, b);
    const float rateFirst = engine().getHoldIncrement();

    TempHome otherHome;
    HostHarness other (96000.0);
    std::vector<float> c (64), d (64);
    other.process (c, d);
    // No block is processed after this change, so the increment has to follow the parameter at
    // once. At 96 kHz a setting of 0.5 gives 0.25, a new pair every fourth frame.
    other.set ("samplerate", 0.5f);

    EXPECT_FLOAT_EQ (rateFirst, 0.25f);
    EXPECT_EQ (other.core().getEngine().getHoldIncrement(), rateFirst);
}

TEST_F (ChainTest, LowHostRatesNeverReachTheEngine)
{
    std::vector<float> a (64), b (64);
    host.process (a, b);
    // The first block has already given the engine 48 kHz, and that rate must survive the refused
    // one. The test does not pin where the lower limit lies.
    host.setRate (800.0);
    host.process (a, b);
    EXPECT_EQ (engine().getSampleRate(), 48000.0f);
}

TEST_F (ChainTest, ReductionLandsOnTheGridAndHolds)
{
    host.set ("effectreverbsignalamount", 0.0f);
    host.set ("effectreverbamount", 1.0f);
    host.set ("bits", 0.0f);
    auto left = whiteNoise (48000, 0.9f), right = left;
    host.process (left, right);

    int nonZero = 0;
    for (auto v : left)
    {
        // With bits at 0 the levels are multiples of 1/3, so 2/3 becomes 2 here. The tolerance is
        // for thirds, which a float cannot hold exactly. Samples from the fade-in are checked too,
        // so a gain still moving after the rounding would show up between levels.
        const float steps = v * 3.0f;
        EXPECT_NEAR (steps, std::round (steps), 1e-5f) << v;
        nonZero += v != 0.0f;
    }
    // Zero lies on the grid as well, so a silent output would pass the loop above without this
    // count.
    EXPECT_GT (nonZero, 100);

    // A divider of 0 holds the wet output where it is.
    host.set ("bits", 1.0f);
    host.set ("samplerate", 0.0f);
    auto held = whiteNoise (4800, 0.9f, 3), heldRight = held;
    host.process (held, heldRight);
    for (auto v : held)
        EXPECT_EQ (v, held.front());
}

TEST_F (ChainTest, LongestPreDelayHoldsTheReverbBackASecond)
{
    // Wet only, the pre-delay at its longest: a short burst comes out no sooner than a second
    // later (the line is a little longer than a second at 48 kHz).
    host.set ("effectreverbsignalamount", 0.0f);
    host.set ("effectreverbamount", 1.0f);
    host.set ("effectreverbdelay", 1.0f);
    HostHarness::Stereo silence = host.render ({}, 0.5);   // settles every smoothed setting
    static_cast<void> (silence);

    const auto out = host.render (whiteNoise (2400), 1.5);
    // An rms of exactly 0 needs silence through the whole window, which stops 100 frames (about 2
    // ms) short of the second.
    EXPECT_EQ (rms (out.left, 0, 47900), 0.0f);
    EXPECT_GT (rms (out.left, 48000, 52000), 1.0e-3f);
}

TEST_F (ChainTest, HarmonicSendFeedsOnlyTheReverb)
{
    // With the wet path silent, switching the harmonic send on changes nothing at the output.
    const auto tone = sine (48000, 440.0, 48000.0);

    // Each call builds its own host, so both renders start from the same state and can be compared
    // exactly.
    auto renderDry = [&tone] (float harmonicAmount)
    {
        HostHarness fresh (48000.0);
        fresh.set ("effectreverbamount", 0.0f);
        fresh.set ("depth", 1.0f);
        fresh.set ("depthamount", harmonicAmount);
        auto left = tone, right = tone;
        fresh.process (left, right);
        return left;
    };

    const auto without = renderDry (0.0f);
    EXPECT_EQ (renderDry (1.0f), without);
    // A sine of amplitude 0.5 has an rms of about 0.354. The second half is measured because the
    // dry gain is still fading in at the start.
    EXPECT_GT (rms (without, 24000, 48000), 0.3f);   // the dry tone is there
}

TEST (Layouts, OddMainBusesStayInsideTheBuffer)
{
    TempHome temp;
    auto core = std::make_unique<ZelCore>();
    juce::MidiBuffer midi;

    // A host that hands over a single channel despite the refused layout.
    core->setPlayConfigDetails (1, 1, 48000.0, 128);
    juce::AudioBuffer<float> mono (1, 128);
    mono.clear();
    mono.setSample (0, 0, 1.0f);
    core->processBlock (mono, midi);
    EXPECT_TRUE (std::isfinite (mono.getMagnitude (0, 128)));

    // A buffer with fewer channels than the buses claim.
    core->setPlayConfigDetails (2, 2, 48000.0, 128);
    // The layout promises two channels and the buffer holds one, so the processor has to go by the
    // buffer's own channel count.
    juce::AudioBuffer<float> narrow (1, 128);
    narrow.clear();
    core->processBlock (narrow, midi);
    EXPECT_EQ (narrow.getMagnitude (0, 128), 0.0f);

    // No channels at all: untouched.
    juce::AudioBuffer<float> none (0, 128);
    // Nothing is asserted after this call; it just has to return.
    core->processBlock (none, midi);
}
