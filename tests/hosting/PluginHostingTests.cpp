#include "common/TempHome.h"
#include "dsp/AllocationCounter.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
const char* names[] = { "On / Off", "Wet", "Dry", "Delay", "Size", "High Cut Freq", "Low Cut Freq", "Peak Freq",
                        "Peak Amount", "Modulation Rate", "Modulation Depth", "Diffuse", "Harmonic Tune",
                        "Harmonic Amount", "Stereo width", "Ducking", "Side Chain", "Damp", "Bits",
                        "Sample Rate Divider" };

struct Format
{
    const char* what;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    const char* path;
    bool hostKeepsOrderAndTexts;   // VST3 keeps our order and asks for our texts; an LV2 host does neither
};

juce::AudioProcessorParameter* byName (juce::AudioPluginInstance& plugin, const juce::String& name)
{
    for (auto* p : plugin.getParameters())
        if (p->getName (100) == name)
            return p;
    return nullptr;
}

std::unique_ptr<juce::AudioPluginInstance> load (const Format& format)
{
    auto pluginFormat = format.make();
    juce::OwnedArray<juce::PluginDescription> found;

    // A VST3 is found by its file; an LV2 by its URI, once the folder of its bundle is searched.
    juce::String identifier = format.path;
    if (dynamic_cast<juce::LV2PluginFormat*> (pluginFormat.get()) != nullptr)
    {
        pluginFormat->searchPathsForPlugins (juce::FileSearchPath (juce::File (format.path).getParentDirectory().getFullPathName()), true);
        identifier = "https://quillfen.com/plugins/halvane";
    }

    pluginFormat->findAllTypesForFile (found, identifier);
    EXPECT_EQ (found.size(), 1) << format.path;
    if (found.isEmpty())
        return {};

    EXPECT_EQ (found[0]->name, "Halvane");
    EXPECT_EQ (found[0]->manufacturerName, "Quillfen");

    juce::String error;
    auto instance = pluginFormat->createInstanceFromDescription (*found[0], 48000.0, 512, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Runs a few silent blocks: an LV2 plug-in exchanges parameter values with its host in them. */
void settle (juce::AudioPluginInstance& plugin)
{
    plugin.enableAllBuses();   // as a DAW does: LV2 hosts connect every port, the side-chain's too
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max ({ 2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() }), 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 3; ++i)
    {
        buffer.clear();
        plugin.processBlock (buffer, midi);
    }
}

const Format formats[] = {
    { "VST3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, HALVANE_VST3_PATH, true },
    { "LV2", [] { return std::make_unique<juce::LV2PluginFormat>(); }, HALVANE_LV2_PATH, false },
};
} // namespace

class PluginHosting : public ::testing::TestWithParam<int>
{
protected:
    TempHome temp;
    const Format& format() const { return formats[GetParam()]; }
};

TEST_P (PluginHosting, HostSeesTwentyParametersWithNamesAndDefaults)
{
    auto plugin = load (format());
    ASSERT_NE (plugin, nullptr);

    // Ours, plus the wrapper's own bypass parameter.
    const auto& parameters = plugin->getParameters();
    ASSERT_EQ (parameters.size(), 21);
    EXPECT_NE (byName (*plugin, "Bypass"), nullptr);

    for (int i = 0; i < 20; ++i)
    {
        SCOPED_TRACE (names[i]);
        auto* p = byName (*plugin, names[i]);
        ASSERT_NE (p, nullptr);
        EXPECT_TRUE (p->isAutomatable());
        if (format().hostKeepsOrderAndTexts)
            EXPECT_EQ (parameters[i], p);
    }

    if (format().hostKeepsOrderAndTexts)
    {
        EXPECT_EQ (parameters[1]->getText (0.2f, 100), "20.00 %");
        EXPECT_EQ (parameters[5]->getText (0.8f, 100), "12288 Hz");
        EXPECT_EQ (parameters[8]->getText (0.0f, 100), "-36.00 dB");
        EXPECT_EQ (parameters[18]->getText (1.0f, 100), "24 Bit");
        EXPECT_EQ (parameters[19]->getText (1.0f, 100), "48000 Hz");
        EXPECT_NEAR (parameters[18]->getValueForText ("24"), 43.0f / 44.0f, 1e-4f);
    }

    // A fresh install starts on the factory "Default" preset.
    settle (*plugin);
    EXPECT_NEAR (byName (*plugin, "Wet")->getValue(), 0.2158212810754776f, 1e-6f);
    EXPECT_NEAR (byName (*plugin, "Size")->getValue(), 0.638666033744812f, 1e-6f);
}

TEST_P (PluginHosting, StateSavedByOneInstanceRestoresInAnother)
{
    auto first = load (format());
    auto second = load (format());
    ASSERT_TRUE (first != nullptr && second != nullptr);

    const float values[] = { 0.9f, 0.1f, 0.35f, 0.6f };
    const char* changed[] = { "Wet", "Size", "Harmonic Tune", "Bits" };
    for (int i = 0; i < 4; ++i)
        byName (*first, changed[i])->setValueNotifyingHost (values[i]);
    settle (*first);

    juce::MemoryBlock state;
    first->getStateInformation (state);
    ASSERT_GT (state.getSize(), 0u);
    second->setStateInformation (state.getData(), (int) state.getSize());
    settle (*second);

    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR (byName (*second, changed[i])->getValue(), values[i], 1e-6f) << changed[i];
}

// In the layout a host gets without enabling any bus (the side-chain off; an LV2 host then
// leaves the side-chain's optional ports unconnected) and with every bus on, as a DAW routing a
// key does: the plug-in processes an impulse into a reverb tail in both.
TEST_P (PluginHosting, ProcessesAudioIntoAReverbTailInTheDefaultLayoutAndWithEveryBus)
{
    for (const bool everyBus : { false, true })
    {
        SCOPED_TRACE (everyBus ? "every bus enabled" : "default layout");
        auto plugin = load (format());
        ASSERT_NE (plugin, nullptr);

        if (everyBus)
            plugin->enableAllBuses();
        else
            ASSERT_EQ (plugin->getTotalNumInputChannels(), 2) << "the side-chain is off by default";

        plugin->prepareToPlay (48000.0, 512);

        juce::AudioBuffer<float> buffer (std::max ({ 2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() }), 512);
        juce::MidiBuffer midi;
        float tail = 0.0f;

        for (int block = 0; block < 100; ++block)
        {
            buffer.clear();
            if (block == 20)
                buffer.setSample (0, 0, 1.0f);
            plugin->processBlock (buffer, midi);
            if (block > 30)
                tail = std::max (tail, buffer.getMagnitude (0, 0, 512));
        }

        plugin->releaseResources();
        EXPECT_GT (tail, 1e-5f);
        EXPECT_LT (tail, 1.0f);
    }
}

TEST_P (PluginHosting, BlocksAfterPreparingForANewRateAllocateNothing)
{
    auto plugin = load (format());
    ASSERT_NE (plugin, nullptr);
    settle (*plugin);

    juce::AudioBuffer<float> buffer (std::max ({ 2, plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels() }), 512);
    juce::MidiBuffer midi;

    const auto allocationsIn20Blocks = [&]
    {
        testalloc::ScopedAllocationCounter counter;
        for (int block = 0; block < 20; ++block)
        {
            buffer.clear();
            buffer.setSample (0, 0, 0.5f);
            plugin->processBlock (buffer, midi);
        }
        return counter.count();
    };

    // Neither the plug-in nor its wrapper: JUCE 7.0.5's VST3 wrapper, as Debian ships it, copies
    // each input bus's channel mapping in every block (two allocations per block with the
    // side-chain on); the wrapper built here reads it in place.
    EXPECT_EQ (allocationsIn20Blocks(), 0u);

    for (double rate : { 96000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        plugin->releaseResources();
        plugin->prepareToPlay (rate, 512);
        EXPECT_EQ (allocationsIn20Blocks(), 0u);
    }

    // The counter sees the plug-in's allocations: preparing for a rate builds the engine.
    plugin->releaseResources();
    testalloc::ScopedAllocationCounter counter;
    plugin->prepareToPlay (88200.0, 512);
    EXPECT_GT (counter.count(), 0u);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHosting, ::testing::Values (0, 1),
                          [] (const auto& info) { return std::string (formats[info.param].what); });
