#include "dsp/AllpassStage.h"
#include "dsp/DcBlocker.h"
#include "dsp/ModulatedCombLine.h"
#include "dsp/PreDelayLine.h"
#include "dsp/RandomTriangleLfo.h"
#include "dsp/ReverbNetwork.h"

#include "SimdPaths.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

using namespace testsignals;

// ---------------------------------------------------------------------------------------------
// Delay lengths and gains

namespace
{
struct LengthTable
{
    float sampleRate;
    int preDelay;
    std::array<int, 6> combLeft, combRight;
    std::array<int, 8> allpass;
};

const LengthTable lengthTables[] = {
    { 44100.0f, 44101,
      { 3833, 4013, 4229, 4441, 4673, 4903 },
      { 3803, 4049, 4201, 4481, 4637, 4931 },
      { 113, 269, 541, 1279, 1657, 2539, 2999, 3433 } },
    { 48000.0f, 48017,
      { 4177, 4373, 4603, 4831, 5081, 5323 },
      { 4139, 4409, 4567, 4861, 5051, 5381 },
      { 127, 293, 577, 1399, 1801, 2767, 3251, 3727 } },
};
} // namespace

TEST (ReverbNetworkLayout, DelayLengthsFollowThePrimeRules)
{
    for (const auto& t : lengthTables)
    {
        ReverbNetwork network (t.sampleRate);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (network.getPreDelayLength (c), t.preDelay) << "fs " << t.sampleRate;
            for (int j = 0; j < 8; ++j)
                EXPECT_EQ (network.getAllpass (c, j).getLength(), t.allpass[static_cast<std::size_t> (j)]) << "fs " << t.sampleRate << " stage " << j;
        }
        for (int i = 0; i < 6; ++i)
        {
            EXPECT_EQ (network.getComb (0, i).getLength(), t.combLeft[static_cast<std::size_t> (i)]) << "fs " << t.sampleRate << " comb " << i;
            EXPECT_EQ (network.getComb (1, i).getLength(), t.combRight[static_cast<std::size_t> (i)]) << "fs " << t.sampleRate << " comb " << i;
        }
    }
}

TEST (ReverbNetworkLayout, CombAndAllpassGains)
{
    const float combGains[] = { 0.85973f, 0.85316f, 0.84631f, 0.83917f, 0.83173f, 0.82399f };
    const float allpassFactors[] = { 0.987f, 1.01f, 0.997f, 1.0f, 0.99989f, 1.0f, 0.9456f, 1.0f };

    for (float fs : { 44100.0f, 96000.0f })
    {
        ReverbNetwork network (fs);
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < 6; ++i)
                EXPECT_NEAR (network.getComb (c, i).getCombGain(), combGains[i], 1.0e-5f) << "comb " << i;
            for (int j = 0; j < 8; ++j)
                EXPECT_NEAR (network.getAllpass (c, j).getGain(), 0.68f * allpassFactors[j], 1.0e-6f) << "stage " << j;
        }
    }
}

TEST (ReverbNetworkLayout, EveryLineIsPrimeAndLongEnoughAtLowRates)
{
    const auto isPrime = [] (int n) {
        for (int d = 2; d * d <= n; ++d)
            if (n % d == 0)
                return false;
        return n >= 2;
    };
    for (float fs : { 1000.0f, 22050.0f, 88200.0f, 96000.0f, 192000.0f })
    {
        ReverbNetwork network (fs);
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (isPrime (network.getPreDelayLength (c)));
            EXPECT_GE (network.getPreDelayLength (c), static_cast<int> (fs));
            for (int i = 0; i < 6; ++i)
                EXPECT_TRUE (isPrime (network.getComb (c, i).getLength())) << "fs " << fs;
            for (int j = 0; j < 8; ++j)
            {
                EXPECT_TRUE (isPrime (network.getAllpass (c, j).getLength())) << "fs " << fs;
                EXPECT_GE (network.getAllpass (c, j).getLength(), 3);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Building blocks

namespace
{
// Index of the single non-zero output of a delay line fed with an impulse, or -1.
template <typename Step>
int impulseArrival (int frames, Step step, float& value)
{
    int arrival = -1;
    for (int n = 0; n < frames; ++n)
    {
        const float y = step (n == 0 ? 1.0f : 0.0f);
        if (y != 0.0f)
        {
            if (arrival >= 0)
                return -2; // more than one non-zero output
            arrival = n;
            value = y;
        }
    }
    return arrival;
}
} // namespace

TEST (PreDelayLine, DelayRunsFromOneFrameToLengthMinusOne)
{
    const int length = 44101;
    struct Case { float amount; int frames; };
    const Case cases[] = { { 0.0f, 1 }, { 1.0f, 44100 }, { 0.5f, 22050 }, { 0.25f, 11025 } };
    for (const auto& c : cases)
    {
        PreDelayLine line (length);
        float value = 0.0f;
        EXPECT_EQ (impulseArrival (length + 10, [&] (float x) { return line.process (x, c.amount); }, value), c.frames) << "amount " << c.amount;
        EXPECT_FLOAT_EQ (value, 0.7f);
    }
}

// Runs of frames, in place and not, against the frame step, at delays from one frame to the
// whole line: near the longest, a run's reads lie just ahead of its writes.
TEST (PreDelayLine, RunsOfFramesEqualTheFrameStepAtEveryDelay)
{
    const int length = 1009;
    const float longest = 1.0f, nearLongest = 1.0f - 5.0f / static_cast<float> (length - 2);
    const auto input = sine (1234.5, 48000.0, 3 * length);
    for (float amount : { 0.0f, 3.0f / static_cast<float> (length - 2), 0.5f, nearLongest, longest })
        for (int run : { 7, 64, 512 })
            for (bool inPlace : { false, true })
            {
                PreDelayLine frames (length), runs (length);
                std::vector<float> expected (input.size()), actual (input);
                for (std::size_t f = 0; f < input.size(); ++f)
                    expected[f] = frames.process (input[f], amount);

                std::vector<float> out (input.size());
                for (std::size_t f = 0; f < input.size(); f += static_cast<std::size_t> (run))
                {
                    const int n = std::min (run, static_cast<int> (input.size() - f));
                    runs.process (actual.data() + f, inPlace ? actual.data() + f : out.data() + f, n, amount);
                }
                const auto& got = inPlace ? actual : out;
                EXPECT_EQ (std::memcmp (got.data(), expected.data(), got.size() * sizeof (float)), 0)
                    << "amount " << amount << ", runs of " << run << (inPlace ? ", in place" : "");
            }
}

TEST (ModulatedCombLine, NoFeedbackAtMinimumDistanceIsATwoFrameDelay)
{
    ModulatedCombLine comb (101, 0.85f);
    Noise noise;
    std::vector<float> in (500);
    for (auto& x : in)
        x = noise.next();
    for (std::size_t n = 0; n < in.size(); ++n)
    {
        const float y = comb.process (in[n], 0.0f, 0.5f, 0.0f);
        ASSERT_NEAR (y, n >= 2 ? in[n - 2] : 0.0f, 1.0e-5f) << "frame " << n;
    }
}

TEST (ModulatedCombLine, EchoesRecurAtTheReadDistanceScaledByFeedback)
{
    ModulatedCombLine comb (102, 0.85f); // distance (102 - 2) * 0.5 = 50 frames
    const float fb = 0.6f;
    for (int n = 0; n < 260; ++n)
    {
        const float y = comb.process (n == 0 ? 1.0f : 0.0f, 0.5f, 0.0f, fb);
        const float expected = (n > 0 && n % 50 == 0) ? std::pow (fb, static_cast<float> (n / 50 - 1)) : 0.0f;
        ASSERT_NEAR (y, expected, 1.0e-6f) << "frame " << n;
    }
}

TEST (ModulatedCombLine, WholeReadDistanceLeavesNothingRingingAfterTheInputStops)
{
    // A whole read distance (the 2-frame minimum, or an exact position) must not leave the
    // interpolator's memory alternating at half the sample rate once the line runs empty.
    struct Case { int length; float fraction; };
    for (const Case c : { Case { 101, 0.0f }, Case { 102, 0.5f } })
    {
        ModulatedCombLine comb (c.length, 0.85f);
        Noise noise;
        for (int n = 0; n < 500; ++n)
            comb.process (noise.next(), c.fraction, 0.3f, 0.0f);

        float last = 1.0f;
        for (int n = 0; n < c.length + 10; ++n)
            last = comb.process (0.0f, c.fraction, 0.3f, 0.0f);
        EXPECT_EQ (last, 0.0f) << "length " << c.length << " fraction " << c.fraction;
    }
}

TEST (ModulatedCombLine, DampingAndInterpolationKeepUnityGainAtDc)
{
    // A constant input recirculates to x / (1 - fb) whatever the fractional position or the
    // damping, because both the interpolator and the damping filter pass DC unchanged.
    for (float fraction : { 0.3337f, 0.5f, 0.91f })
    {
        for (float damping : { 0.0f, 0.5f, 1.01f })
        {
            ModulatedCombLine comb (211, 0.86f);
            float y = 0.0f;
            for (int n = 0; n < 20000; ++n)
                y = comb.process (1.0f, fraction, damping, 0.5f);
            EXPECT_NEAR (y, 2.0f, 1.0e-4f) << "fraction " << fraction << " damping " << damping;
        }
    }
}

TEST (ModulatedCombLine, DampingSmoothsRecirculatedEchoesOnly)
{
    // The output is the tap before the damping filter: the first echo is a clean spike, later
    // echoes have passed the loop low-pass (g * c = 0.85: peak about 0.15 of the undamped echo).
    ModulatedCombLine comb (102, 0.85f); // 50 frames
    const float fb = 0.9f;
    float firstEcho = 0.0f, secondEchoPeak = 0.0f, secondEchoArea = 0.0f;
    for (int n = 0; n < 150; ++n)
    {
        const float y = comb.process (n == 0 ? 1.0f : 0.0f, 0.5f, 1.0f, fb);
        if (n == 50)
            firstEcho = y;
        if (n >= 100)
        {
            secondEchoPeak = std::max (secondEchoPeak, std::fabs (y));
            secondEchoArea += y;
        }
    }
    EXPECT_FLOAT_EQ (firstEcho, 1.0f);
    EXPECT_LT (secondEchoPeak, 0.2f * fb);
    EXPECT_NEAR (secondEchoArea, fb, 1.0e-3f); // the low-pass keeps the echo's area (unity DC gain)
}

TEST (DcBlocker, TimeConstantIs22Point7MsAtEveryRate)
{
    for (float fs : { 44100.0f, 48000.0f, 88200.0f, 96000.0f })
    {
        DcBlocker blocker (fs);
        const int frames = static_cast<int> (std::lround (fs / 44.1f));
        float y = 0.0f;
        for (int n = 0; n <= frames; ++n)
            y = blocker.process (1.0f);
        EXPECT_NEAR (y, std::exp (-1.0f), 0.01f) << "fs " << fs;

        for (int n = 0; n < static_cast<int> (fs); ++n)
            y = blocker.process (1.0f);
        EXPECT_NEAR (y, 0.0f, 1.0e-6f);

        // High frequencies pass: half the step between successive outputs of an alternating input.
        float previous = 0.0f, current = 0.0f;
        for (int n = 0; n < 2000; ++n)
        {
            previous = current;
            current = blocker.process ((n % 2) ? 1.0f : -1.0f);
        }
        EXPECT_NEAR (std::fabs (current - previous) / 2.0f, 1.0f, 0.01f);
    }
}

TEST (AllpassStage, ImpulseResponseIsAnAllpass)
{
    struct Case { int length; float fraction; float gain; };
    const Case cases[] = { { 113, 0.2f, 0.671f }, { 541, 1.0f, 0.678f }, { 3433, 0.6f, 0.68f }, { 3, 0.2f, 0.5f } };
    for (const auto& c : cases)
    {
        AllpassStage stage (c.length, c.gain);
        int delay = static_cast<int> (static_cast<float> (c.length - 2) * c.fraction);
        if (delay == 0)
            delay = c.length; // reading the slot about to be written gives the full line length

        double energy = 0.0;
        for (int n = 0; n < 200 * c.length; ++n)
        {
            const float y = stage.process (n == 0 ? 1.0f : 0.0f, c.fraction);
            energy += static_cast<double> (y) * y;
            if (n == 0)
                EXPECT_FLOAT_EQ (y, -c.gain);
            else if (n < delay)
                EXPECT_EQ (y, 0.0f);
            else if (n == delay)
                EXPECT_NEAR (y, 1.0f - c.gain * c.gain, 1.0e-6f);
        }
        EXPECT_NEAR (energy, 1.0, 1.0e-4) << "length " << c.length;
    }
}

// ---------------------------------------------------------------------------------------------
// Random triangle LFO

namespace
{
// Lengths (in frames) of the complete sweeps between successive turns.
std::vector<int> sweepLengths (RandomTriangleLfo& lfo, int frames, float& minValue, float& maxValue)
{
    std::vector<int> lengths;
    float previous = lfo.getValue();
    float previousSlope = 0.0f;
    int lastTurn = -1;
    minValue = maxValue = previous;
    for (int n = 0; n < frames; ++n)
    {
        const float v = lfo.step();
        const float slope = v - previous;
        if (previousSlope != 0.0f && (slope > 0.0f) != (previousSlope > 0.0f))
        {
            if (lastTurn >= 0)
                lengths.push_back (n - lastTurn);
            lastTurn = n;
        }
        previous = v;
        previousSlope = slope;
        minValue = std::min (minValue, v);
        maxValue = std::max (maxValue, v);
    }
    return lengths;
}
} // namespace

TEST (RandomTriangleLfo, SweepsLastBetween1Point6And2TravelTimes)
{
    for (float fs : { 44100.0f, 88200.0f })
    {
        RandomTriangleLfo lfo (fs);
        lfo.retune (1000.0f);
        const int p = static_cast<int> (1000.0f * fs / 44100.0f);
        ASSERT_EQ (lfo.getTravelTime(), p);
        EXPECT_EQ (lfo.getValue(), 0.0f);

        float lo = 0.0f, hi = 0.0f;
        const auto lengths = sweepLengths (lfo, 60 * p, lo, hi);
        ASSERT_GE (lengths.size(), 20u);
        for (int length : lengths)
        {
            EXPECT_GE (length, static_cast<int> (1.6 * p) - 2);
            EXPECT_LE (length, 2 * p + 2);
        }
        EXPECT_GT (std::set<int> (lengths.begin(), lengths.end()).size(), lengths.size() / 2) << "slopes are not random";

        const float maxStep = 1.0f / (0.8f * static_cast<float> (p));
        EXPECT_GE (lo, -1.0f - maxStep);
        EXPECT_LE (hi, 1.0f + maxStep);
        EXPECT_LT (lo, -0.99f);
        EXPECT_GT (hi, 0.99f);
    }
}

TEST (RandomTriangleLfo, FirstRiseUsesTheSlopeDrawnAtConstruction)
{
    RandomTriangleLfo lfo (48000.0f); // construction slope for P = int(1000 * 48000 / 44100) = 1088
    lfo.retune (90000.0f);            // the new, much slower travel time only applies from the next turn
    int frames = 0;
    while (lfo.step() < 1.0f)
        ++frames;
    EXPECT_GE (frames, static_cast<int> (0.8 * 1088) - 1);
    EXPECT_LE (frames, 1088 + 1);
}

TEST (RandomTriangleLfo, FastRatesAtLowSampleRatesStayFinite)
{
    // 16 frames at 44.1 kHz is less than one frame at 1 kHz; the travel time must not reach zero.
    RandomTriangleLfo lfo (1000.0f);
    lfo.retune (16.0f);
    EXPECT_GE (lfo.getTravelTime(), 1);
    for (int n = 0; n < 10000; ++n)
    {
        const float v = lfo.step();
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LE (std::fabs (v), 2.5f);
    }
}

TEST (RandomTriangleLfo, SeedSourceGivesDistinctValuesAcrossThreads)
{
    constexpr int threads = 4;
    constexpr int perThread = 20000;
    std::vector<std::vector<std::uint32_t>> drawn (threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
    {
        workers.emplace_back ([&drawn, t] {
            auto& mine = drawn[static_cast<std::size_t> (t)];
            mine.reserve (perThread);
            for (int i = 0; i < perThread; ++i)
                mine.push_back (RandomTriangleLfo::drawSeed());
        });
    }
    for (auto& w : workers)
        w.join();

    std::set<std::uint32_t> all;
    for (const auto& v : drawn)
        all.insert (v.begin(), v.end());
    EXPECT_EQ (all.size(), static_cast<std::size_t> (threads * perThread));
}

// ---------------------------------------------------------------------------------------------
// Whole network

namespace
{
ReverbNetwork::Settings typicalSettings()
{
    ReverbNetwork::Settings s;
    s.preDelay = 0.01f;
    s.lowCut = 0.0001f;
    s.peakFrequency = 0.01f;
    s.peakGain = 0.6f;
    s.highCut = 0.4096f;
    s.modulationRate = 0.5f;
    s.modulationDepth = 0.25f;
    s.size = 0.817f; // size parameter 0.5
    s.damp = 0.3f;
    return s;
}
} // namespace

TEST (ReverbNetwork, ModulatorsRetuneOnlyWhenTheRateChanges)
{
    for (float fs : { 44100.0f, 96000.0f })
    {
        ReverbNetwork network (fs);
        auto s = typicalSettings();

        s.modulationRate = 1.0f;
        network.process (0.0f, 0.0f, s);
        EXPECT_EQ (network.getModulator (0).getTravelTime(), static_cast<int> (900.0f * fs / 44100.0f));

        s.modulationRate = 0.0f;
        network.process (0.0f, 0.0f, s);
        EXPECT_EQ (network.getModulator (0).getTravelTime(), static_cast<int> (80280.0f * fs / 44100.0f));
        for (int i = 0; i < 6; ++i)
        {
            const float base = (0.9f + static_cast<float> (i) * 0.2f / 6.0f) * 89200.0f;
            EXPECT_NEAR (network.getModulator (i).getRateBase(), base, 0.05f) << "modulator " << i;
        }

        // A retune restarts the value at 0; the same rate again must let the value run on.
        const float afterOne = network.getModulator (0).getValue();
        network.process (0.0f, 0.0f, s);
        network.process (0.0f, 0.0f, s);
        EXPECT_NEAR (network.getModulator (0).getValue(), 3.0f * afterOne, 1.0e-6f);
    }
}

TEST (ReverbNetwork, WobblersAreTunedOnceToFastRates)
{
    ReverbNetwork network (44100.0f);
    const float bases[] = { 16.0f, 16.2f, 16.4f, 16.6f, 16.8f, 17.0f };
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_NEAR (network.getWobbler (i).getRateBase(), bases[i], 1.0e-4f);
        EXPECT_EQ (network.getWobbler (i).getTravelTime(), static_cast<int> (bases[i]));
    }
}

TEST (ReverbNetwork, SizeZeroCombSumIsSixCopiesOfTheFilteredInputThreeFramesLate)
{
    // Pre-delay 1 frame (x 0.7), then the three filters, then six combs that each delay by 2
    // frames without feedback.
    const float fs = 48000.0f;
    ReverbNetwork network (fs);
    auto s = typicalSettings();
    s.preDelay = 0.0f;
    s.size = 0.0f;
    s.modulationDepth = 0.0f;
    s.peakGain = 0.8f;

    FilterHighPass lowCut;
    FilterPeak peak;
    FilterLowPass highCut;
    for (FilterBase* f : { static_cast<FilterBase*> (&lowCut), static_cast<FilterBase*> (&peak), static_cast<FilterBase*> (&highCut) })
        f->setSampleRate (fs);
    lowCut.update (s.lowCut * 30000.0f + 10.0f, 0.68f, 1.0f);
    peak.update (s.peakFrequency * 30000.0f + 10.0f, 0.68f, s.peakGain);
    highCut.update (s.highCut * 30000.0f + 10.0f, 0.68f, 1.0f);

    Noise noise;
    std::vector<float> reference;
    float previousInput = 0.0f;
    for (int n = 0; n < 4000; ++n)
    {
        const float x = noise.next();
        const auto out = network.process (x, -x, s);

        // Reference path for the left channel: one frame of pre-delay at 0.7, then the filters.
        reference.push_back (highCut.process (0, peak.process (0, lowCut.process (0, 0.7f * previousInput))));
        previousInput = x;

        const float expected = n >= 2 ? 6.0f * reference[static_cast<std::size_t> (n - 2)] : 0.0f;
        ASSERT_NEAR (out.comb.left, expected, 1.0e-4f) << "frame " << n;
        ASSERT_NEAR (out.comb.right, -expected, 1.0e-4f) << "frame " << n;
    }
}

TEST (ReverbNetwork, StaysFiniteAndDecaysAfterTheInputStops)
{
    for (float fs : { 44100.0f, 48000.0f, 88200.0f, 96000.0f })
    {
        ReverbNetwork network (fs);
        const auto s = typicalSettings();
        Noise noise;
        const int feed = static_cast<int> (fs * 0.5f);
        const int window = static_cast<int> (fs * 0.2f);
        const int total = feed + static_cast<int> (fs * 2.0f);

        double firstWindow = 0.0, lastWindow = 0.0, leftRightDifference = 0.0;
        for (int n = 0; n < total; ++n)
        {
            const float x = n < feed ? 0.5f * noise.next() : 0.0f;
            const auto out = network.process (x, x, s);
            ASSERT_TRUE (std::isfinite (out.comb.left) && std::isfinite (out.comb.right)
                         && std::isfinite (out.diffused.left) && std::isfinite (out.diffused.right))
                << "fs " << fs << " frame " << n;
            const double e = static_cast<double> (out.diffused.left) * out.diffused.left + static_cast<double> (out.diffused.right) * out.diffused.right;
            if (n >= feed && n < feed + window)
                firstWindow += e;
            if (n >= total - window)
                lastWindow += e;
            leftRightDifference += std::fabs (out.comb.left - out.comb.right);
        }
        EXPECT_GT (firstWindow, 1.0) << "fs " << fs;
        EXPECT_LT (lastWindow, firstWindow * 1.0e-3) << "fs " << fs; // at least 30 dB down
        EXPECT_GT (leftRightDifference, 1.0) << "identical input must give decorrelated channels";
    }
}

TEST (ReverbNetwork, ExtremeSettingsStayFiniteAndBoundedAtEveryRate)
{
    // Longest pre-delay, largest size, fastest and deepest modulation, no damping, +36 dB peak.
    for (float fs : { 1000.0f, 2000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f })
    {
        auto network = std::make_unique<ReverbNetwork> (fs);
        ReverbNetwork::Settings s;
        s.preDelay = 1.0f;
        s.lowCut = 0.0f;
        s.peakFrequency = 0.01f;
        s.peakGain = 1.0f;
        s.highCut = 1.0f;
        s.modulationRate = 1.0f;
        s.modulationDepth = 1.0f;
        s.size = 1.0f;
        s.damp = 0.0f;

        Noise noise;
        const int total = static_cast<int> (fs * 4.0f);
        const int feed = static_cast<int> (fs);
        double largest = 0.0;
        for (int n = 0; n < total; ++n)
        {
            const float x = n < feed ? noise.next() : 0.0f;
            const auto out = network->process (x, 0.5f * x, s);
            const double m = std::max ({ std::fabs (out.comb.left), std::fabs (out.comb.right), std::fabs (out.diffused.left), std::fabs (out.diffused.right) });
            ASSERT_TRUE (std::isfinite (m)) << "fs " << fs << " frame " << n;
            largest = std::max (largest, m);
        }
        EXPECT_LT (largest, 1.0e4) << "fs " << fs;
        EXPECT_GT (largest, 1.0) << "fs " << fs;
    }
}

// The block form runs the network stage by stage; it must give the frame-by-frame reference's
// outputs bit for bit, whatever the block sizes and with the settings changing between blocks.
namespace
{
using SettingsAt = ReverbNetwork::Settings (*) (int change);

// Noise for the first half of the frames, then silence; the settings change every few blocks, at
// least a thousand frames apart (settingsAt of the change's number).
void expectBlockFormEqualsReference (halvane::dsp::SimdPath path, float rate, int blockSize, int frames, SettingsAt settingsAt)
{
    SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", rate " << rate << " block " << blockSize);
    const ScopedSimdPath forced (path);
    ReverbNetwork reference (rate);
    ReverbNetwork blocked = reference;   // the same lines, filters and LFO seeds
    ASSERT_EQ (blocked.getSimdPath(), path);

    Noise noise;
    std::vector<float> left ((std::size_t) frames), right ((std::size_t) frames);
    for (int n = 0; n < frames; ++n)
    {
        left[(std::size_t) n] = n < frames / 2 ? 0.5f * noise.next() : 0.0f;
        right[(std::size_t) n] = n < frames / 2 ? 0.5f * noise.next() : 0.0f;
    }

    // Each run on its own after the same restart of the seed source: a retune draws a fresh
    // seed, so interleaving the two runs would hand them different ones.
    const int blocksPerChange = std::max (3, 1024 / blockSize);
    std::vector<ReverbNetwork::Output> expected ((std::size_t) frames), actual ((std::size_t) frames);
    RandomTriangleLfo::restartSeedSource (12345u);
    for (int begin = 0, block = 0; begin < frames; begin += blockSize, ++block)
    {
        const auto settings = settingsAt (block / blocksPerChange);
        const int n = std::min (blockSize, frames - begin);
        for (int f = begin; f < begin + n; ++f)
            expected[(std::size_t) f] = reference.process (left[(std::size_t) f], right[(std::size_t) f], settings);
    }

    RandomTriangleLfo::restartSeedSource (12345u);
    for (int begin = 0, block = 0; begin < frames; begin += blockSize, ++block)
    {
        const auto settings = settingsAt (block / blocksPerChange);
        const int n = std::min (blockSize, frames - begin);
        for (int f = begin; f < begin + n; f += ReverbNetwork::maxBlock)
        {
            const int length = std::min (ReverbNetwork::maxBlock, begin + n - f);
            if (blocked.process (left.data() + f, right.data() + f, actual.data() + f, length, settings))
                std::fill (actual.begin() + f, actual.begin() + f + length, ReverbNetwork::Output {});   // skipped: every sum +0
        }
    }

    int mismatches = 0;
    for (int f = 0; f < frames; ++f)
    {
        const auto& e = expected[(std::size_t) f];
        const auto& a = actual[(std::size_t) f];
        const bool same = std::memcmp (&e, &a, sizeof (e)) == 0 && std::isfinite (e.diffused.left + e.diffused.right);
        if (! same && mismatches++ == 0)
            ADD_FAILURE() << "first difference at frame " << f;
    }
    EXPECT_EQ (mismatches, 0);
}
} // namespace

TEST (ReverbNetwork, BlockFormEqualsTheFrameByFrameReferenceBitForBit)
{
    const SettingsAt settingsAt = [] (int change)
    {
        ReverbNetwork::Settings s;
        const float t = static_cast<float> (change % 5) / 4.0f;
        s.preDelay = 0.02f * t;
        s.lowCut = 0.001f * t;
        s.peakFrequency = 0.01f + 0.2f * t;
        s.peakGain = 0.2f + 0.6f * t;
        s.highCut = 0.3f + 0.5f * t;
        s.modulationRate = 0.3f + 0.1f * static_cast<float> (change % 3);
        s.modulationDepth = t * t;
        s.size = change % 7 == 6 ? 0.0f : 0.5f + 0.49f * t;
        s.damp = 0.3f * t;
        return s;
    };

    for (auto path : supportedSimdPaths())
        for (float rate : { 44100.0f, 48000.0f, 96000.0f })
            for (int blockSize : { 1, 7, 64, 512 })
                expectBlockFormEqualsReference (path, rate, blockSize, 24000, settingsAt);
}

// Rates far from the usual ones, where the LFOs turn every few frames or (below 5.5 kHz, a travel
// time of one frame) on nearly every frame and a turn often overshoots into the next, with the
// modulation rate jumping between its extremes: every way the vector forms step the LFOs must
// still land where the frame form does.
TEST (ReverbNetwork, BlockFormEqualsTheReferenceAtExtremeRatesAndModulation)
{
    const SettingsAt settingsAt = [] (int change)
    {
        ReverbNetwork::Settings s;
        const float rates[] = { 1.0f, 0.0f, 0.95f, 0.5f };
        s.modulationRate = rates[change % 4];
        s.modulationDepth = 1.0f;
        s.size = 0.8f;
        s.highCut = 0.9f;
        s.damp = 0.2f;
        return s;
    };

    for (auto path : supportedSimdPaths())
        for (float rate : { 2000.0f, 8000.0f, 22050.0f, 192000.0f })
            for (int blockSize : { 37, 64 })
                expectBlockFormEqualsReference (path, rate, blockSize, 16000, settingsAt);
}

// ---------------------------------------------------------------------------------------------
// Idle: a silent network skips its blocks and must still give the reference's output bit for bit

namespace
{
// Flush-to-zero and denormals-are-zero while it lives, as the plug-in's audio callback runs: a
// tail only falls to exact zeros that way.
class ScopedFlushToZero
{
public:
#if defined(__SSE__) || defined(__x86_64__)
    ScopedFlushToZero() : saved (_mm_getcsr()) { _mm_setcsr (saved | 0x8040u); }
    ~ScopedFlushToZero() { _mm_setcsr (saved); }

private:
    unsigned int saved;
#endif
};
} // namespace

TEST (ReverbNetwork, IdleBlocksAcrossLongSilencesEqualTheReferenceBitForBit)
{
    const ScopedFlushToZero ftz;

    // A short tail (small size, a low cut well above 10 Hz) that dies to exact zeros within a few
    // seconds, so each silence below lets the network fall idle; the silences carry -0 as well
    // as +0, and the settings change while the network is idle.
    const auto settingsAt = [] (int change)
    {
        ReverbNetwork::Settings s;
        s.preDelay = 0.05f;
        s.lowCut = 0.01f;
        s.peakFrequency = 0.02f;
        s.peakGain = 0.7f;
        s.highCut = 0.4f;
        s.modulationRate = 0.5f + 0.1f * static_cast<float> (change % 3);
        s.modulationDepth = 0.3f;
        s.size = 0.2f;
        s.damp = 0.2f;
        return s;
    };

    for (auto path : supportedSimdPaths())
    for (float rate : { 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", rate " << rate);
        const ScopedSimdPath forced (path);
        const int second = static_cast<int> (rate);
        // (first frame, frames) of each noise burst; silence everywhere else.
        const std::pair<int, int> bursts[] = { { second / 2, second / 5 }, { 14 * second, 3 }, { 28 * second, second / 3 } };
        const int frames = 40 * second;

        Noise noise;
        std::vector<float> left (static_cast<std::size_t> (frames)), right (left.size());
        for (int n = 0; n < frames; ++n)
        {
            left[(std::size_t) n] = (n / 1000) % 2 == 0 ? 0.0f : -0.0f;
            right[(std::size_t) n] = -left[(std::size_t) n];
        }
        for (auto [first, length] : bursts)
            for (int n = first; n < first + length; ++n)
            {
                left[(std::size_t) n] = 0.5f * noise.next();
                right[(std::size_t) n] = 0.5f * noise.next();
            }

        const int changeEvery = 5 * second + 17;
        std::vector<ReverbNetwork::Output> expected (left.size()), actual (left.size());
        RandomTriangleLfo::restartSeedSource (777u);
        ReverbNetwork reference (rate);
        for (int n = 0; n < frames; ++n)
            expected[(std::size_t) n] = reference.process (left[(std::size_t) n], right[(std::size_t) n], settingsAt (n / changeEvery));

        RandomTriangleLfo::restartSeedSource (777u);
        ReverbNetwork blocked (rate);
        ASSERT_EQ (blocked.getSimdPath(), path);
        const int sizes[] = { 64, 7, 1, 64, 33, 64, 64 };
        int idleBlocks = 0, busyBlocksInBursts = 0;
        std::vector<int> idleAt;
        for (int begin = 0, k = 0; begin < frames; ++k)
        {
            // Settings change only at block starts; move the change frame of the reference to
            // the same place by changing at the first block that starts at or after it.
            const int n = std::min (sizes[k % 7], frames - begin);
            const int change = begin / changeEvery;
            const bool crossesChange = (begin + n - 1) / changeEvery != change;
            const int length = crossesChange ? (change + 1) * changeEvery - begin : n;
            if (blocked.process (left.data() + begin, right.data() + begin, actual.data() + begin, length, settingsAt (change)))
                std::fill (actual.begin() + begin, actual.begin() + begin + length, ReverbNetwork::Output {});   // skipped: every sum +0
            if (blocked.isIdle())
            {
                ++idleBlocks;
                idleAt.push_back (begin);
            }
            for (auto [first, burstLength] : bursts)
                if (begin >= first && begin < first + burstLength)
                    busyBlocksInBursts += blocked.isIdle() ? 0 : 1;
            begin += length;
        }

        int mismatches = 0;
        for (int f = 0; f < frames; ++f)
        {
            const auto& e = expected[(std::size_t) f];
            const auto& a = actual[(std::size_t) f];
            if (std::memcmp (&e, &a, sizeof (e)) != 0 && mismatches++ == 0)
                ADD_FAILURE() << "first difference at frame " << f;
        }
        EXPECT_EQ (mismatches, 0);

        // Idle from the start, busy in every burst, idle again before each next burst and at the end.
        ASSERT_FALSE (idleAt.empty());
        EXPECT_EQ (idleAt.front(), 0);
        EXPECT_GT (busyBlocksInBursts, 0);
        for (auto [first, length] : bursts)
        {
            const auto before = std::count_if (idleAt.begin(), idleAt.end(), [&] (int b) { return b >= first - second && b < first; });
            EXPECT_GT (before, 0) << "no idle block in the second before the burst at frame " << first;
            EXPECT_TRUE (std::none_of (idleAt.begin(), idleAt.end(), [&] (int b) { return b >= first && b < first + length; }))
                << "idle inside the burst at frame " << first;
        }
        EXPECT_TRUE (blocked.isIdle());
        EXPECT_GT (idleBlocks, 0);
    }
}

// An idle network steps only its LFOs, a batch of frames at a time with each lane's turns worked
// out ahead; after every block each of the twelve must hold the value the frame form gives, at
// rates where they turn every frame or two up to ones where a batch holds no turn, with retunes.
TEST (ReverbNetwork, IdleLfosHoldTheFrameFormsValuesAfterEveryBlock)
{
    const int sizes[] = { 1, 7, 16, 31, 32, 33, 64, 100, 128 };
    for (auto path : supportedSimdPaths())
        for (float rate : { 2000.0f, 8000.0f, 22050.0f, 44100.0f, 48000.0f, 96000.0f, 192000.0f })
        {
            SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", rate " << rate);
            const ScopedSimdPath forced (path);
            const std::vector<float> silence (ReverbNetwork::maxBlock, 0.0f);
            std::vector<ReverbNetwork::Output> out (ReverbNetwork::maxBlock);
            const auto settingsAt = [] (int block)
            {
                ReverbNetwork::Settings s;
                s.modulationRate = (block / 40) % 2 == 0 ? 0.97f : 0.3f;   // a retune every 40 blocks
                s.modulationDepth = 0.5f;
                s.size = 0.5f;
                return s;
            };

            // Each run on its own after the same restart of the seed source (a retune draws a seed).
            constexpr int blocks = 400;
            const auto valuesOf = [] (const ReverbNetwork& network)
            {
                std::array<float, 2 * ReverbNetwork::numCombs> v {};
                for (int i = 0; i < ReverbNetwork::numCombs; ++i)
                {
                    v[(std::size_t) (2 * i)] = network.getModulator (i).getValue();
                    v[(std::size_t) (2 * i + 1)] = network.getWobbler (i).getValue();
                }
                return v;
            };
            std::vector<std::array<float, 2 * ReverbNetwork::numCombs>> expected, actual;
            RandomTriangleLfo::restartSeedSource (4242u);
            ReverbNetwork reference (rate);
            for (int block = 0; block < blocks; ++block)
            {
                for (int f = 0; f < sizes[block % 9]; ++f)
                    reference.process (0.0f, 0.0f, settingsAt (block));
                expected.push_back (valuesOf (reference));
            }
            RandomTriangleLfo::restartSeedSource (4242u);
            ReverbNetwork blocked (rate);
            for (int block = 0; block < blocks; ++block)
            {
                ASSERT_TRUE (blocked.process (silence.data(), silence.data(), out.data(), sizes[block % 9], settingsAt (block)));
                actual.push_back (valuesOf (blocked));
            }
            int firstDifference = -1;
            for (int block = 0; block < blocks && firstDifference < 0; ++block)
                if (std::memcmp (expected[(std::size_t) block].data(), actual[(std::size_t) block].data(), sizeof (expected[0])) != 0)
                    firstDifference = block;
            EXPECT_EQ (firstDifference, -1) << "LFOs differ after block " << firstDifference;
        }
}

// Between blocks the vector forms keep their lanes' state to themselves. Whatever else reaches
// the network in between must find the state where the frame form has it: frames run one by one,
// a clear, a copy (which must run on its own lines), a retune, new filter settings or a new size,
// silences long enough to fall idle. One network takes all of that in turn, against the frame
// form with the same clears.
TEST (ReverbNetwork, EverythingBetweenBlocksFindsTheFrameFormsState)
{
    const ScopedFlushToZero ftz;
    const auto settingsAt = [] (int change)
    {
        ReverbNetwork::Settings s;
        s.lowCut = 0.01f;
        s.peakFrequency = change % 2 == 0 ? 0.02f : 0.05f;
        s.peakGain = 0.7f;
        s.highCut = 0.4f + 0.1f * static_cast<float> (change % 3);
        s.modulationRate = change % 4 < 2 ? 0.5f : 0.8f;
        s.modulationDepth = 0.3f;
        s.size = change % 5 == 4 ? 0.35f : 0.2f;
        s.damp = 0.2f;
        return s;
    };
    enum class Step { block, frames, clear, copy };
    const Step steps[] = { Step::block, Step::block, Step::frames, Step::block, Step::copy, Step::block,
                           Step::block, Step::clear, Step::block, Step::frames, Step::frames, Step::block };

    for (auto path : supportedSimdPaths())
        for (float rate : { 8000.0f, 48000.0f })
        {
            SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", rate " << rate);
            const ScopedSimdPath forced (path);
            // Noise with a silence of four seconds in the middle, long enough for the tail to die
            // and the network to fall idle.
            const int second = static_cast<int> (rate);
            const int frames = 7 * second;
            Noise noise;
            std::vector<float> left ((std::size_t) frames), right ((std::size_t) frames);
            for (int n = 0; n < frames; ++n)
            {
                const bool sounding = n < second || n >= 5 * second;
                left[(std::size_t) n] = sounding ? 0.5f * noise.next() : 0.0f;
                right[(std::size_t) n] = sounding ? 0.5f * noise.next() : 0.0f;
            }

            // (first frame, frames, what happens) for both runs; the settings change every 500 frames.
            struct Piece
            {
                int first, length;
                Step step;
            };
            std::vector<Piece> pieces;
            for (int begin = 0, k = 0; begin < frames; ++k)
            {
                const int length = std::min ({ 29 + 33 * (k % 4), frames - begin, 500 - begin % 500 });   // up to maxBlock
                pieces.push_back ({ begin, length, steps[k % 12] });
                begin += length;
            }

            std::vector<ReverbNetwork::Output> expected ((std::size_t) frames), actual ((std::size_t) frames);
            RandomTriangleLfo::restartSeedSource (99u);
            ReverbNetwork reference (rate);
            for (const auto& p : pieces)
            {
                if (p.step == Step::clear)
                    reference.clear();
                for (int f = p.first; f < p.first + p.length; ++f)
                    expected[(std::size_t) f] = reference.process (left[(std::size_t) f], right[(std::size_t) f], settingsAt (f / 500));
            }

            RandomTriangleLfo::restartSeedSource (99u);
            auto network = std::make_unique<ReverbNetwork> (rate);
            ASSERT_EQ (network->getSimdPath(), path);
            int idleBlocks = 0;
            for (const auto& p : pieces)
            {
                const auto settings = settingsAt (p.first / 500);
                if (p.step == Step::clear)
                    network->clear();
                if (p.step == Step::copy)
                {
                    // The copy goes on; the original falls silent and then is gone.
                    auto copy = std::make_unique<ReverbNetwork> (*network);
                    network->clear();
                    network = std::move (copy);
                }
                if (p.step == Step::frames)
                {
                    for (int f = p.first; f < p.first + p.length; ++f)
                        actual[(std::size_t) f] = network->process (left[(std::size_t) f], right[(std::size_t) f], settings);
                    continue;
                }
                const bool skipped = network->process (left.data() + p.first, right.data() + p.first, actual.data() + p.first, p.length, settings);
                if (skipped)
                {
                    std::fill (actual.begin() + p.first, actual.begin() + p.first + p.length, ReverbNetwork::Output {});
                    ++idleBlocks;
                }
            }
            EXPECT_GT (idleBlocks, 0);

            int mismatches = 0;
            for (int f = 0; f < frames; ++f)
                if (std::memcmp (&expected[(std::size_t) f], &actual[(std::size_t) f], sizeof (expected[0])) != 0 && mismatches++ == 0)
                    ADD_FAILURE() << "first difference at frame " << f;
            EXPECT_EQ (mismatches, 0);
        }
}

#if HALVANE_HAS_AVX2_PATH
// The AVX2 LFO kernels step each lane by its slope up to the frame where they expect its turn and
// check that guess against the values. A wrong guess, early, late or far off, must cost time only:
// every frame's values and the lanes' state come out as from the kernels' own forecasts.
TEST (LfoKernels, AWrongForecastOfATurnChangesNoValue)
{
    using namespace halvane::dsp;
    if (! isSupported (SimdPath::avx2))
        GTEST_SKIP() << "no AVX2 on this processor";

    for (float rate : { 8000.0f, 44100.0f, 96000.0f })
    {
        SCOPED_TRACE (testing::Message() << "rate " << rate);
        // Six slow lanes (the modulators at a fast rate) and six fast ones (the wobblers).
        LfoLanes right {};
        std::uint32_t draw = 99u;
        for (int l = 0; l < 12; ++l)
        {
            const float travel = std::max (1.0f, std::floor ((l < 6 ? 900.0f + 37.0f * static_cast<float> (l) : 16.0f + 0.2f * static_cast<float> (l - 6))
                                                             * rate / 44100.0f));
            draw = draw * 1664525u + 1013904223u;
            const float u = static_cast<float> (draw >> 8) / 16777216.0f;
            right.value[l] = 2.0f * u - 1.0f;
            right.slope[l] = (l % 2 == 0 ? 1.0f : -1.0f) / (travel * (0.8f + 0.2f * u));
            right.seed[l] = draw | 1u;
            right.travel[l] = travel;
        }
        avx2::runLfos (right, 64);   // the kernels' own forecasts from here on
        ASSERT_TRUE (right.forecastKnown);

        auto modulationRight = std::make_unique<CombModulation>();
        auto modulationWrong = std::make_unique<CombModulation>();
        const std::int32_t offsets[] = { -2, -1, 1, 2, 40, 1 << 29 };
        for (int call = 0; call < 200; ++call)
        {
            LfoLanes wrong = right;
            for (int l = 0; l < 12; ++l)
            {
                draw = draw * 1664525u + 1013904223u;
                const std::int32_t off = offsets[(draw >> 16) % 6];
                wrong.forecast[l] = (draw >> 8) % 4 == 0 ? 0 : std::max (0, std::min (1 << 30, right.forecast[l] + off));
            }
            const int frames = 1 + call % combStretch;
            avx2::runLfosInto (right, *modulationRight, 0, frames);
            avx2::runLfosInto (wrong, *modulationWrong, 0, frames);
            ASSERT_EQ (std::memcmp (modulationRight->wide, modulationWrong->wide, sizeof (float) * 8 * (std::size_t) frames), 0) << "call " << call;
            ASSERT_EQ (std::memcmp (modulationRight->narrow, modulationWrong->narrow, sizeof (float) * 4 * (std::size_t) frames), 0) << "call " << call;
            ASSERT_EQ (std::memcmp (right.value, wrong.value, sizeof (right.value)), 0) << "call " << call;
            ASSERT_EQ (std::memcmp (right.slope, wrong.slope, sizeof (right.slope)), 0) << "call " << call;
            ASSERT_EQ (std::memcmp (right.seed, wrong.seed, sizeof (right.seed)), 0) << "call " << call;
        }
    }
}
#endif
