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

    /** Makes the parameter changes this thread makes from now until endChangeSet one change for
        the engine (a preset or state load): the engine keeps playing the old values, then takes
        all the new ones between two blocks, at deliverChangeSet. Changes from other threads (a
        host's automation on its audio thread) still go straight to the engine. Allocates
        nothing. One change set at a time. */
    void beginChangeSet() noexcept;
    void endChangeSet() noexcept;

    /** The audio thread, before a block: hands the engine the last finished change set, all of
        it, if one is waiting and no newer one is being written. Allocates and locks nothing. */
    void deliverChangeSet() noexcept
    {
        // Nearly every block finds nothing new: two loads, in line in the callback.
        if (serial.load (std::memory_order_acquire) != delivered.load (std::memory_order_relaxed))
            takeChangeSet();
    }

private:
    Params& params;
    ReverbEngine& engine;
    std::array<std::pair<juce::String, ReverbEngine::Parameter>, ReverbEngine::numParameters> routes;
    std::array<std::atomic<float>, ReverbEngine::numParameters> values {};    // the parameters' own values
    std::array<std::atomic<float>, ReverbEngine::numParameters> offsets {};   // the host's modulation
    std::array<bool, ReverbEngine::numParameters> switches {};                 // Params::isSwitch

    // The change set: which thread writes one, what it changed, and the values it publishes.
    // serial is odd while a set is written and even once it is complete (a sequence lock the
    // reader only ever tries, never waits on); delivered is the last serial the engine took.
    std::atomic<juce::Thread::ThreadID> changeSetThread { nullptr };
    std::array<float, ReverbEngine::numParameters> valuesBefore {};
    std::array<std::atomic<float>, ReverbEngine::numParameters> published {};
    std::atomic<juce::uint32> publishedMask { 0 };
    std::atomic<juce::uint32> serial { 0 };
    std::atomic<juce::uint32> delivered { 0 };   // written by the audio thread only

    bool inChangeSet() const noexcept;
    void takeChangeSet() noexcept;
    void sendToEngine (std::size_t route) noexcept;

    int routeOf (const juce::String& parameterID) const noexcept;

    /** What the engine gets for a route: the value plus its modulation; a switch's rounded to
        on or off as the parameter itself rounds. */
    float modulated (std::size_t route) const noexcept;
    float modulated (std::size_t route, float value) const noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EngineBinding)
};
