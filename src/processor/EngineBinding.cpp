#include "processor/EngineBinding.h"

using P = ReverbEngine::Parameter;

EngineBinding::EngineBinding (Params& parameterSet, ReverbEngine& reverbEngine)
    : params (parameterSet),
      engine (reverbEngine),
      routes { { { params.onId, P::on },
                 { params.wetId, P::wet },
                 { params.dryId, P::dry },
                 { params.delayId, P::preDelay },
                 { params.sizeId, P::size },
                 { params.highCutId, P::highCut },
                 { params.lowCutId, P::lowCut },
                 { params.peakFreqId, P::peakFrequency },
                 { params.peakAmountId, P::peakGain },
                 { params.modRateId, P::modulationRate },
                 { params.modDepthId, P::modulationDepth },
                 { params.diffuseId, P::diffuse },
                 { params.harmonicTuneId, P::harmonicTune },
                 { params.harmonicAmountId, P::harmonicAmount },
                 { params.stereoId, P::stereoWidth },
                 { params.dampId, P::damp },
                 { params.duckingId, P::ducking },
                 { params.sidechainId, P::sideChain },
                 { params.bitsId, P::bits },
                 { params.sampleRateId, P::sampleRateDivider } } }
{
    for (const auto& info : Params::table())
    {
        params.state->addParameterListener (info.id, this);
        parameterChanged (info.id, params.idMap[info.id]->get());
    }
}

EngineBinding::~EngineBinding()
{
    for (const auto& info : Params::table())
        params.state->removeParameterListener (info.id, this);
}

void EngineBinding::parameterChanged (const juce::String& id, float newValue)
{
    for (const auto& [routeId, which] : routes)
    {
        if (id == routeId)
        {
            engine.setParameter (which, newValue);
            return;
        }
    }
}
