#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

class Params;

namespace halvane::clap
{
/** One page of a hardware controller's eight knobs: the parameter ids on it, left to right
    (an empty id leaves that knob unassigned). */
struct RemoteControlsPage
{
    juce::String section;
    juce::String name;
    std::array<juce::String, 8> parameterIds;
};

/** The parameters as a producer reaches for them on a controller, every one exactly once:

        Reverb           SIZE  DAMP  DELAY  DIFFUSE  MOD RATE  MOD AMOUNT  TUNE  TUNE AMOUNT
        Tone             LOW CUT  HIGH CUT  PEAK FREQ  PEAK
        Ducking & Width  DUCKING  S-CHAIN  STEREO
        Lo-fi & Mix      BITS  SR  DRY  WET  ON
*/
std::vector<RemoteControlsPage> remoteControlsPages (const Params& params);
} // namespace halvane::clap
