#pragma once

#include <juce_core/juce_core.h>

#include <memory>

class ZelCore;

/** One processor over a private home folder, and the reader paths that take documents from
    outside, each fed one input: the fuzz targets and the replay test share it, so a kept input
    replays through exactly the code that failed on it. The caller points HOME at a private
    folder first: the processor resolves its settings and presets from there. */
class ReaderHarness
{
public:
    ReaderHarness();
    ~ReaderHarness();

    /** The input as host state: the processor's state reader and, when it accepts, the whole
        load and a save of the result. */
    void feedState (const void* data, size_t size);

    /** The input as a preset file in the presets folder: loaded by the processor, listed and
        built into an entry (metadata read), its metadata edited and read back, stepped to. */
    void feedPreset (const void* data, size_t size);

    /** True when every parameter holds a finite value in 0..1. */
    bool parametersAreSane() const;

    ZelCore& getCore() { return *core; }

private:
    juce::File presets, presetFile;
    std::unique_ptr<ZelCore> core;
};
