/*
 * Pushes one block of bytes through the processor's state calls or through the preset file path,
 * and can then check the parameters. The core and the input file's path last as long as the
 * harness, so each input meets the state that earlier ones left behind.
 */
#include "ReaderHarness.h"

#include "presets/PresetLibrary.h"
#include "processor/ZelCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

ReaderHarness::ReaderHarness()
{
    core = std::make_unique<ZelCore>();
    presets = juce::File (core->getPresetsDirectory());
    presetFile = presets.getChildFile ("Input.halvane");
}

ReaderHarness::~ReaderHarness() = default;

void ReaderHarness::feedState (const void* data, size_t size)
{
    // The host never hands over more than fits an int.
    const int bytes = (int) std::min<size_t> (size, (size_t) std::numeric_limits<int>::max());

    if (ZelCore::readState (data, size).ok())
    {
        core->setStateInformation (data, bytes);

        // An accepted input is also saved, and the core's own output is loaded as a second state.
        juce::MemoryBlock saved;
        core->getStateInformation (saved);
        core->setStateInformation (saved.getData(), (int) saved.getSize());
    }
    else
    {
        // Refused blocks go all the way in too: the processor must refuse them the same way.
        core->setStateInformation (data, bytes);
    }
}

void ReaderHarness::feedPreset (const void* data, size_t size)
{
    // An empty input deletes the file, since replaceWithData does that for zero bytes; the load
    // below then gets a path with no file.
    presetFile.replaceWithData (data, size);

    core->loadPresetFile (presetFile.getFullPathName());

    const auto files = PresetLibrary::findPresetFiles (presets, "halvane", true);
    auto entries = PresetLibrary::buildEntries (files, presets, PresetLibrary::readFavourites (presets));

    for (auto& entry : entries)
    {
        if (entry.path == presetFile.getFullPathName())
        {
            PresetLibrary::MetadataEdit edit;
            edit.tags = "fuzz";
            juce::Array<PresetEntry> all { entry };
            PresetLibrary::applyMetadataEdit (entry, all, edit);
        }
    }

    core->setCurrentPresetPath ({});
    PresetLibrary::stepPreset (*core, "halvane", +1);
}

bool ReaderHarness::parametersAreSane() const
{
    for (auto* parameter : core->getParameters())
    {
        const auto value = parameter->getValue();

        // NaN makes both range comparisons false, so without the isfinite test it would pass.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return false;
    }

    return true;
}
