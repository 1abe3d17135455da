// The engine's block processing against its frame-by-frame reference, for every factory preset.

#include "common/HostHarness.h"
#include "common/TempHome.h"
#include "dsp/RandomTriangleLfo.h"
#include "dsp/ReverbEngine.h"
#include "presets/FactoryBundle.h"
#include "processor/EngineBinding.h"

#include "SimdPaths.h"

#include <cstring>
#include <functional>

namespace
{
// render takes its frame count from the input's left channel and indexes the other channels up to
// it, so all of them must be at least that long.
struct Stereo
{
    std::vector<float> left, right;
};

/** Block sizes in turn, as a host or CLAP's events inside a block would split the audio; an
    empty list runs frame by frame through processSample. */
using Schedule = std::vector<int>;

/** Renders the preset's settings with changes at fixed block boundaries. Both runs restart the
    LFO seed source the same way, so their engines sweep alike. */
Stereo render (HostHarness& host, const juce::String& preset, double rate, const Schedule& sizes,
               const std::vector<int>& changeFrames, const Stereo& input, const Stereo& side,
               const std::function<void()>& afterPreset = {})
{
    host.applyFactoryPreset (preset);
    if (afterPreset)
        afterPreset();
    RandomTriangleLfo::restartSeedSource (0x5eedu);
    ReverbEngine engine;
    EngineBinding binding (host.core().getParams(), engine);
    engine.setSampleRate ((float) rate);

    const int frames = (int) input.left.size();
    Stereo out = input;
    std::size_t nextChange = 0;
    int change = 0;

    const auto applyChangesAt = [&] (int frame)
    {
        while (nextChange < changeFrames.size() && changeFrames[nextChange] == frame)
        {
            ++nextChange;
            ++change;
            host.set ("effectreverbsize", 0.55f + 0.1f * (float) (change % 4));
            host.set ("effectreverbpeakamount", 0.3f + 0.1f * (float) (change % 5));
            host.set ("effectmodaltionspeed", 0.2f * (float) (change % 5));
            host.set ("effectreverbamount", 0.3f + 0.05f * (float) (change % 3));
            host.set ("effectdiffuse", (float) (change % 2));
        }
    };

    if (sizes.empty())
    {
        for (int f = 0; f < frames; ++f)
        {
            applyChangesAt (f);
            engine.processSample (out.left[(size_t) f], out.right[(size_t) f], side.left[(size_t) f], side.right[(size_t) f]);
        }
        return out;
    }

    for (int begin = 0, k = 0; begin < frames; ++k)
    {
        applyChangesAt (begin);
        const int n = std::min (sizes[(size_t) k % sizes.size()], frames - begin);
        engine.process (out.left.data() + begin, out.right.data() + begin, side.left.data() + begin, side.right.data() + begin, n);
        begin += n;
    }
    return out;
}

// Comparing bytes is stricter than ==, as +0 and -0 differ. The size check comes first so that
// memcmp stays within both vectors.
bool sameBits (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (float)) == 0;
}
} // namespace

class BlockProcessing : public ::testing::TestWithParam<double>
{
protected:
    // As a fixture member it is built before the test's host and destroyed after it.
    TempHome temp;
};

TEST_P (BlockProcessing, EqualsFrameByFrameForEveryFactoryPresetBitForBit)
{
    const double rate = GetParam();
    HostHarness host (rate);

    const int frames = (int) (rate * 0.3);
    Stereo input { whiteNoise ((size_t) frames, 0.5f, 11), whiteNoise ((size_t) frames, 0.5f, 12) };
    Stereo side { whiteNoise ((size_t) frames, 0.7f, 13), whiteNoise ((size_t) frames, 0.7f, 14) };
    for (int f = frames / 2; f < frames; ++f)
        input.left[(size_t) f] = input.right[(size_t) f] = 0.0f;   // and a tail

    const Schedule schedules[] = { { 1 }, { 7 }, { 64 }, { 512 }, { 13, 1, 200, 64, 7, 130 } };

    const auto bundle = FactoryBundle::parse();
    int presets = 0;
    for (auto* zel : bundle->getChildIterator())
    {
        const auto preset = zel->getStringAttribute ("presetName");
        ++presets;

        for (const auto& sizes : schedules)
        {
            SCOPED_TRACE (testing::Message() << preset << " at " << rate << " Hz, first block size " << sizes.front());

            // Changes between blocks, a couple of thousand frames apart.
            std::vector<int> changeFrames;
            // A change falls on the first block start at least 2000 frames after the last one:
            // 2048 for blocks of 512, 2002 for blocks of 7. The frames depend on the schedule, so
            // each schedule needs its own reference.
            for (int begin = 0, k = 0, last = 0; begin < frames; ++k)
            {
                if (begin - last >= 2000)
                {
                    changeFrames.push_back (begin);
                    last = begin;
                }
                begin += sizes[(size_t) k % sizes.size()];
            }

            // The empty schedule selects processSample; this run stays outside the forced path's
            // scope.
            const auto reference = render (host, preset, rate, {}, changeFrames, input, side);
            for (auto path : supportedSimdPaths())
            {
                SCOPED_TRACE (halvane::dsp::nameOf (path));
                const ScopedSimdPath forced (path);
                const auto blocked = render (host, preset, rate, sizes, changeFrames, input, side);
                EXPECT_TRUE (sameBits (reference.left, blocked.left));
                EXPECT_TRUE (sameBits (reference.right, blocked.right));
            }
        }
    }
    // Without this count, an empty bundle would pass with nothing compared.
    EXPECT_EQ (presets, 31);
}

// Each setting at either end of its range on the "Default" preset, where the lines are read at
// their shortest and longest distances, every stage is on or off and the reducers are at their
// coarsest. A second's pre-delay leaves the reverb silent here; the block form must be as well.
TEST_P (BlockProcessing, EqualsFrameByFrameWithEverySettingAtEitherEndBitForBit)
{
    const double rate = GetParam();
    HostHarness host (rate);

    const int frames = (int) (rate * 0.25);
    const Stereo input { whiteNoise ((size_t) frames, 0.5f, 21), whiteNoise ((size_t) frames, 0.5f, 22) };
    const Stereo side { whiteNoise ((size_t) frames, 0.7f, 23), whiteNoise ((size_t) frames, 0.7f, 24) };
    const Schedule schedules[] = { { 64 }, { 512 }, { 13, 1, 200, 64, 7, 130 } };

    for (const auto& info : Params::table())
        for (float end : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message() << info.id << " at " << end << ", " << rate << " Hz");
            const auto setting = [&] { host.set (info.id, end); };
            const auto reference = render (host, "Default", rate, {}, {}, input, side, setting);
            for (const auto& sizes : schedules)
                for (auto path : supportedSimdPaths())
                {
                    SCOPED_TRACE (testing::Message() << halvane::dsp::nameOf (path) << ", first block size " << sizes.front());
                    const ScopedSimdPath forced (path);
                    const auto blocked = render (host, "Default", rate, sizes, {}, input, side, setting);
                    EXPECT_TRUE (sameBits (reference.left, blocked.left));
                    EXPECT_TRUE (sameBits (reference.right, blocked.right));
                }
        }
}

INSTANTIATE_TEST_SUITE_P (HostRates, BlockProcessing, ::testing::Values (44100.0, 48000.0, 96000.0));
