#include "processor/EngineBinding.h"

#include <cmath>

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
    for (std::size_t i = 0; i < routes.size(); ++i)
        switches[i] = Params::isSwitch (routes[i].first);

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

int EngineBinding::routeOf (const juce::String& id) const noexcept
{
    for (std::size_t i = 0; i < routes.size(); ++i)
        if (id == routes[i].first)
            return (int) i;

    return -1;
}

void EngineBinding::parameterChanged (const juce::String& id, float newValue)
{
    const int route = routeOf (id);
    if (route < 0)
        return;

    const auto r = (std::size_t) route;
    values[r].store (newValue, std::memory_order_relaxed);
    engine.setParameter (routes[r].second, modulated (r));
}

float EngineBinding::modulated (std::size_t r) const noexcept
{
    const float sum = values[r].load (std::memory_order_relaxed) + offsets[r].load (std::memory_order_relaxed);
    return switches[r] ? Params::switchPosition (sum) : sum;
}

void EngineBinding::setModulation (const juce::String& id, float offset) noexcept
{
    const int route = routeOf (id);
    if (route < 0 || ! std::isfinite (offset))
        return;

    const auto r = (std::size_t) route;
    offsets[r].store (offset, std::memory_order_relaxed);
    engine.setParameter (routes[r].second, modulated (r));
}
