#include "dsp/DuckingCompressor.h"

#include "SimdPaths.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
float run (DuckingCompressor& ducker, float level, int frames)
{
    float e = 1.0f;
    for (int n = 0; n < frames; ++n)
        e = ducker.process (level);
    return e;
}

double toDb (double gain) { return 20.0 * std::log10 (gain); }
} // namespace

TEST (DuckingCompressor, FullScaleSettlesAt28Point5DbBelowAMinus30DbThreshold)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        DuckingCompressor ducker;
        ducker.setSampleRate (fs);
        std::thread writer ([&ducker] { ducker.setThreshold (-30.0f); }); // written by another thread
        writer.join();

        // 20:1 above threshold: 30 dB over gives 30 * 0.95 = 28.5 dB of reduction.
        const float e = run (ducker, 1.0f, static_cast<int> (fs));
        EXPECT_NEAR (e, 0.0376f, 0.0001f) << "fs " << fs;
        EXPECT_NEAR (toDb (e), -28.5, 0.01) << "fs " << fs; // single-precision smoothing stalls within a few mdB
    }
}

TEST (DuckingCompressor, NothingHappensAtOrBelowTheThreshold)
{
    DuckingCompressor ducker;
    ducker.setSampleRate (48000.0f);

    ducker.setThreshold (0.0f);
    EXPECT_EQ (run (ducker, 1.0f, 1000), 1.0f);

    ducker.setThreshold (-20.0f);
    EXPECT_NEAR (run (ducker, 0.1f, 1000), 1.0f, 1.0e-5f);
    EXPECT_EQ (run (ducker, 0.05f, 1000), 1.0f);
    EXPECT_EQ (run (ducker, 0.0f, 1000), 1.0f); // silence is -100 dB

    ducker.setThreshold (-60.0f);
    EXPECT_EQ (run (ducker, 0.0f, 1000), 1.0f);
    EXPECT_EQ (run (ducker, 1.0e-4f, 1000), 1.0f);
}

TEST (DuckingCompressor, AttackAndReleaseHave20And50MsTimeConstants)
{
    for (float fs : { 44100.0f, 48000.0f, 96000.0f })
    {
        DuckingCompressor ducker;
        ducker.setSampleRate (fs);
        ducker.setThreshold (-60.0f);

        // Full scale: target -57 dB, reached to 1 - 1/e after one attack time constant.
        const double attackDb = toDb (run (ducker, 1.0f, static_cast<int> (std::lround (0.02f * fs))));
        EXPECT_NEAR (attackDb, -57.0 * (1.0 - std::exp (-1.0)), 0.1) << "fs " << fs;

        const double settledDb = toDb (run (ducker, 1.0f, static_cast<int> (fs)));
        EXPECT_NEAR (settledDb, -57.0, 0.01);

        // Silence: back toward 0 dB, 1/e of the way left after one release time constant.
        const double releaseDb = toDb (run (ducker, 0.0f, static_cast<int> (std::lround (0.05f * fs))));
        EXPECT_NEAR (releaseDb, settledDb * std::exp (-1.0), 0.1) << "fs " << fs;
    }
}

TEST (DuckingCompressor, EnvelopeSurvivesPausesAndSampleRateChanges)
{
    DuckingCompressor ducker;
    ducker.setSampleRate (44100.0f);
    ducker.setThreshold (-40.0f);
    const float ducked = run (ducker, 1.0f, 44100);
    ASSERT_LT (ducked, 0.05f);

    ducker.setSampleRate (96000.0f);
    EXPECT_NEAR (ducker.process (1.0f), ducked, 1.0e-4f);

    // A pause (no calls) changes nothing: the next call continues from the same envelope.
    EXPECT_NEAR (ducker.process (1.0f), ducked, 1.0e-4f);
}

// The run form against the frame form, bit for bit, on every vector path: levels from silence
// and float denormals to +20 dB over full scale, bursts that duck and pauses that release, runs of
// irregular lengths.
TEST (DuckingCompressor, RunFormEqualsTheFrameFormOnEveryPathBitForBit)
{
    testsignals::Noise noise;
    const int frames = 4000;
    std::vector<float> levels (frames);
    for (int f = 0; f < frames; ++f)
    {
        const float burst = (f / 500) % 2 == 0 ? 1.0f : 1.0e-4f;
        levels[(size_t) f] = f % 97 == 0 ? 0.0f : f % 89 == 0 ? 1.0e-40f : burst * 10.0f * std::abs (noise.next());
    }

    for (auto path : supportedSimdPaths())
    {
        SCOPED_TRACE (halvane::dsp::nameOf (path));
        const ScopedSimdPath forced (path);
        DuckingCompressor frameForm, runForm;
        for (auto* d : { &frameForm, &runForm })
        {
            d->setSampleRate (48000.0f);
            d->setThreshold (-30.0f);
        }

        std::vector<float> expected (frames), gains (frames);
        for (int f = 0; f < frames; ++f)
            expected[(size_t) f] = frameForm.process (levels[(size_t) f]);
        for (int begin = 0, k = 0; begin < frames; ++k)
        {
            const int n = std::min ((k * 29) % 64 + 1, frames - begin);
            runForm.process (levels.data() + begin, gains.data() + begin, n);
            begin += n;
        }
        EXPECT_EQ (std::memcmp (expected.data(), gains.data(), frames * sizeof (float)), 0);
    }
}
