#pragma once

#include "dsp/ReverbEngine.h"
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>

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

private:
    Params& params;
    ReverbEngine& engine;
    std::array<std::pair<juce::String, ReverbEngine::Parameter>, ReverbEngine::numParameters> routes;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineBinding)
};
