#pragma once

#include "dsp/ReverbEngine.h"
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>

/** Connects the parameter set to the engine: listens to every parameter and hands each new
    plain value to ReverbEngine::setParameter, on whichever thread the parameter changed. Takes
    every current value once at construction; stops listening at destruction, so it must go
    before the parameter set and the engine. */
class EngineBinding : public juce::AudioProcessorValueTreeState::Listener
{
public:
    EngineBinding (Params& params, ReverbEngine& engine);
    ~EngineBinding() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** A host's modulation of a parameter (CLAP): the engine gets the parameter's value plus
        offset (limited to 0..1 by the engine) until the offset changes; the parameter itself
        keeps its value, and later changes of it carry the offset too. Any thread, allocates
        nothing. */
    void setModulation (const juce::String& parameterID, float offset) noexcept;

private:
    Params& params;
    ReverbEngine& engine;
    std::array<std::pair<juce::String, ReverbEngine::Parameter>, ReverbEngine::numParameters> routes;
    std::array<std::atomic<float>, ReverbEngine::numParameters> values {};    // the parameters' own values
    std::array<std::atomic<float>, ReverbEngine::numParameters> offsets {};   // the host's modulation
    std::array<bool, ReverbEngine::numParameters> switches {};                 // Params::isSwitch

    int routeOf (const juce::String& parameterID) const noexcept;

    /** What the engine gets for a route: the value plus its modulation; a switch's rounded to
        on or off as the parameter itself rounds. */
    float modulated (std::size_t route) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineBinding)
};
