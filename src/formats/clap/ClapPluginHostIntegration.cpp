// Ports, their activation, latency, tail, render mode and controller pages.

#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPluginShared.h"

#include "formats/clap/ClapParamIds.h"
#include "formats/clap/ClapRemoteControls.h"
#include "processor/ZelCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvane::clap
{
using namespace adapter;

// Reads as no ports at all until the plug-in is initialised; portInfo and setPortActive take their
// index limit from here.
uint32_t ClapPlugin::portCount (bool isInput) const
{
    return initialised ? (uint32_t) processor->getBusCount (isInput) : 0;
}

bool ClapPlugin::portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (! initialised || index >= portCount (isInput))
        return false;

    const auto* bus = processor->getBus (isInput, (int) index);
    // The default layout, not the current one: a disabled JUCE bus has a current layout of zero
    // channels, and the port must still be described in full.
    const auto channels = (uint32_t) bus->getDefaultLayout().size();

    info = {};
    info.id = index;
    copyText (bus->getName(), info.name, CLAP_NAME_SIZE);
    info.flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u;
    info.channel_count = channels;
    // A count other than 1 or 2 has no standard type here: 6 channels give a null type and
    // channel_count 6.
    info.port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;

    // The main input and the main output share their buffers when the host wants that.
    const bool otherSideHasMain = processor->getBusCount (! isInput) > 0;
    // The 0 is the id of the other side's first port, since ids equal indices. Port 1 gets
    // CLAP_INVALID_ID and shares nothing.
    info.in_place_pair = index == 0 && otherSideHasMain ? 0u : CLAP_INVALID_ID;
    return true;
}

// Only input port 1 can be switched. For other ports the answer is the request itself: activating
// succeeds with nothing to do, deactivating is refused.
bool ClapPlugin::setPortActive (bool isInput, uint32_t index, bool isActive, uint32_t sampleSize)
{
    // Only while deactivated (no switching while processing), and 32-bit buffers only.
    if (! initialised || active.load() || ! onMainThreadNow() || sampleSize == 64)
        return false;

    if (index >= portCount (isInput))
        return false;

    if (isInput && index == 1)
    {
        sideChainPortActive.store (isActive);
        return true;
    }

    return isActive;   // the main pair is always in use
}

uint32_t ClapPlugin::latency() const
{
    // Clamped before the cast, as -1 would otherwise turn into 4294967295 samples.
    return initialised ? (uint32_t) std::max (0, processor->getLatencySamples()) : 0;
}

uint32_t ClapPlugin::tail() const
{
    if (! initialised)
        return 0;

    // CLAP reads INT32_MAX and above as an infinite tail; hosts that keep the value in a signed
    // 32-bit integer still see it positive.
    constexpr auto infinite = (uint32_t) std::numeric_limits<int32_t>::max();
    const double seconds = processor->getTailLengthSeconds();
    // The rate is 0 until the processor has been given one; 48000 then makes the estimate, so 2.5
    // seconds give 120000 frames.
    const double rate = processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 48000.0;

    // Written as a negation so that NaN, which fails every ordered comparison, also ends up as no
    // tail.
    if (! (seconds >= 0.0))
        return 0;
    // Compared as double before the cast, because converting an out-of-range double to uint32_t is
    // undefined. At 48000 Hz a tail of 44740 seconds already counts as infinite.
    if (! std::isfinite (seconds) || seconds * rate >= (double) infinite)
        return infinite;
    // Rounds up so a fraction of a frame is not cut off: 0.48 frames become 1.
    return (uint32_t) std::ceil (seconds * rate);
}

bool ClapPlugin::setRenderMode (clap_plugin_render_mode mode)
{
    if (! initialised || (mode != CLAP_RENDER_REALTIME && mode != CLAP_RENDER_OFFLINE))
        return false;

    processor->setNonRealtime (mode == CLAP_RENDER_OFFLINE);
    return true;
}

//==================================================================================================
uint32_t ClapPlugin::remoteControlsCount() const
{
    // The pages are rebuilt on each call here and in remoteControlsPage, so an index holds only
    // while both calls build the same list.
    return core != nullptr ? (uint32_t) remoteControlsPages (core->getParams()).size() : 0;
}

bool ClapPlugin::remoteControlsPage (uint32_t index, clap_remote_controls_page_t& page) const
{
    if (core == nullptr)
        return false;

    const auto pages = remoteControlsPages (core->getParams());
    if (index >= pages.size())
        return false;

    const auto& source = pages[index];
    page = {};
    copyText (source.section, page.section_name, sizeof (page.section_name));
    copyText (source.name, page.page_name, sizeof (page.page_name));
    // Ids start at 1 and follow the position, so reordering the pages changes them.
    page.page_id = index + 1;
    page.is_for_preset = false;

    for (std::size_t knob = 0; knob < source.parameterIds.size(); ++knob)
    {
        // Set before the search, so a knob with an empty or unmatched id stays unassigned rather
        // than keeping the 0 that clearing the page left.
        page.param_ids[knob] = CLAP_INVALID_ID;

        for (const auto& param : params)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param.parameter))
                if (source.parameterIds[knob].isNotEmpty() && withId->paramID == source.parameterIds[knob])
                    page.param_ids[knob] = param.id;
    }

    return true;
}
} // namespace halvane::clap
