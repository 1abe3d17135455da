// Cost of the reverb per stereo frame, next to the reverbs producers pick instead.
//
// Every processor runs blocks of 512 frames of the same noise. Halvane is loaded from its built
// VST3 through JUCE's plug-in host, exactly as the other plug-ins are, so the comparison is fair
// to all of them. At the end a table gives each one's cost as a ratio to Dragonfly Plate.

#include "common/TempHome.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <map>
#include <random>

namespace
{
constexpr int blockSize = 512;
const double rates[] = { 44100.0, 48000.0, 96000.0 };

/** Anything that processes stereo blocks in place. */
struct Subject
{
    virtual ~Subject() = default;
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;
};

struct JuceReverb : Subject
{
    explicit JuceReverb (double rate) { reverb.setSampleRate (rate); }
    void process (juce::AudioBuffer<float>& b) override { reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); }
    juce::Reverb reverb;
};

struct JuceDspReverb : Subject
{
    explicit JuceDspReverb (double rate) { reverb.prepare ({ rate, (juce::uint32) blockSize, 2 }); }
    void process (juce::AudioBuffer<float>& b) override
    {
        juce::dsp::AudioBlock<float> block (b);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block));
    }
    juce::dsp::Reverb reverb;
};

struct Hosted : Subject
{
    explicit Hosted (std::unique_ptr<juce::AudioPluginInstance> p, double rate) : plugin (std::move (p))
    {
        plugin->enableAllBuses();
        plugin->setPlayConfigDetails (2, 2, rate, blockSize);
        plugin->prepareToPlay (rate, blockSize);
        scratch.setSize (std::max (2, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels())), blockSize);
    }
    ~Hosted() override { plugin->releaseResources(); }

    void process (juce::AudioBuffer<float>& b) override
    {
        for (int ch = 0; ch < 2; ++ch)
            scratch.copyFrom (ch, 0, b, ch, 0, blockSize);
        plugin->processBlock (scratch, midi);
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, scratch, ch, 0, blockSize);
    }

    std::unique_ptr<juce::AudioPluginInstance> plugin;
    juce::AudioBuffer<float> scratch;
    juce::MidiBuffer midi;
};

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (juce::AudioPluginFormat& format, const juce::String& identifier, double rate)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
        return {};
    juce::String error;
    return format.createInstanceFromDescription (*found[0], rate, blockSize, error);
}

/** The LV2 plug-in installed on this machine whose name is exactly `name`; empty when none is. */
juce::String findLv2 (const juce::String& name)
{
    static std::map<juce::String, juce::String> byName = []
    {
        std::map<juce::String, juce::String> names;
        juce::LV2PluginFormat lv2;   // loads every bundle of the default locations

        for (const auto& uri : lv2.searchPathsForPlugins ({}, true))
        {
            juce::OwnedArray<juce::PluginDescription> found;
            lv2.findAllTypesForFile (found, uri);
            for (auto* d : found)
                names[d->name] = d->fileOrIdentifier;
        }
        return names;
    }();

    const auto it = byName.find (name);
    return it == byName.end() ? juce::String() : it->second;
}

std::unique_ptr<Subject> makeHalvane (double rate, bool everyStage)
{
    juce::VST3PluginFormat vst3;
    auto plugin = loadPlugin (vst3, HALVANE_VST3_PATH, rate);
    if (plugin == nullptr)
        return {};

    if (everyStage)
    {
        auto& p = plugin->getParameters();
        // Harmonic tune 0.2 and amount 0.5 run all four shifters; ducking, both reductions and
        // half diffusion on; modulation stays on from the preset.
        const std::pair<int, float> settings[] = { { 12, 0.2f }, { 13, 0.5f }, { 15, 0.5f }, { 18, 0.5f },
                                                   { 19, 0.5f }, { 11, 0.5f }, { 9, 0.7f }, { 10, 0.5f } };
        for (auto [index, value] : settings)
            p[index]->setValueNotifyingHost (value);
    }

    return std::make_unique<Hosted> (std::move (plugin), rate);
}

std::unique_ptr<Subject> makeLv2 (const juce::String& name, double rate)
{
    const auto uri = findLv2 (name);
    if (uri.isEmpty())
        return {};
    juce::LV2PluginFormat lv2;
    auto plugin = loadPlugin (lv2, uri, rate);
    return plugin != nullptr ? std::make_unique<Hosted> (std::move (plugin), rate) : nullptr;
}

struct Candidate
{
    const char* label;
    std::function<std::unique_ptr<Subject> (double)> make;
};

const std::vector<Candidate>& candidates()
{
    static const std::vector<Candidate> list {
        { "Halvane Default",        [] (double r) { return makeHalvane (r, false); } },
        { "Halvane every stage",    [] (double r) { return makeHalvane (r, true); } },
        { "juce::Reverb",           [] (double r) { return std::unique_ptr<Subject> (new JuceReverb (r)); } },
        { "juce::dsp::Reverb",      [] (double r) { return std::unique_ptr<Subject> (new JuceDspReverb (r)); } },
        { "Dragonfly Plate Reverb", [] (double r) { return makeLv2 ("Dragonfly Plate Reverb", r); } },
        { "Dragonfly Room Reverb",  [] (double r) { return makeLv2 ("Dragonfly Room Reverb", r); } },
        { "Calf Reverb",            [] (double r) { return makeLv2 ("Calf Reverb", r); } },
    };
    return list;
}

std::map<std::pair<juce::String, double>, double> nsPerFrame;

void run (benchmark::State& state, const Candidate& candidate, double rate)
{
    auto subject = candidate.make (rate);
    if (subject == nullptr)
    {
        state.SkipWithError ("not available on this machine");
        return;
    }

    juce::AudioBuffer<float> noise (2, blockSize), buffer (2, blockSize);
    std::mt19937 random (1);
    std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < blockSize; ++i)
            noise.setSample (ch, i, unit (random));

    for (int warm = 0; warm < 50; ++warm)
    {
        buffer.makeCopyOf (noise, true);
        subject->process (buffer);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (noise, true);
        subject->process (buffer);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.SetItemsProcessed ((int64_t) state.iterations() * blockSize);   // frames
}

/** Keeps each run's cost per frame for the ratio table. */
class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& r : runs)
        {
            if (r.error_occurred || r.iterations == 0)
                continue;
            const auto name = juce::String (r.benchmark_name()).upToLastOccurrenceOf ("/", false, false);
            const auto rate = juce::String (r.benchmark_name()).fromLastOccurrenceOf ("/", false, false).getDoubleValue();
            nsPerFrame[{ name, rate }] = r.GetAdjustedRealTime() / blockSize;   // time unit: ns
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;   // a fresh install: Halvane starts on its "Default" preset

    for (const auto& candidate : candidates())
        for (double rate : rates)
            benchmark::RegisterBenchmark ((juce::String (candidate.label) + "/" + juce::String ((int) rate)).toRawUTF8(),
                                          [&candidate, rate] (benchmark::State& s) { run (s, candidate, rate); })
                ->Unit (benchmark::kNanosecond);

    benchmark::Initialize (&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    std::printf ("\n%-24s %14s %14s %14s\n", "ns per stereo frame", "44.1 kHz", "48 kHz", "96 kHz");
    for (const auto& candidate : candidates())
    {
        std::printf ("%-24s", candidate.label);
        for (double rate : rates)
        {
            const auto it = nsPerFrame.find ({ candidate.label, rate });
            const auto plate = nsPerFrame.find ({ "Dragonfly Plate Reverb", rate });
            if (it == nsPerFrame.end())
                std::printf (" %14s", "n/a");
            else if (plate == nsPerFrame.end())
                std::printf (" %8.1f      ", it->second);
            else
                std::printf (" %7.1f (%.2fx)", it->second, it->second / plate->second);
        }
        std::printf ("\n");
    }
    std::printf ("(ratios to Dragonfly Plate Reverb at the same rate)\n");
    benchmark::Shutdown();
    return 0;
}
