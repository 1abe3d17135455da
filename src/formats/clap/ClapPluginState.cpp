// State and presets: the host's project state and presets its browser found.

#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPluginShared.h"

#include "processor/ZelCore.h"

#include <cstring>

namespace halvane::clap
{
using namespace adapter;

bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (! initialised || stream.write == nullptr)
        return false;

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    std::size_t written = 0;
    int emptyWritesInARow = 0;

    // A host stream may take fewer bytes than offered, none at all for a while: keep writing
    // until all are taken. -1 (any negative count) is the stream's error; a stream that keeps
    // taking nothing is given up on, so the host's main thread never hangs in here.
    while (written < block.getSize())
    {
        const auto result = stream.write (&stream, bytes + written, block.getSize() - written);

        if (result < 0 || (uint64_t) result > block.getSize() - written)
            return false;

        if (result == 0)
        {
            if (++emptyWritesInARow >= maxEmptyStreamWrites)
                return false;
            continue;
        }

        emptyWritesInARow = 0;
        written += (std::size_t) result;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (! initialised || stream.read == nullptr || ! onMainThreadNow())
        return false;

    juce::MemoryBlock block;
    char chunk[4096];

    for (;;)
    {
        const auto result = stream.read (&stream, chunk, sizeof (chunk));
        if (result < 0)
            return false;
        if (result == 0)
            break;
        if (block.getSize() + (std::size_t) result > maxStateBytes)
            return false;
        block.append (chunk, (std::size_t) result);
    }

    // The processor keeps its state as copyXmlToBinary's blob of a "zel" document; anything
    // else (nothing at all, noise, a stream cut short, a document too large or too deep, another
    // root) is refused here and leaves the plug-in as it was.
    if (block.getSize() == 0 || ! ZelCore::readState (block.getData(), block.getSize()).ok())
        return false;

    {
        const ThreadMark::Scope fromHost (hostChangeThread);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    if (core != nullptr)
        announcedPresetPath = core->getCurrentPresetPath();

    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

bool ClapPlugin::loadPresetFrom (uint32_t kind, const char* location, const char* loadKey)
{
    if (! initialised || core == nullptr || ! onMainThreadNow())
        return false;

    bool loaded = false;

    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
        loaded = core->loadPresetFile (juce::String::fromUTF8 (location));
    else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey != nullptr)
        loaded = core->loadFactoryPreset (juce::String::fromUTF8 (loadKey));

    if (! loaded)
    {
        if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
            hostPresetLoad->on_error (host, kind, location, loadKey, 0,
                                      kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? "no such factory preset"
                                                                                    : "not a readable Halvane preset");
        return false;
    }

    // The host chose it: nothing to tell it.
    announcedPresetPath = core->getCurrentPresetPath();
    return true;
}

void ClapPlugin::announcePresetLoad()
{
    // A preset loaded, saved or renamed in the plug-in becomes the one the host's browser shows.
    if (core == nullptr || hostPresetLoad == nullptr || hostPresetLoad->loaded == nullptr)
        return;

    const auto path = core->getCurrentPresetPath();
    if (path == announcedPresetPath || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;

    announcedPresetPath = path;
    hostPresetLoad->loaded (host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.toRawUTF8(), nullptr);
}
} // namespace halvane::clap
