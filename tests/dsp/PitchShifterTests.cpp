#include "dsp/PitchDelayLine.h"
#include "dsp/ZelPitchShifting.h"

#include "SimdPaths.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

using namespace testsignals;

TEST (PitchDelayLine, LengthIs75MsPlusOneFrame)
{
    struct Case { float sampleRate; int length; };
    const Case cases[] = { { 44100.0f, 3308 }, { 48000.0f, 3601 }, { 96000.0f, 7201 }, { 1000.0f, 76 } };
    for (const auto& c : cases)
    {
        PitchDelayLine line;
        line.setSampleRate (c.sampleRate);
        EXPECT_EQ (line.getLength(), c.length) << "fs " << c.sampleRate;

        ZelPitchShifting shifter;
        shifter.setSampleRate (c.sampleRate);
        EXPECT_EQ (shifter.getLineLength(), c.length) << "fs " << c.sampleRate;
    }
    EXPECT_EQ (ZelPitchShifting().getLineLength(), 3308);
}

TEST (PitchDelayLine, PositionSpansZeroToTheOldestFrame)
{
    // At 48 kHz the line holds 3601 frames, so positions 0, 1/4, 1/2 and 1 are whole distances.
    struct Case { float position; int delay; };
    const Case cases[] = { { 0.0f, 0 }, { 0.25f, 900 }, { 0.5f, 1800 }, { 1.0f, 3600 } };
    for (const auto& c : cases)
    {
        PitchDelayLine line;
        line.setSampleRate (48000.0f);
        Noise noise;
        std::vector<float> in;
        for (int n = 0; n < 12000; ++n)
        {
            in.push_back (noise.next());
            const float y = line.process (in.back(), c.position);
            const float expected = n >= c.delay ? in[static_cast<std::size_t> (n - c.delay)] : 0.0f;
            ASSERT_NEAR (y, expected, 1.0e-5f) << "position " << c.position << " frame " << n;
        }
    }
}

TEST (ZelPitchShifting, ShiftsTheFrequencyOfASine)
{
    // Upward the factor is about 1 + s, downward about 1 - |s| / 2.
    struct Case { float shift; double ratio; };
    const Case cases[] = { { 1.0f, 2.0 }, { 0.5f, 1.5 }, { 0.25f, 1.25 }, { -0.5f, 0.75 }, { -1.0f, 0.5 } };
    const double f0 = 400.0;
    for (float fs : { 44100.0f, 96000.0f })
    {
        const int settle = static_cast<int> (fs * 0.3f);
        const int window = static_cast<int> (fs * 0.4f);
        const auto in = sine (f0, fs, settle + window, 0.5);
        for (const auto& c : cases)
        {
            ZelPitchShifting shifter;
            shifter.setSampleRate (fs);
            std::vector<float> out (in.size());
            for (std::size_t n = 0; n < in.size(); ++n)
                out[n] = shifter.process (in[n], c.shift);

            // The crossfades split the spectral line into sidebands about 10 Hz either side of the
            // shifted frequency; short analysis segments merge them into one lobe.
            const double found = welchPeakFrequency (out, static_cast<std::size_t> (settle), out.size(), fs, 100.0, 1200.0);
            EXPECT_NEAR (found / f0, c.ratio, 0.02 * c.ratio) << "fs " << fs << " shift " << c.shift;
        }
    }
}

TEST (ZelPitchShifting, CrossfadeKeepsAConstantInputBetweenHalfAndFullLevel)
{
    // Both readers interpolate a constant exactly, so the output is e^2 + (1 - e)^2: 1 while one
    // reader plays alone and down to 0.5 in the middle of a crossfade.
    for (float shift : { 1.0f, 0.3f, -0.7f })
    {
        ZelPitchShifting shifter;
        const int fill = 3308;
        for (int n = 0; n < fill; ++n)
            shifter.process (1.0f, shift);

        float lo = 2.0f, hi = -2.0f;
        for (int n = 0; n < 40 * fill; ++n)
        {
            const float y = shifter.process (1.0f, shift);
            lo = std::min (lo, y);
            hi = std::max (hi, y);
        }
        EXPECT_GE (lo, 0.5f - 1.0e-4f) << "shift " << shift;
        EXPECT_LT (lo, 0.6f) << "shift " << shift; // crossfades do happen
        EXPECT_NEAR (hi, 1.0f, 1.0e-4f) << "shift " << shift;
    }
}

TEST (ZelPitchShifting, NewSampleRateStartsFromSilentLines)
{
    ZelPitchShifting shifter;
    const auto in = sine (300.0, 44100.0, 5000);
    for (float x : in)
        shifter.process (x, 0.5f);

    shifter.setSampleRate (48000.0f);
    for (int n = 0; n < 20000; ++n)
        ASSERT_EQ (shifter.process (0.0f, 0.5f), 0.0f) << "frame " << n;

    // And it keeps working afterwards.
    float energy = 0.0f;
    for (float x : sine (300.0, 48000.0, 10000))
        energy += std::fabs (shifter.process (x, 0.5f));
    EXPECT_GT (energy, 1000.0f);
}

// The stretch forms (one shifter, and four side by side on every vector path this processor runs)
// against the frame form, bit for bit: shifts up and down (the slightest too), whole-number and
// fractional phase steps, stretches of every length up to 128, lines shorter than a stretch, and
// with two of the four lanes idle (they must not move at all). Every third stretch of the
// side-by-side run goes through the frame form, so each form carries on from the lines, memories
// and crossfade the other left.
TEST (ZelPitchShifting, StretchFormsEqualTheFrameFormBitForBit)
{
    struct Case { float sampleRate; float shift[4]; int count; };
    const Case cases[] = {
        { 44100.0f, { 0.2f, 0.2f, -0.2f, -0.2f }, 4 },
        { 48000.0f, { 1.0f, 0.05f, -1.0f, -0.6f }, 4 },
        { 48000.0f, { 0.0001f, 0.7f, -0.3f, -0.0001f }, 4 },   // the slightest shifts: phases that barely move
        { 1000.0f, { 0.9f, 0.3f, -0.01f, -2.0f }, 4 },   // a 76-frame line: the taps wrap often
        { 500.0f, { 1.0f, -0.4f, 0.7f, -1.0f }, 4 },     // a 38-frame line: one stretch writes it over
        { 96000.0f, { 0.5f, 0.5f, -0.5f, -0.5f }, 2 },
        { 1000.0f, { 0.8f, -0.3f, 0.5f, -0.5f }, 2 },
    };

    const int frames = 9000;   // past the 8,256 that the 128 stretch lengths take together
    std::vector<float> input[2];
    Noise noise;
    for (auto& x : input)
        for (int i = 0; i < frames; ++i)
            x.push_back (0.5f * noise.next());

    // The stretch lengths: 1 + (37 s) mod 128 for stretch s, every length up to 128 (the most the
    // side-by-side form takes).
    std::vector<int> stretches;
    for (int begin = 0, step = 0; begin < frames; ++step)
    {
        stretches.push_back (std::min (1 + (step * 37) % 128, frames - begin));
        begin += stretches.back();
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "fs " << c.sampleRate << ", lanes " << c.count);
        ZelPitchShifting reference[4], single[4];
        std::vector<float> expected[4], bySingle[4];
        for (int k = 0; k < c.count; ++k)
        {
            reference[k].setSampleRate (c.sampleRate);
            single[k].setSampleRate (c.sampleRate);
            expected[k].resize (frames);
            bySingle[k].resize (frames);
            for (int i = 0; i < frames; ++i)
                expected[k][(size_t) i] = reference[k].process (input[k % 2][(size_t) i], c.shift[k]);
            int begin = 0;
            for (int n : stretches)
            {
                single[k].process (input[k % 2].data() + begin, bySingle[k].data() + begin, n, c.shift[k]);
                begin += n;
            }
            EXPECT_EQ (std::memcmp (expected[k].data(), bySingle[k].data(), frames * sizeof (float)), 0) << "shifter " << k;
        }

        for (auto path : supportedSimdPaths())
        {
            SCOPED_TRACE (halvane::dsp::nameOf (path));
            ZelPitchShifting lanes[4];
            for (auto& z : lanes)
                z.setSampleRate (c.sampleRate);
            std::vector<float> byLanes[4];
            for (auto& v : byLanes)
                v.resize (frames);

            ZelPitchShifting* const all[4] = { &lanes[0], &lanes[1], &lanes[2], &lanes[3] };
            int begin = 0, step = 0;
            for (int n : stretches)
            {
                const float* const in[4] = { input[0].data() + begin, input[1].data() + begin, input[0].data() + begin, input[1].data() + begin };
                float* const out[4] = { byLanes[0].data() + begin, byLanes[1].data() + begin, byLanes[2].data() + begin, byLanes[3].data() + begin };
                if (++step % 3 == 0)
                {
                    for (int k = 0; k < c.count; ++k)
                        for (int i = 0; i < n; ++i)
                            out[k][i] = lanes[k].process (in[k][i], c.shift[k]);
                }
                else
                {
                    ZelPitchShifting::processSideBySide (all, in, out, c.shift, c.count, n, path);
                }
                begin += n;
            }

            for (int k = 0; k < c.count; ++k)
                EXPECT_EQ (std::memcmp (expected[k].data(), byLanes[k].data(), frames * sizeof (float)), 0) << "lane " << k;

            // Idle lanes stayed where they were: they now sound like a fresh shifter.
            for (int k = c.count; k < 4; ++k)
            {
                ZelPitchShifting fresh;
                fresh.setSampleRate (c.sampleRate);
                for (int i = 0; i < 500; ++i)
                    ASSERT_EQ (lanes[k].process (input[0][(size_t) i], 0.3f), fresh.process (input[0][(size_t) i], 0.3f)) << "lane " << k;
            }
        }
    }
}
