// The module's one export, clap_entry, with Halvane's descriptor and the plug-in factory.

#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPresetDiscovery.h"

#include <cstring>
#include <mutex>

using namespace halvane::clap;

namespace
{
const char* const features[] = { pluginFeatureAudioEffect, pluginFeatureReverb, nullptr };

/** Hosts store the id with their projects: it never changes. */
const clap_plugin_descriptor_t descriptor {
    clapVersion,
    pluginId,
    "Halvane Plugin",
    "ZEL-Quillfen",
    "",
    "",
    "",
    "4.0.4",
    "Halvane",
    features
};

/** init and deinit may come from several hosts' threads (a scanner next to the real host);
    they count their calls and do no more than that. JUCE starts with the first instance. */
std::mutex entryLock;
int entryUsers = 0;

bool isInitialised()
{
    const std::lock_guard<std::mutex> lock (entryLock);
    return entryUsers > 0;
}

const clap_plugin_factory_t factory {
    [] (const clap_plugin_factory_t*) -> uint32_t { return 1; },
    [] (const clap_plugin_factory_t*, uint32_t index) -> const clap_plugin_descriptor_t*
    {
        return index == 0 ? &descriptor : nullptr;
    },
    [] (const clap_plugin_factory_t*, const clap_host_t* host, const char* pluginId) -> const clap_plugin_t*
    {
        if (host == nullptr || ! clap_version_is_compatible (host->clap_version) || pluginId == nullptr
            || std::strcmp (pluginId, descriptor.id) != 0 || ! isInitialised())
            return nullptr;

        return (new ClapPlugin (host, &descriptor, createPluginFilter))->clapPlugin();
    }
};

bool entryInit (const char* pluginPath)
{
    if (pluginPath == nullptr)
        return false;

    const std::lock_guard<std::mutex> lock (entryLock);
    ++entryUsers;
    return true;
}

void entryDeinit()
{
    const std::lock_guard<std::mutex> lock (entryLock);
    if (entryUsers > 0)
        --entryUsers;
}

const void* entryGetFactory (const char* factoryId)
{
    if (factoryId == nullptr || ! isInitialised())
        return nullptr;

    if (std::strcmp (factoryId, CLAP_PLUGIN_FACTORY_ID) == 0)
        return &factory;

    if (std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID) == 0
        || std::strcmp (factoryId, CLAP_PRESET_DISCOVERY_FACTORY_ID_COMPAT) == 0)
        return presetDiscoveryFactory();

    return nullptr;
}
} // namespace

extern "C" __attribute__ ((visibility ("default"))) const clap_plugin_entry_t clap_entry {
    clapVersion,
    entryInit,
    entryDeinit,
    entryGetFactory
};
