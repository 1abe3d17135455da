#pragma once

#include "formats/clap/ClapAbi.h"

namespace halvane::clap
{
/** The module's preset-discovery factory: one provider that shows a host's preset browser the
    presets folder (every "halvane" file in it, with name, author, bank, tags, description and
    favourite flag) and, inside the plug-in, those factory presets whose installed file is gone.
    A factory preset's load key is its path below the presets folder ("ZEL/FX/Kick Boom.halvane").
    Files that are not presets of ours are reported to the host's error callback and skipped. */
const clap_preset_discovery_factory_t* presetDiscoveryFactory() noexcept;

/** The provider's id and the plug-in id its presets are for. */
constexpr const char* presetProviderId = "com.quillfen.halvane.presets";
constexpr const char* pluginId = "com.quillfen.halvane";
} // namespace halvane::clap
