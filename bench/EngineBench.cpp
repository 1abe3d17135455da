// Cost of the reverb per stereo frame, next to the reverbs producers pick instead.
//
// Every processor runs blocks of 512 and of 64 frames of the same noise. Halvane is loaded from
// its built VST3 through JUCE's plug-in host, exactly as the other plug-ins are, so the comparison
// is fair to all of them; two more rows run the engine directly, frame by frame through its
// reference form and in blocks, to show what the block form gains. At the end a table gives each
// one's cost as a ratio to Dragonfly Plate, measured just before and just after it at the same rate
// and block size: on a shared machine whose speed drifts within minutes, a ratio to a Plate run
// from another part of the run says as much about the drift as about the two reverbs.

#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <map>
#include <random>

namespace
{
constexpr int maxBlockSize = 512;
const int blockSizes[] = { 512, 64 };
const double rates[] = { 44100.0, 48000.0, 96000.0 };

/** Anything that processes stereo blocks in place. */
struct Subject
{
    virtual ~Subject() = default;
    virtual void process (juce::AudioBuffer<float>& buffer) = 0;
    bool silenceAfterWarmUp = false;   // measures the tail decaying into silence
    bool silentThroughout = false;     // an instance on a quiet bus: never any sound
};

struct JuceReverb : Subject
{
    explicit JuceReverb (double rate) { reverb.setSampleRate (rate); }
    void process (juce::AudioBuffer<float>& b) override { reverb.processStereo (b.getWritePointer (0), b.getWritePointer (1), b.getNumSamples()); }
    juce::Reverb reverb;
};

struct JuceDspReverb : Subject
{
    explicit JuceDspReverb (double rate) { reverb.prepare ({ rate, (juce::uint32) maxBlockSize, 2 }); }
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
        plugin->setPlayConfigDetails (2, 2, rate, maxBlockSize);
        plugin->prepareToPlay (rate, maxBlockSize);
        scratch.setSize (std::max (2, std::max (plugin->getTotalNumInputChannels(), plugin->getTotalNumOutputChannels())), maxBlockSize);
    }
    ~Hosted() override { plugin->releaseResources(); }

    void process (juce::AudioBuffer<float>& b) override
    {
        const int n = b.getNumSamples();
        scratch.setSize (scratch.getNumChannels(), n, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            scratch.copyFrom (ch, 0, b, ch, 0, n);
        plugin->processBlock (scratch, midi);
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, scratch, ch, 0, n);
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
    return format.createInstanceFromDescription (*found[0], rate, maxBlockSize, error);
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

enum class Variant { defaults, everyStage, silence, idle, off };

std::unique_ptr<Subject> makeHalvane (double rate, Variant variant)
{
    juce::VST3PluginFormat vst3;
    auto plugin = loadPlugin (vst3, HALVANE_VST3_PATH, rate);
    if (plugin == nullptr)
        return {};

    if (variant == Variant::off)
        plugin->getParameters()[0]->setValueNotifyingHost (0.0f);

    if (variant == Variant::everyStage)
    {
        auto& p = plugin->getParameters();
        // Harmonic tune 0.2 and amount 0.5 run all four shifters; ducking, both reductions and
        // half diffusion on; modulation stays on from the preset.
        const std::pair<int, float> settings[] = { { 12, 0.2f }, { 13, 0.5f }, { 15, 0.5f }, { 18, 0.5f },
                                                   { 19, 0.5f }, { 11, 0.5f }, { 9, 0.7f }, { 10, 0.5f } };
        for (auto [index, value] : settings)
            p[index]->setValueNotifyingHost (value);
    }

    auto subject = std::make_unique<Hosted> (std::move (plugin), rate);
    subject->silenceAfterWarmUp = variant == Variant::silence;
    subject->silentThroughout = variant == Variant::idle;
    return subject;
}

/** The engine without host or framework, on the plug-in's default settings: either in blocks or
    frame by frame through the network's reference form. */
struct DirectEngine : Subject
{
    DirectEngine (double rate, bool frameByFrame) : byFrame (frameByFrame)
    {
        using P = ReverbEngine::Parameter;
        const std::pair<P, float> defaults[] = {
            { P::on, 1.0f }, { P::wet, 0.2f }, { P::dry, 1.0f }, { P::preDelay, 0.0f }, { P::size, 0.85f },
            { P::highCut, 0.8f }, { P::lowCut, 0.0f }, { P::peakFrequency, 0.0f }, { P::peakGain, 0.5f },
            { P::modulationRate, 0.5f }, { P::modulationDepth, 0.2f }, { P::diffuse, 0.9f }, { P::harmonicTune, 0.0f },
            { P::harmonicAmount, 0.0f }, { P::stereoWidth, 1.0f }, { P::ducking, 0.0f }, { P::sideChain, 0.0f },
            { P::damp, 0.0f }, { P::bits, 1.0f }, { P::sampleRateDivider, 1.0f },
        };
        for (auto [which, value] : defaults)
            engine.setParameter (which, value);
        engine.setSampleRate ((float) rate);
    }

    void process (juce::AudioBuffer<float>& b) override
    {
        const juce::ScopedNoDenormals noDenormals;   // as the plug-in's callback runs it
        auto* left = b.getWritePointer (0);
        auto* right = b.getWritePointer (1);
        if (byFrame)
            for (int i = 0; i < b.getNumSamples(); ++i)
                engine.processSample (left[i], right[i], 0.0f, 0.0f);
        else
            engine.process (left, right, nullptr, nullptr, b.getNumSamples());
    }

    ReverbEngine engine;
    bool byFrame;
};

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
        { "Halvane Default",        [] (double r) { return makeHalvane (r, Variant::defaults); } },
        { "Halvane every stage",    [] (double r) { return makeHalvane (r, Variant::everyStage); } },
        { "Halvane tail to silence", [] (double r) { return makeHalvane (r, Variant::silence); } },
        { "Halvane idle",           [] (double r) { return makeHalvane (r, Variant::idle); } },
        { "Halvane off",            [] (double r) { return makeHalvane (r, Variant::off); } },
        { "engine, blocks",         [] (double r) { return std::unique_ptr<Subject> (new DirectEngine (r, false)); } },
        { "engine, frame by frame", [] (double r) { return std::unique_ptr<Subject> (new DirectEngine (r, true)); } },
        { "juce::Reverb",           [] (double r) { return std::unique_ptr<Subject> (new JuceReverb (r)); } },
        { "juce::dsp::Reverb",      [] (double r) { return std::unique_ptr<Subject> (new JuceDspReverb (r)); } },
        { "Dragonfly Plate Reverb", [] (double r) { return makeLv2 ("Dragonfly Plate Reverb", r); } },
        { "Dragonfly Room Reverb",  [] (double r) { return makeLv2 ("Dragonfly Room Reverb", r); } },
        { "Calf Reverb",            [] (double r) { return makeLv2 ("Calf Reverb", r); } },
    };
    return list;
}

std::map<std::tuple<juce::String, double, int>, double> nsPerFrame;

const char* const plateLabel = "Dragonfly Plate Reverb";

// The Plate run before the k-th other candidate at a rate and block size (and one after the last).
juce::String plateBefore (int k)
{
    return juce::String (plateLabel) + " #" + juce::String (k);
}

void run (benchmark::State& state, const Candidate& candidate, double rate, int blockSize)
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
    if (subject->silentThroughout)
        noise.clear();

    for (int warm = 0; warm < 50; ++warm)
    {
        buffer.makeCopyOf (noise, true);
        subject->process (buffer);
    }

    if (subject->silenceAfterWarmUp)
        noise.clear();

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
            // "label/rate/block"
            const juce::String full (r.benchmark_name());
            const auto block = full.fromLastOccurrenceOf ("/", false, false).getIntValue();
            const auto labelAndRate = full.upToLastOccurrenceOf ("/", false, false);
            const auto name = labelAndRate.upToLastOccurrenceOf ("/", false, false);
            const auto rate = labelAndRate.fromLastOccurrenceOf ("/", false, false).getDoubleValue();
            // CPU time: on a shared machine it leaves out the time spent waiting for a core.
            nsPerFrame[{ name, rate, block }] = r.GetAdjustedCPUTime() / block;   // time unit: ns
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    TempHome home;   // a fresh install: Halvane starts on its "Default" preset

    // Per rate and block size, Plate between every two others: Plate #0, the first, Plate #1, the
    // second, ..., the last, Plate #n.
    const Candidate* plate = nullptr;
    for (const auto& candidate : candidates())
        if (juce::String (candidate.label) == plateLabel)
            plate = &candidate;
    const auto add = [] (const juce::String& label, const Candidate& candidate, double rate, int blockSize)
    {
        benchmark::RegisterBenchmark ((label + "/" + juce::String ((int) rate) + "/" + juce::String (blockSize)).toRawUTF8(),
                                      [&candidate, rate, blockSize] (benchmark::State& s) { run (s, candidate, rate, blockSize); })
            ->Unit (benchmark::kNanosecond);
    };
    for (int blockSize : blockSizes)
        for (double rate : rates)
        {
            int k = 0;
            for (const auto& candidate : candidates())
            {
                if (&candidate == plate)
                    continue;
                if (plate != nullptr)
                    add (plateBefore (k++), *plate, rate, blockSize);
                add (candidate.label, candidate, rate, blockSize);
            }
            if (plate != nullptr)
                add (plateBefore (k), *plate, rate, blockSize);
        }

    benchmark::Initialize (&argc, argv);
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);

    for (int blockSize : blockSizes)
    {
        std::printf ("\n%-24s %14s %14s %14s   (block %d)\n", "ns per stereo frame", "44.1 kHz", "48 kHz", "96 kHz", blockSize);
        int k = 0;
        for (const auto& candidate : candidates())
        {
            const bool isPlate = juce::String (candidate.label) == plateLabel;
            std::printf ("%-24s", candidate.label);
            for (double rate : rates)
            {
                if (isPlate)
                {
                    // Its runs of this rate: the fastest and the slowest.
                    double least = 0.0, most = 0.0;
                    int j = 0;
                    for (; nsPerFrame.count ({ plateBefore (j), rate, blockSize }) != 0; ++j)
                    {
                        const double ns = nsPerFrame[{ plateBefore (j), rate, blockSize }];
                        least = j == 0 ? ns : std::min (least, ns);
                        most = j == 0 ? ns : std::max (most, ns);
                    }
                    if (j == 0)
                        std::printf (" %14s", "n/a");
                    else
                        std::printf (" %6.1f to %5.1f", least, most);
                    continue;
                }
                const auto it = nsPerFrame.find ({ candidate.label, rate, blockSize });
                const auto before = nsPerFrame.find ({ plateBefore (k), rate, blockSize });
                const auto after = nsPerFrame.find ({ plateBefore (k + 1), rate, blockSize });
                if (it == nsPerFrame.end())
                    std::printf (" %14s", "n/a");
                else if (before == nsPerFrame.end() || after == nsPerFrame.end())
                    std::printf (" %8.1f      ", it->second);
                else
                    std::printf (" %7.1f (%.2fx)", it->second, it->second / (0.5 * (before->second + after->second)));
            }
            std::printf ("\n");
            if (! isPlate)
                ++k;
        }
    }
    std::printf ("(ratios to Dragonfly Plate Reverb at the same rate and block size, the mean of its runs just before and after)\n");
    benchmark::Shutdown();
    return 0;
}
