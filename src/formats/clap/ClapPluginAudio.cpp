// Audio and parameters: process and flush, host events in, edits out, the parameters extension.

#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPluginShared.h"

#include "processor/ZelCore.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace halvane::clap
{
using namespace adapter;

void ClapPlugin::silenceOutputs (const clap_process_t& data)
{
    if (data.audio_outputs == nullptr)
        return;

    for (uint32_t port = 0; port < data.audio_outputs_count; ++port)
    {
        auto& output = data.audio_outputs[port];
        if (output.data32 == nullptr)
            continue;

        for (uint32_t ch = 0; ch < output.channel_count; ++ch)
            if (output.data32[ch] != nullptr)
                std::fill_n (output.data32[ch], data.frames_count, 0.0f);

        output.constant_mask = ~uint64_t (0);
    }
}

clap_process_status ClapPlugin::process (const clap_process_t& data)
{
    if (! active.load() || ! processing.load())
    {
        silenceOutputs (data);
        return CLAP_PROCESS_ERROR;
    }

    // process and flush never overlap; a host that overlaps them is turned away.
    bool expected = false;
    if (! inAudioCallback.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
    {
        silenceOutputs (data);
        return CLAP_PROCESS_ERROR;
    }

    const ThreadMark::SoleScope audioCallback (audioCallbackThread);

    const auto* events = data.in_events;
    const uint32_t numEvents = events != nullptr && events->size != nullptr && events->get != nullptr ? events->size (events) : 0;
    uint32_t next = 0;

    // The block is cut at every parameter event, so each value takes effect at its own sample.
    // Events arrive sorted by time; one that is late is applied at once.
    for (uint32_t position = 0; position < data.frames_count;)
    {
        uint32_t end = data.frames_count;

        for (; next < numEvents; ++next)
        {
            const auto* event = events->get (events, next);

            if (! isAppliedEvent (event))
                continue;

            if (event->time > position)
            {
                end = std::min (end, event->time);
                break;
            }

            applyEvent (event);
        }

        end = std::min (end, position + sliceCapacity);
        renderSlice (data, position, end - position);
        position = end;
    }

    // Events at or past the end of the block (or all of them in an empty block).
    for (; next < numEvents; ++next)
        applyEvent (events->get (events, next));

    sendEditsToHost (data.out_events);

    if (data.audio_outputs != nullptr)
        for (uint32_t port = 0; port < data.audio_outputs_count; ++port)
            data.audio_outputs[port].constant_mask = 0;

    inAudioCallback.store (false, std::memory_order_release);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::renderSlice (const clap_process_t& data, uint32_t offset, uint32_t length)
{
    const int n = (int) length;
    const int channels = scratch.getNumChannels();
    const int inputChannels = processor->getTotalNumInputChannels();

    // Inputs into the processor's channels; anything the host did not connect is silence.
    for (std::size_t bus = 0; bus < inputBusChannels.size(); ++bus)
    {
        const auto [first, count] = inputBusChannels[bus];
        const clap_audio_buffer_t* port = data.audio_inputs != nullptr && bus < data.audio_inputs_count
                                        ? &data.audio_inputs[bus] : nullptr;

        for (int ch = 0; ch < count; ++ch)
        {
            const int target = first + ch;
            if (target < 0 || target >= channels)
                continue;

            const float* source = port != nullptr && port->data32 != nullptr && (uint32_t) ch < port->channel_count
                                ? port->data32[ch] : nullptr;

            if (source != nullptr)
                std::copy_n (source + offset, n, scratch.getWritePointer (target));
            else
                std::fill_n (scratch.getWritePointer (target), n, 0.0f);
        }
    }

    for (int ch = inputChannels; ch < channels; ++ch)
        std::fill_n (scratch.getWritePointer (ch), n, 0.0f);

    juce::AudioBuffer<float> view (scratch.getArrayOfWritePointers(), channels, n);

    {
        // The processor's callback lock is held only by a thread that suspends processing; this
        // thread never waits for it: while someone else holds it, the slice is silence.
        const juce::ScopedTryLock callbackLock (processor->getCallbackLock());

        if (! callbackLock.isLocked() || processor->isSuspended())
            view.clear();
        else
            processor->processBlock (view, noMidi);
    }

    // Outputs: every sample of the slice, nothing beyond it.
    if (data.audio_outputs == nullptr)
        return;

    for (std::size_t bus = 0; bus < outputBusChannels.size() && bus < data.audio_outputs_count; ++bus)
    {
        const auto [first, count] = outputBusChannels[bus];
        auto& port = data.audio_outputs[bus];

        if (port.data32 == nullptr)
            continue;

        for (uint32_t ch = 0; ch < port.channel_count; ++ch)
        {
            float* target = port.data32[ch];
            if (target == nullptr)
                continue;

            const int source = ch < (uint32_t) count ? first + (int) ch : -1;

            if (source >= 0 && source < channels)
                std::copy_n (scratch.getReadPointer (source), n, target + offset);
            else
                std::fill_n (target + offset, n, 0.0f);
        }
    }
}

bool ClapPlugin::isAppliedEvent (const clap_event_header_t* event) const noexcept
{
    if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
        return false;

    if (event->type == CLAP_EVENT_PARAM_VALUE)
        return event->size >= sizeof (clap_event_param_value_t);

    // Modulation of the whole parameter only: there are no notes, ports or channels to aim at.
    if (event->type == CLAP_EVENT_PARAM_MOD && event->size >= sizeof (clap_event_param_mod_t))
    {
        const auto& mod = *reinterpret_cast<const clap_event_param_mod_t*> (event);
        return mod.note_id == -1 && mod.port_index == -1 && mod.channel == -1 && mod.key == -1;
    }

    return false;
}

void ClapPlugin::applyEvent (const clap_event_header_t* event)
{
    // Notes, transport, modulation aimed at a note, port or channel and other spaces' events
    // are not for this plug-in.
    if (! isAppliedEvent (event))
        return;

    if (event->type == CLAP_EVENT_PARAM_MOD)
    {
        const auto& mod = *reinterpret_cast<const clap_event_param_mod_t*> (event);
        const int index = indexOf (mod.param_id);
        const auto* withId = index >= 0 ? params[(size_t) index].withId : nullptr;

        // On top of the automated value, which stays as it is (the host shows it unmodulated).
        if (core != nullptr && withId != nullptr && std::isfinite (mod.amount))
            core->setParameterModulation (withId->paramID, (float) std::clamp (mod.amount, -1.0, 1.0));

        return;
    }

    const auto& change = *reinterpret_cast<const clap_event_param_value_t*> (event);
    const int index = indexOf (change.param_id);

    if (index < 0 || ! std::isfinite (change.value))
        return;

    const auto value = (float) std::clamp (change.value, 0.0, 1.0);
    auto& entry = params[(size_t) index];

    // The engine takes the value at once. Everything else that follows the parameter (the
    // editor's controls, the value tree) hears of it on the main thread: its listeners lock,
    // allocate and post messages, none of which this thread may do.
    entry.parameter->setValue (value);

    if (core != nullptr && entry.withId != nullptr)
        core->setParameterForEngine (entry.withId->paramID);

    changedByHost[(size_t) index].store (true);
    if (! hostValuesPending.exchange (true) && host->request_callback != nullptr)
        host->request_callback (host);
}

void ClapPlugin::notifyHostValueChanges()
{
    if (! hostValuesPending.exchange (false))
        return;

    const ThreadMark::Scope fromHost (hostChangeThread);

    for (std::size_t i = 0; i < params.size(); ++i)
        if (changedByHost[i].exchange (false))
            params[i].parameter->sendValueChangedMessageToListeners (params[i].parameter->getValue());
}

void ClapPlugin::applyEvents (const clap_input_events_t* events)
{
    if (events == nullptr || events->size == nullptr || events->get == nullptr)
        return;

    const uint32_t count = events->size (events);
    for (uint32_t i = 0; i < count; ++i)
        applyEvent (events->get (events, i));
}

void ClapPlugin::sendEditsToHost (const clap_output_events_t* out)
{
    if (out == nullptr || out->try_push == nullptr)
        return;   // kept for the next process or flush

    ParamEdit edit;

    // An edit the host's queue refuses is held and sent first next time, so no value is lost
    // and no gesture is left open: a host must never see a parameter stuck "touched".
    while (heldEdit.has_value() || toHost.pop (edit))
    {
        if (heldEdit.has_value())
        {
            edit = *heldEdit;
            heldEdit.reset();
        }

        if (edit.index < 0 || edit.index >= (int) params.size())
            continue;

        const auto id = params[(size_t) edit.index].id;
        bool accepted = false;

        if (edit.kind == ParamEdit::Kind::value)
        {
            clap_event_param_value_t event {};
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
            event.param_id = id;
            event.cookie = nullptr;
            event.note_id = -1;
            event.port_index = -1;
            event.channel = -1;
            event.key = -1;
            event.value = edit.value;
            accepted = out->try_push (out, &event.header);
        }
        else
        {
            clap_event_param_gesture_t event {};
            const uint16_t type = edit.kind == ParamEdit::Kind::gestureBegin ? CLAP_EVENT_PARAM_GESTURE_BEGIN
                                                                              : CLAP_EVENT_PARAM_GESTURE_END;
            event.header = { sizeof (event), 0, CLAP_CORE_EVENT_SPACE_ID, type, 0 };
            event.param_id = id;
            accepted = out->try_push (out, &event.header);
        }

        if (! accepted)
        {
            heldEdit = edit;

            // Outside processing only a flush delivers it: ask for the next one. Not from here:
            // this may be the audio thread (a flush while active), where request_flush must not
            // be called, so the main thread asks.
            if (! processing.load() && ! flushWanted.exchange (true) && host->request_callback != nullptr)
                host->request_callback (host);

            return;
        }
    }
}

//==================================================================================================
int ClapPlugin::indexOf (clap_id id) const noexcept
{
    const auto found = std::lower_bound (idToIndex.begin(), idToIndex.end(), std::make_pair (id, std::numeric_limits<int>::min()));
    return found != idToIndex.end() && found->first == id ? found->second : -1;
}

bool ClapPlugin::paramInfo (uint32_t index, clap_param_info_t& info) const
{
    if (index >= params.size())
        return false;

    const auto& entry = params[index];
    auto* parameter = entry.parameter;

    info = {};
    info.id = entry.id;
    info.flags = (parameter->isAutomatable() ? CLAP_PARAM_IS_AUTOMATABLE : 0u)
               | (processor->getBypassParameter() == parameter ? CLAP_PARAM_IS_BYPASS : 0u)
               | (isSwitch (*parameter) ? CLAP_PARAM_IS_STEPPED : CLAP_PARAM_IS_MODULATABLE);
    info.cookie = nullptr;
    copyText (parameter->getName ((int) CLAP_NAME_SIZE - 1), info.name, CLAP_NAME_SIZE);
    info.module[0] = '\0';
    info.min_value = 0.0;
    info.max_value = 1.0;
    info.default_value = parameter->getDefaultValue();
    return true;
}

bool ClapPlugin::isSwitch (const juce::AudioProcessorParameter& parameter) const
{
    // The on switch and S-CHAIN hold only 0 or 1 (see Params::isSwitch): a host shows them as
    // two-state controls.
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);
    return core != nullptr && withId != nullptr && Params::isSwitch (withId->paramID);
}

bool ClapPlugin::paramValue (clap_id id, double& value) const
{
    const int index = indexOf (id);
    if (index < 0)
        return false;

    value = params[(size_t) index].parameter->getValue();
    return true;
}

bool ClapPlugin::valueToText (clap_id id, double value, char* buffer, uint32_t capacity) const
{
    const int index = indexOf (id);
    if (index < 0 || buffer == nullptr || capacity == 0 || ! std::isfinite (value))
        return false;

    const auto v = (float) std::clamp (value, 0.0, 1.0);
    copyText (params[(size_t) index].parameter->getText (v, (int) capacity - 1), buffer, capacity);
    return true;
}

bool ClapPlugin::textToValue (clap_id id, const char* text, double& value) const
{
    const int index = indexOf (id);
    if (index < 0 || text == nullptr)
        return false;

    const auto parsed = params[(size_t) index].parameter->getValueForText (juce::String::fromUTF8 (text));
    if (! std::isfinite (parsed))
        return false;

    value = std::clamp ((double) parsed, 0.0, 1.0);
    return true;
}

void ClapPlugin::flush (const clap_input_events_t* in, const clap_output_events_t* out)
{
    if (! initialised)
        return;

    bool expected = false;
    if (! inAudioCallback.compare_exchange_strong (expected, true, std::memory_order_acquire, std::memory_order_relaxed))
        return;

    {
        const ThreadMark::SoleScope audioCallback (audioCallbackThread);
        applyEvents (in);
        sendEditsToHost (out);
    }

    inAudioCallback.store (false, std::memory_order_release);
}

//==================================================================================================
void ClapPlugin::queueEdit (ParamEdit::Kind kind, int index, double value)
{
    if (hostChangeThread.isCurrentThread() || ! initialised)
        return;

    toHost.push ({ kind, index, value });

    // From the audio thread the edit leaves with the block being processed; from any other
    // thread the host is asked to call process or flush soon.
    if (! onAudioThreadNow() && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);
}

void ClapPlugin::audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value)
{
    // A preset loaded from our own bar, menu or browser is new values for the host to read
    // again, not twenty automation points without gestures.
    if (core != nullptr && core->isApplyingPreset())
    {
        if (! presetValuesPending.exchange (true) && host->request_callback != nullptr)
            host->request_callback (host);
        return;
    }

    queueEdit (ParamEdit::Kind::value, index, value);
}

void ClapPlugin::audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index)
{
    queueEdit (ParamEdit::Kind::gestureBegin, index, 0.0);
}

void ClapPlugin::audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index)
{
    queueEdit (ParamEdit::Kind::gestureEnd, index, 0.0);
}

void ClapPlugin::audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails& details)
{
    bool wantsCallback = false;

    if (details.latencyChanged)
        wantsCallback = ! latencyChangePending.exchange (true);

    if (details.parameterInfoChanged)
        wantsCallback = ! paramInfoChangePending.exchange (true) || wantsCallback;

    // A preset loaded, saved or renamed in the plug-in: the host's project is no longer saved.
    if (details.nonParameterStateChanged && ! hostChangeThread.isCurrentThread())
        wantsCallback = ! dirtyPending.exchange (true) || wantsCallback;

    if (wantsCallback && host->request_callback != nullptr)
        host->request_callback (host);
}
} // namespace halvane::clap
