/*
 * Builds four fixed controller pages from the ids held in Params, in knob order.
 */
#include "formats/clap/ClapRemoteControls.h"

#include "processor/Params.h"

namespace halvane::clap
{
std::vector<RemoteControlsPage> remoteControlsPages (const Params& p)
{
    // Slots a page does not name become empty strings: Tone gives four ids, so its last four knobs
    // stay unassigned.
    return {
        { "Reverb", "Reverb", { p.sizeId, p.dampId, p.delayId, p.diffuseId, p.modRateId, p.modDepthId,
                                p.harmonicTuneId, p.harmonicAmountId } },
        { "Tone", "Tone", { p.lowCutId, p.highCutId, p.peakFreqId, p.peakAmountId } },
        { "Ducking & Width", "Ducking & Width", { p.duckingId, p.sidechainId, p.stereoId } },
        { "Lo-fi & Mix", "Lo-fi & Mix", { p.bitsId, p.sampleRateId, p.dryId, p.wetId, p.onId } },
    };
}
} // namespace halvane::clap
