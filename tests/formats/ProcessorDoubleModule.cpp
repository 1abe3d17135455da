// A CLAP module of our adapter around a processor double, for what Halvane's own processor never
// does: its latency follows the parameter "latency" (set in processBlock, as a processor with a
// look-ahead does), it cannot work without its side-chain bus, and it turns its parameter
// "ready" over whenever it is prepared (an edit of its own, from the host's main thread).

#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapPlugin.h"

#include <cstring>

using namespace halvane::clap;

namespace
{
class ProcessorDouble final : public juce::AudioProcessor
{
public:
    // The order of the withInput calls sets the bus indices: the side-chain becomes input bus 1,
    // the one isBusesLayoutSupported examines.
    ProcessorDouble()
        : AudioProcessor (BusesProperties()
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true))
    {
        // addParameter takes ownership, so the members are plain pointers that stay valid as long
        // as the processor does.
        addParameter (latencyParameter = new juce::AudioParameterInt ({ "latency", 1 }, "Latency", 0, 1024, 0));
        addParameter (readyParameter = new juce::AudioParameterBool ({ "ready", 1 }, "Ready", false));
    }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        // The size test comes first so that index 1 exists. Channel counts are not looked at: a
        // mono side-chain passes, a disabled one is refused.
        return layouts.inputBuses.size() == 2 && ! layouts.inputBuses[1].isDisabled();
    }

    using AudioProcessor::processBlock;

    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override
    {
        // The latency moves only when a block is processed, not when the parameter is set. With
        // the parameter at 256 and a latency of 0, the next block reports 256 and later blocks
        // report nothing new. The audio stays in the buffer as it came.
        if (latencyParameter->get() != getLatencySamples())
            setLatencySamples (latencyParameter->get());
    }

    const juce::String getName() const override { return "Processor double"; }
    void prepareToPlay (double, int) override
    {
        readyParameter->beginChangeGesture();
        // Takes the normalised value, so false becomes 1.0f and true 0.0f: the first prepare
        // leaves "ready" on, the second off.
        readyParameter->setValueNotifyingHost (readyParameter->get() ? 0.0f : 1.0f);
        readyParameter->endChangeGesture();
    }
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    juce::AudioParameterInt* latencyParameter = nullptr;
    juce::AudioParameterBool* readyParameter = nullptr;
};

juce::AudioProcessor* makeDouble() { return new ProcessorDouble(); }

// CLAP reads this list up to the null pointer, so that entry must stay last.
const char* const features[] = { pluginFeatureAudioEffect, nullptr };

// Static storage, because the factory gives out this address and each ClapPlugin receives it too.
const clap_plugin_descriptor_t descriptor {
    clapVersion, "test.processor-double", "Processor double", "Tests", "", "", "", "1.0.0", "", features
};

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t* { return index == 0 ? &descriptor : nullptr; },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* id) -> const clap_plugin_t*
    {
        // Checked before anything is allocated, so a null host, a null id or an id other than the
        // descriptor's yields no instance.
        if (host == nullptr || id == nullptr || std::strcmp (id, descriptor.id) != 0)
            return nullptr;
        // No pointer is kept here: under CLAP the host ends the instance through the returned
        // plug-in's destroy. The adapter gets makeDouble as a function, not a finished processor.
        return (new ClapPlugin (host, &descriptor, makeDouble))->clapPlugin();
    }
};
} // namespace

// The symbol a CLAP host looks up by name, hence C linkage and default visibility. Its init only
// requires a path, deinit has nothing to release, and any factory id but the plug-in factory's
// gets null.
extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry {
    clapVersion,
    [] (const char* path) { return path != nullptr; },
    [] {},
    [] (const char* id) -> const void* { return id != nullptr && std::strcmp (id, CLAP_PLUGIN_FACTORY_ID) == 0 ? &factory : nullptr; }
};
