#include "Analysis.h"
#include "common/HostHarness.h"
#include "common/TempHome.h"

#include "presets/FactoryBundle.h"

#include <algorithm>
#include <cmath>

namespace
{
struct FactoryPreset
{
    juce::String folder, name;
};

std::vector<FactoryPreset> factoryPresets()
{
    std::vector<FactoryPreset> presets;
    const auto bundle = FactoryBundle::parse();
    for (auto* zel : bundle->getChildIterator())
        presets.push_back ({ zel->getStringAttribute ("path").upToLastOccurrenceOf ("/", false, false),
                             zel->getStringAttribute ("presetName") });
    return presets;
}

double rmsOf (const std::vector<float>& x, size_t begin, size_t end)
{
    double sum = 0.0;
    for (size_t i = begin; i < end; ++i)
        sum += (double) x[i] * x[i];
    return std::sqrt (sum / (double) (end - begin));
}
} // namespace

// Every factory preset, fed a second of loud noise and then silence, at the common host rates:
// the output stays finite and bounded and the tail decays (measured from half a second after
// the input stops, once a ducked tail has been released).
class FactoryPresetSweep : public ::testing::TestWithParam<double>
{
protected:
    TempHome temp;
};

TEST_P (FactoryPresetSweep, StaysFiniteBoundedAndDecays)
{
    const double rate = GetParam();
    const auto noise = whiteNoise ((size_t) rate, 0.7f);

    for (const auto& preset : factoryPresets())
    {
        SCOPED_TRACE (preset.name.toStdString());
        HostHarness host (rate);
        ASSERT_TRUE (host.applyFactoryPreset (preset.name));

        auto out = host.render (noise, 4.0);
        const size_t second = (size_t) rate;
        const size_t quarter = second / 4;
        const size_t settled = second + second / 2;   // half a second after the input ends

        for (const auto* channel : { &out.left, &out.right })
        {
            float peak = 0.0f;
            for (auto s : *channel)
            {
                ASSERT_TRUE (std::isfinite (s));
                peak = std::max (peak, std::abs (s));
            }
            EXPECT_LT (peak, 4.0f);

            const double afterInput = rmsOf (*channel, settled, settled + quarter);
            const double atTheEnd = rmsOf (*channel, channel->size() - quarter, channel->size());
            // A coarsely reduced tail may already have fallen to exact silence.
            EXPECT_TRUE (atTheEnd == 0.0 || atTheEnd < afterInput * 0.5)
                << "tail does not decay: " << afterInput << " then " << atTheEnd;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (HostRates, FactoryPresetSweep, ::testing::Values (44100.0, 48000.0, 88200.0, 96000.0));

// The folders promise decay times: every "Short" preset is shorter than the "Medium" ones by
// median, and those are shorter than the "Long" ones.
TEST (FactoryPresetDecay, ShortMediumAndLongFoldersMeanIt)
{
    TempHome temp;
    const double rate = 48000.0;
    std::map<juce::String, std::vector<double>> t20ByFolder;

    for (const auto& preset : factoryPresets())
    {
        if (! preset.folder.endsWith ("Short") && ! preset.folder.endsWith ("Medium") && ! preset.folder.endsWith ("Long"))
            continue;

        HostHarness host (rate);
        host.applyFactoryPreset (preset.name);

        // The reverb alone: no dry signal, no lo-fi noise floor, settled gains before the impulse.
        host.set ("effectreverbsignalamount", 0.0f);
        host.set ("bits", 1.0f);
        host.set ("samplerate", 1.0f);
        host.render (std::vector<float> ((size_t) rate / 2, 0.0f), 0.5);

        std::vector<float> impulse (1, 1.0f);
        const auto response = host.render (impulse, 8.0);
        const auto times = halvane::analysis::decayTimes (response.left, rate);

        SCOPED_TRACE (preset.name.toStdString());
        EXPECT_GT (times.t20, 0.0);
        t20ByFolder[preset.folder].push_back (times.t20);
    }

    auto median = [] (std::vector<double> v) { std::sort (v.begin(), v.end()); return v[v.size() / 2]; };
    const double shortT = median (t20ByFolder["ZEL/Short"]);
    const double mediumT = median (t20ByFolder["ZEL/Medium"]);
    const double longT = median (t20ByFolder["ZEL/Long"]);

    EXPECT_LT (shortT, mediumT);
    EXPECT_LT (mediumT, longT);
    std::cout << "median T20: Short " << shortT << " s, Medium " << mediumT << " s, Long " << longT << " s\n";
}
