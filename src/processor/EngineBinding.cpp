/*
 * Feeds parameter values to the reverb engine, adding a modulation offset per route on the way. A
 * single change is stored and sent at once; changes made between beginChangeSet and endChangeSet
 * on one thread are held back and published together, and takeChangeSet later hands them to the
 * engine. Publisher and taker share no lock: a serial number, odd during writing, tells the taker
 * whether its copy is whole. Begin and end must come in pairs on the same thread, one set at a
 * time, since there is a single snapshot and a single thread slot.
 */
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
    // Must be filled before the loop below, whose parameterChanged calls already read it through
    // modulated.
    for (std::size_t i = 0; i < routes.size(); ++i)
        switches[i] = Params::isSwitch (routes[i].first);

    for (const auto& info : Params::table())
    {
        // Listening starts before the current value is pushed, so a change arriving between the
        // two lines is still heard.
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

    // Stored before the change-set test, because endChangeSet finds what changed by comparing
    // these values with the snapshot. The offset is not included.
    const auto r = (std::size_t) route;
    values[r].store (newValue, std::memory_order_relaxed);

    // Part of a change set: the engine hears of it when the whole set is there.
    if (! inChangeSet())
        sendToEngine (r);
}

void EngineBinding::sendToEngine (std::size_t r) noexcept
{
    engine.setParameter (routes[r].second, modulated (r));
}

float EngineBinding::modulated (std::size_t r) const noexcept
{
    return modulated (r, values[r].load (std::memory_order_relaxed));
}

float EngineBinding::modulated (std::size_t r, float value) const noexcept
{
    // The offset is added first, so a switch is decided on the sum, not on the value alone.
    const float sum = value + offsets[r].load (std::memory_order_relaxed);
    return switches[r] ? Params::switchPosition (sum) : sum;
}

// True just for the thread that opened the set; changes from other threads still go straight to
// the engine.
bool EngineBinding::inChangeSet() const noexcept
{
    const auto writer = changeSetThread.load (std::memory_order_relaxed);
    return writer != nullptr && writer == juce::Thread::getCurrentThreadId();
}

void EngineBinding::beginChangeSet() noexcept
{
    for (std::size_t r = 0; r < values.size(); ++r)
        valuesBefore[r] = values[r].load (std::memory_order_relaxed);

    changeSetThread.store (juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
}

void EngineBinding::endChangeSet() noexcept
{
    changeSetThread.store (nullptr, std::memory_order_relaxed);

    juce::uint32 mask = 0;

    // One bit per route, so routes must not exceed 32: changes to routes 1 and 3 give 2 + 8 = 10.
    // A value that moved and came back leaves its bit clear.
    for (std::size_t r = 0; r < values.size(); ++r)
        if (values[r].load (std::memory_order_relaxed) != valuesBefore[r])
            mask |= 1u << r;

    // A set that changed nothing is no news for the engine.
    if (mask == 0)
        return;

    // Odd while written: a reader that sees an odd serial, or a serial that moved while it
    // read, leaves the set for the next block. A set not yet delivered is merged, not lost.
    const auto previous = serial.load (std::memory_order_relaxed);
    serial.store (previous + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_seq_cst);

    // Whether the previous set reached the engine is only known late; merging when in doubt
    // hands the engine some values twice, never too few.
    if (delivered.load (std::memory_order_relaxed) != previous)
        mask |= publishedMask.load (std::memory_order_relaxed);

    // Every value is copied, not just the changed ones, because a merged mask can name routes from
    // the earlier set.
    for (std::size_t r = 0; r < values.size(); ++r)
        published[r].store (values[r].load (std::memory_order_relaxed), std::memory_order_relaxed);

    publishedMask.store (mask, std::memory_order_relaxed);
    serial.store (previous + 2, std::memory_order_release);
}

// Tries once and never waits. With 4 delivered, serial 6 is taken, while 7 means a write is under
// way; delivered then stays 4, so a later call tries again.
void EngineBinding::takeChangeSet() noexcept
{
    const auto before = serial.load (std::memory_order_acquire);

    if (before == delivered.load (std::memory_order_relaxed) || (before & 1u) != 0)
        return;

    std::array<float, ReverbEngine::numParameters> set;
    const auto mask = publishedMask.load (std::memory_order_relaxed);

    for (std::size_t r = 0; r < set.size(); ++r)
        set[r] = published[r].load (std::memory_order_relaxed);

    // Keeps the second look at the serial after the copying; otherwise a half-replaced set could
    // pass as whole.
    std::atomic_thread_fence (std::memory_order_acquire);

    if (serial.load (std::memory_order_relaxed) != before)
        return;

    delivered.store (before, std::memory_order_relaxed);

    for (std::size_t r = 0; r < set.size(); ++r)
        if ((mask & (1u << r)) != 0)
            engine.setParameter (routes[r].second, modulated (r, set[r]));
}

void EngineBinding::setModulation (const juce::String& id, float offset) noexcept
{
    const int route = routeOf (id);
    if (route < 0 || ! std::isfinite (offset))
        return;

    // The offset replaces the previous one and leaves the value alone: 0.5 with offset 0.2 sends
    // 0.7 for a route that is no switch, and offset 0 brings back 0.5.
    const auto r = (std::size_t) route;
    offsets[r].store (offset, std::memory_order_relaxed);
    sendToEngine (r);
}
