#include "formats/clap/ClapPlugin.h"

#include "formats/clap/ClapEditorWindow.h"
#include "formats/clap/ClapParamIds.h"
#include "formats/clap/ClapRemoteControls.h"
#include "formats/clap/X11ErrorTrap.h"
#include "processor/ZelCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace halvane::clap
{
namespace
{
/** The instance whose host change is being applied on this thread: its listener callbacks are
    the host's own change coming back and are not sent to the host again. */
thread_local const void* applyingHostChange = nullptr;

/** The instance whose process or flush runs on this thread. */
thread_local const void* insideAudioCallback = nullptr;

struct ScopedMark
{
    ScopedMark (const void*& markIn, const void* owner) : mark (markIn), previous (markIn) { mark = owner; }
    ~ScopedMark() { mark = previous; }
    const void*& mark;
    const void* previous;
};

/** Copies text into a host buffer, cut to fit and always NUL-terminated. */
void copyText (const juce::String& text, char* buffer, std::size_t capacity)
{
    if (buffer == nullptr || capacity == 0)
        return;

    text.copyToUTF8 (buffer, capacity);   // writes at most capacity bytes, terminator included
    buffer[capacity - 1] = '\0';
}

/** The host's timer drives JUCE's message loop; with fd support it is only a safety net. */
constexpr uint32_t timerPeriodWithoutDescriptors = 16;
constexpr uint32_t timerPeriodWithDescriptors = 50;

/** Largest block handled in one piece; longer host blocks are split. */
constexpr uint32_t maxSliceFrames = 16384;

/** A state larger than this is not a state of ours: the document limit plus the wrapping's
    eight-byte header and terminator. Reading stops there, whatever the stream offers. */
constexpr std::size_t maxStateBytes = (std::size_t) DocumentReader::maxDocumentBytes + 16;
} // namespace

//==================================================================================================
ClapPlugin::ClapPlugin (const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor, ProcessorFactory factory)
    : host (hostIn), makeProcessor (factory)
{
    plugin.desc = descriptor;
    plugin.plugin_data = this;

    plugin.init = [] (const clap_plugin_t* p) { auto* self = from (p); return self != nullptr && self->init(); };
    plugin.destroy = [] (const clap_plugin_t* p) { if (auto* self = from (p)) self->destroy(); };
    plugin.activate = [] (const clap_plugin_t* p, double rate, uint32_t minFrames, uint32_t maxFrames)
    {
        auto* self = from (p);
        return self != nullptr && self->activate (rate, minFrames, maxFrames);
    };
    plugin.deactivate = [] (const clap_plugin_t* p) { if (auto* self = from (p)) self->deactivate(); };
    plugin.start_processing = [] (const clap_plugin_t* p) { auto* self = from (p); return self != nullptr && self->startProcessing(); };
    plugin.stop_processing = [] (const clap_plugin_t* p) { if (auto* self = from (p)) self->stopProcessing(); };
    plugin.reset = [] (const clap_plugin_t* p) { if (auto* self = from (p)) self->reset(); };
    plugin.process = [] (const clap_plugin_t* p, const clap_process_t* data) -> clap_process_status
    {
        auto* self = from (p);
        return self != nullptr && data != nullptr ? self->process (*data) : CLAP_PROCESS_ERROR;
    };
    plugin.get_extension = [] (const clap_plugin_t* p, const char* id) -> const void*
    {
        auto* self = from (p);
        return self != nullptr && id != nullptr ? self->getExtension (id) : nullptr;
    };
    plugin.on_main_thread = [] (const clap_plugin_t* p) { if (auto* self = from (p)) self->onMainThread(); };
}

ClapPlugin::~ClapPlugin() = default;

ClapPlugin* ClapPlugin::from (const clap_plugin_t* p) noexcept
{
    return p != nullptr ? static_cast<ClapPlugin*> (p->plugin_data) : nullptr;
}

template <typename Extension>
const Extension* ClapPlugin::hostExtension (const char* id) const
{
    return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
}

bool ClapPlugin::onMainThreadNow() const
{
    return hostThreads == nullptr || hostThreads->is_main_thread == nullptr || hostThreads->is_main_thread (host);
}

bool ClapPlugin::onAudioThreadNow() const
{
    if (insideAudioCallback == this)
        return true;

    return hostThreads != nullptr && hostThreads->is_audio_thread != nullptr && hostThreads->is_audio_thread (host);
}

//==================================================================================================
bool ClapPlugin::init()
{
    if (initialised)
        return false;

    hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
    hostState = hostExtension<clap_host_state_t> (CLAP_EXT_STATE);
    hostLatency = hostExtension<clap_host_latency_t> (CLAP_EXT_LATENCY);
    hostGui = hostExtension<clap_host_gui_t> (CLAP_EXT_GUI);
    hostTimers = hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    hostDescriptors = hostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    hostThreads = hostExtension<clap_host_thread_check_t> (CLAP_EXT_THREAD_CHECK);
    hostPresetLoad = hostExtension<clap_host_preset_load_t> (CLAP_EXT_PRESET_LOAD);
    if (hostPresetLoad == nullptr)
        hostPresetLoad = hostExtension<clap_host_preset_load_t> (CLAP_EXT_PRESET_LOAD_COMPAT);

    if (! onMainThreadNow())
        return false;

    JuceRuntime::acquire();
    runtimeAcquired = true;

    processor.reset (makeProcessor != nullptr ? makeProcessor() : nullptr);

    if (processor == nullptr)
        return false;

    core = dynamic_cast<ZelCore*> (processor.get());

    // Parameters in the processor's order, each with the hash of its id string; a collision
    // (two strings with one hash) moves the later parameter to the next free number, so every
    // id stays unique and the first holder of a number keeps it.
    for (auto* parameter : processor->getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        auto id = paramIdFor (withId != nullptr ? withId->paramID.toStdString() : std::to_string (parameter->getParameterIndex()));

        const auto taken = [this] (clap_id candidate)
        {
            return std::any_of (params.begin(), params.end(), [candidate] (const Parameter& p) { return p.id == candidate; });
        };

        while (taken (id) || id == CLAP_INVALID_ID)
        {
            jassertfalse;   // two parameter ids hash alike
            ++id;
        }

        params.push_back ({ parameter, withId, id });
    }

    for (int i = 0; i < (int) params.size(); ++i)
        idToIndex.emplace_back (params[(size_t) i].id, i);
    changedByHost = std::make_unique<std::atomic<bool>[]> (params.size());
    std::sort (idToIndex.begin(), idToIndex.end());

    if (core != nullptr)
        announcedPresetPath = core->getCurrentPresetPath();   // the start-up preset is no news

    processor->addListener (this);
    connectMessageLoop();
    initialised = true;
    return true;
}

void ClapPlugin::destroy()
{
    const ScopedX11ErrorTrap trap;   // the editor and JUCE may close windows

    // A host that destroys an instance it has not wound down gets it wound down first.
    if (processing.load())
        stopProcessing();
    if (active.load())
        deactivate();

    // The editor goes before the processor it shows, whichever thread the host destroys us on
    // (a gui.destroy from the wrong thread was ignored and left it open).
    editorWindow.reset();

    if (processor != nullptr)
    {
        processor->removeListener (this);
        core = nullptr;
        processor.reset();
    }

    disconnectMessageLoop();

    if (runtimeAcquired)
        JuceRuntime::release();

    delete this;
}

bool ClapPlugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    juce::ignoreUnused (minFrames);

    if (! initialised || active.load() || ! onMainThreadNow())
        return false;

    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    sliceCapacity = std::clamp<uint32_t> (maxFrames, 1, maxSliceFrames);

    // Every bus on its default layout, the side-chain included: a CLAP port is always there, and
    // one the host leaves unconnected reads as silence. A side-chain port the host switched off
    // is a disabled bus.
    auto layout = processor->getBusesLayout();
    for (int direction = 0; direction < 2; ++direction)
    {
        const bool isInput = direction == 0;
        auto& buses = isInput ? layout.inputBuses : layout.outputBuses;
        for (int i = 0; i < buses.size(); ++i)
            if (auto* bus = processor->getBus (isInput, i))
                buses.getReference (i) = isInput && i == 1 && ! sideChainPortActive.load() ? juce::AudioChannelSet::disabled()
                                                                                          : bus->getDefaultLayout();
    }
    // A processor that cannot work with these buses is not active: the host hears of it here.
    if (! processor->setBusesLayout (layout))
        return false;

    const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    scratch.setSize (std::max (channels, 1), (int) sliceCapacity, false, true, false);
    scratch.clear();

    processor->setRateAndBufferSizeDetails (sampleRate, (int) sliceCapacity);
    processor->prepareToPlay (sampleRate, (int) sliceCapacity);

    // An empty block lets the processor build what depends on the new rate now, on this thread,
    // instead of allocating in the first audio callback. The floating-point mode it sets for its
    // audio thread is put back for the host's main thread.
    {
        const juce::ScopedNoDenormals restoresFloatingPointMode;
        juce::AudioBuffer<float> empty (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), 0);
        processor->processBlock (empty, noMidi);
    }

    // A latency that changed since the host last heard of it is reported now: the host may take
    // it only while it activates the plug-in.
    const auto latencyNow = latency();
    latencyChangePending.store (false);
    restartRequested = false;

    if (latencyNow != reportedLatency)
    {
        reportedLatency = latencyNow;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);
    }

    active.store (true);
    return true;
}

void ClapPlugin::deactivate()
{
    if (! active.load() || ! onMainThreadNow())
        return;

    processing.store (false);
    active.store (false);
    processor->releaseResources();
}

bool ClapPlugin::startProcessing()
{
    if (! active.load())
        return false;

    processing.store (true);
    return true;
}

void ClapPlugin::stopProcessing()
{
    processing.store (false);
}

void ClapPlugin::reset()
{
    if (active.load())
        processor->reset();
}

void ClapPlugin::onMainThread()
{
    if (! initialised || ! onMainThreadNow())
        return;

    notifyHostValueChanges();

    // A new latency while active needs a restart; the next activate reports it. While
    // deactivated there is nothing to do: the next activate reports it anyway.
    if (latencyChangePending.load() && active.load() && latency() != reportedLatency && ! restartRequested)
    {
        restartRequested = true;
        if (host->request_restart != nullptr)
            host->request_restart (host);
    }

    if (paramInfoChangePending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_VALUES);

    if (presetValuesPending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    if (dirtyPending.exchange (false))
    {
        if (hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);
        announcePresetLoad();
    }
}

//==================================================================================================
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
    if (! inAudioCallback.compare_exchange_strong (expected, true))
    {
        silenceOutputs (data);
        return CLAP_PROCESS_ERROR;
    }

    const ScopedMark audioCallback (insideAudioCallback, this);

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

    inAudioCallback.store (false);
    return CLAP_PROCESS_CONTINUE;
}

void ClapPlugin::renderSlice (const clap_process_t& data, uint32_t offset, uint32_t length)
{
    const int n = (int) length;
    const int channels = scratch.getNumChannels();
    const int inputChannels = processor->getTotalNumInputChannels();

    // Inputs into the processor's channels; anything the host did not connect is silence.
    for (int bus = 0; bus < processor->getBusCount (true); ++bus)
    {
        const auto* juceBus = processor->getBus (true, bus);
        if (juceBus == nullptr || ! juceBus->isEnabled())
            continue;

        const clap_audio_buffer_t* port = data.audio_inputs != nullptr && (uint32_t) bus < data.audio_inputs_count
                                        ? &data.audio_inputs[bus] : nullptr;

        for (int ch = 0; ch < juceBus->getNumberOfChannels(); ++ch)
        {
            const int target = processor->getChannelIndexInProcessBlockBuffer (true, bus, ch);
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

    for (int bus = 0; bus < processor->getBusCount (false) && (uint32_t) bus < data.audio_outputs_count; ++bus)
    {
        const auto* juceBus = processor->getBus (false, bus);
        auto& port = data.audio_outputs[bus];

        if (port.data32 == nullptr)
            continue;

        for (uint32_t ch = 0; ch < port.channel_count; ++ch)
        {
            float* target = port.data32[ch];
            if (target == nullptr)
                continue;

            const int source = juceBus != nullptr && juceBus->isEnabled() && (int) ch < juceBus->getNumberOfChannels()
                             ? processor->getChannelIndexInProcessBlockBuffer (false, bus, (int) ch) : -1;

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

    const ScopedMark fromHost (applyingHostChange, this);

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

            // Outside processing only a flush delivers it: ask for the next one.
            if (! processing.load() && hostParams != nullptr && hostParams->request_flush != nullptr)
                hostParams->request_flush (host);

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
    // The on switch and S-CHAIN are off below one half and on from it: a host shows them as
    // two-state controls, 0 and 1.
    const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*> (&parameter);

    if (core == nullptr || withId == nullptr)
        return false;

    const auto& p = core->getParams();
    return withId->paramID == p.onId || withId->paramID == p.sidechainId;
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
    if (! inAudioCallback.compare_exchange_strong (expected, true))
        return;

    {
        const ScopedMark audioCallback (insideAudioCallback, this);
        applyEvents (in);
        sendEditsToHost (out);
    }

    inAudioCallback.store (false);
}

//==================================================================================================
void ClapPlugin::queueEdit (ParamEdit::Kind kind, int index, double value)
{
    if (applyingHostChange == this || ! initialised)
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
    if (details.nonParameterStateChanged && applyingHostChange != this)
        wantsCallback = ! dirtyPending.exchange (true) || wantsCallback;

    if (wantsCallback && host->request_callback != nullptr)
        host->request_callback (host);
}

//==================================================================================================
bool ClapPlugin::saveState (const clap_ostream_t& stream)
{
    if (! initialised || stream.write == nullptr)
        return false;

    juce::MemoryBlock block;
    processor->getStateInformation (block);

    const auto* bytes = static_cast<const char*> (block.getData());
    std::size_t written = 0;

    // A host stream may take fewer bytes than offered; keep writing until all are taken.
    while (written < block.getSize())
    {
        const auto result = stream.write (&stream, bytes + written, block.getSize() - written);
        if (result <= 0)
            return false;
        written += (std::size_t) result;
    }

    return true;
}

bool ClapPlugin::loadState (const clap_istream_t& stream)
{
    if (! initialised || stream.read == nullptr || ! onMainThreadNow())
        return false;

    juce::MemoryBlock block;
    char chunk[4096];

    for (;;)
    {
        const auto result = stream.read (&stream, chunk, sizeof (chunk));
        if (result < 0)
            return false;
        if (result == 0)
            break;
        if (block.getSize() + (std::size_t) result > maxStateBytes)
            return false;
        block.append (chunk, (std::size_t) result);
    }

    // The processor keeps its state as copyXmlToBinary's blob of a "zel" document; anything
    // else (nothing at all, noise, a stream cut short, a document too large or too deep, another
    // root) is refused here and leaves the plug-in as it was.
    if (block.getSize() == 0 || ! ZelCore::readState (block.getData(), block.getSize()).ok())
        return false;

    {
        const ScopedMark fromHost (applyingHostChange, this);
        processor->setStateInformation (block.getData(), (int) block.getSize());
    }

    if (core != nullptr)
        announcedPresetPath = core->getCurrentPresetPath();

    if (hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    return true;
}

bool ClapPlugin::loadPresetFrom (uint32_t kind, const char* location, const char* loadKey)
{
    if (! initialised || core == nullptr || ! onMainThreadNow())
        return false;

    bool loaded = false;

    if (kind == CLAP_PRESET_DISCOVERY_LOCATION_FILE && location != nullptr)
        loaded = core->loadPresetFile (juce::String::fromUTF8 (location));
    else if (kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && loadKey != nullptr)
        loaded = core->loadFactoryPreset (juce::String::fromUTF8 (loadKey));

    if (! loaded)
    {
        if (hostPresetLoad != nullptr && hostPresetLoad->on_error != nullptr)
            hostPresetLoad->on_error (host, kind, location, loadKey, 0,
                                      kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN ? "no such factory preset"
                                                                                    : "not a readable Halvane preset");
        return false;
    }

    // The host chose it: nothing to tell it.
    announcedPresetPath = core->getCurrentPresetPath();
    return true;
}

void ClapPlugin::announcePresetLoad()
{
    // A preset loaded, saved or renamed in the plug-in becomes the one the host's browser shows.
    if (core == nullptr || hostPresetLoad == nullptr || hostPresetLoad->loaded == nullptr)
        return;

    const auto path = core->getCurrentPresetPath();
    if (path == announcedPresetPath || ! juce::File::isAbsolutePath (path) || ! juce::File (path).existsAsFile())
        return;

    announcedPresetPath = path;
    hostPresetLoad->loaded (host, CLAP_PRESET_DISCOVERY_LOCATION_FILE, path.toRawUTF8(), nullptr);
}

//==================================================================================================
uint32_t ClapPlugin::portCount (bool isInput) const
{
    return initialised ? (uint32_t) processor->getBusCount (isInput) : 0;
}

bool ClapPlugin::portInfo (uint32_t index, bool isInput, clap_audio_port_info_t& info) const
{
    if (! initialised || index >= portCount (isInput))
        return false;

    const auto* bus = processor->getBus (isInput, (int) index);
    const auto channels = (uint32_t) bus->getDefaultLayout().size();

    info = {};
    info.id = index;
    copyText (bus->getName(), info.name, CLAP_NAME_SIZE);
    info.flags = index == 0 ? CLAP_AUDIO_PORT_IS_MAIN : 0u;
    info.channel_count = channels;
    info.port_type = channels == 1 ? CLAP_PORT_MONO : channels == 2 ? CLAP_PORT_STEREO : nullptr;

    // The main input and the main output share their buffers when the host wants that.
    const bool otherSideHasMain = processor->getBusCount (! isInput) > 0;
    info.in_place_pair = index == 0 && otherSideHasMain ? 0u : CLAP_INVALID_ID;
    return true;
}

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
    const double rate = processor->getSampleRate() > 0.0 ? processor->getSampleRate() : 48000.0;

    if (! (seconds >= 0.0))
        return 0;
    if (! std::isfinite (seconds) || seconds * rate >= (double) infinite)
        return infinite;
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
bool ClapPlugin::guiApiSupported (const char* api, bool floating) const
{
    return api != nullptr && std::strcmp (api, CLAP_WINDOW_API_X11) == 0 && ! floating;
}

bool ClapPlugin::guiCreate (const char* api, bool floating)
{
    const ScopedX11ErrorTrap trap (true);
    if (! initialised || editorWindow != nullptr || ! guiApiSupported (api, floating) || ! onMainThreadNow()
        || ! processor->hasEditor())
        return false;

    auto window = std::make_unique<ClapEditorWindow> (*processor, [this] (int width, int height)
    {
        return hostGui != nullptr && hostGui->request_resize != nullptr
            && hostGui->request_resize (host, (uint32_t) width, (uint32_t) height);
    });

    if (! window->hasEditor())
        return false;

    editorWindow = std::move (window);
    return true;
}

void ClapPlugin::guiDestroy()
{
    const ScopedX11ErrorTrap trap;
    if (editorWindow != nullptr && onMainThreadNow())
        editorWindow.reset();
}

bool ClapPlugin::guiSetScale (double scale)
{
    const ScopedX11ErrorTrap trap (true);
    return editorWindow != nullptr && editorWindow->setHostScale (scale);
}

bool ClapPlugin::guiGetSize (uint32_t& width, uint32_t& height) const
{
    if (editorWindow == nullptr)
        return false;

    width = (uint32_t) editorWindow->getWidth();
    height = (uint32_t) editorWindow->getHeight();
    return true;
}

bool ClapPlugin::guiCanResize() const
{
    return editorWindow != nullptr && editorWindow->isResizable();
}

bool ClapPlugin::guiResizeHints (clap_gui_resize_hints_t& hints) const
{
    if (editorWindow == nullptr)
        return false;

    const bool resizable = editorWindow->isResizable();
    const double ratio = editorWindow->fixedAspectRatio();

    hints = {};
    hints.can_resize_horizontally = resizable;
    hints.can_resize_vertically = resizable;
    hints.preserve_aspect_ratio = resizable && ratio > 0.0;

    if (hints.preserve_aspect_ratio)
    {
        hints.aspect_ratio_width = (uint32_t) juce::roundToInt (ratio * 10000.0);
        hints.aspect_ratio_height = 10000;
    }

    return true;
}

bool ClapPlugin::guiAdjustSize (uint32_t& width, uint32_t& height) const
{
    if (editorWindow == nullptr)
        return false;

    const auto adjusted = editorWindow->adjustedSize ((int) std::min<uint32_t> (width, 1u << 16),
                                                      (int) std::min<uint32_t> (height, 1u << 16));
    width = (uint32_t) adjusted.x;
    height = (uint32_t) adjusted.y;
    return true;
}

bool ClapPlugin::guiSetSize (uint32_t width, uint32_t height)
{
    const ScopedX11ErrorTrap trap (true);
    if (editorWindow == nullptr || width == 0 || height == 0 || width > (1u << 16) || height > (1u << 16))
        return false;

    return editorWindow->setHostSize ((int) width, (int) height);
}

bool ClapPlugin::guiSetParent (const clap_window_t* window)
{
    const ScopedX11ErrorTrap trap (true);
    if (editorWindow == nullptr || window == nullptr || window->api == nullptr
        || std::strcmp (window->api, CLAP_WINDOW_API_X11) != 0 || window->x11 == 0)
        return false;

    // A parent that does not exist (stale, or never a window) would leave the editor nowhere
    // while the host believed it embedded.
    if (! x11WindowExists (window->x11))
        return false;

    editorWindow->attachTo (window->x11);
    return true;
}

bool ClapPlugin::guiShow (bool visible)
{
    const ScopedX11ErrorTrap trap (true);
    if (editorWindow == nullptr)
        return false;

    editorWindow->setVisible (visible);
    return true;
}

//==================================================================================================
void ClapPlugin::connectMessageLoop()
{
    if (hostTimers != nullptr && hostTimers->register_timer != nullptr)
    {
        const auto period = hostDescriptors != nullptr ? timerPeriodWithDescriptors : timerPeriodWithoutDescriptors;
        if (! hostTimers->register_timer (host, period, &timerId))
            timerId = CLAP_INVALID_ID;
    }

    if (hostDescriptors != nullptr)
    {
        JuceRuntime::addListener (*this);
        juceDescriptorsChanged();
    }
}

void ClapPlugin::disconnectMessageLoop()
{
    if (timerId != CLAP_INVALID_ID && hostTimers != nullptr && hostTimers->unregister_timer != nullptr)
        hostTimers->unregister_timer (host, timerId);
    timerId = CLAP_INVALID_ID;

    if (hostDescriptors != nullptr && hostDescriptors->unregister_fd != nullptr)
        for (const int fd : registeredDescriptors)
            hostDescriptors->unregister_fd (host, fd);

    registeredDescriptors.clear();

    // JUCE's descriptors are the whole process's: a host that took each of them once (from the
    // first instance) would leave the others without a message loop. Leaving tells the rest,
    // and they register what they now lack.
    if (hostDescriptors != nullptr)
        JuceRuntime::removeListener (*this);
}

void ClapPlugin::juceDescriptorsChanged()
{
    if (hostDescriptors == nullptr)
        return;

    auto wanted = JuceRuntime::descriptors();
    std::sort (wanted.begin(), wanted.end());

    for (const int fd : registeredDescriptors)
        if (! std::binary_search (wanted.begin(), wanted.end(), fd) && hostDescriptors->unregister_fd != nullptr)
            hostDescriptors->unregister_fd (host, fd);

    std::vector<int> now;

    for (const int fd : wanted)
    {
        if (std::find (registeredDescriptors.begin(), registeredDescriptors.end(), fd) != registeredDescriptors.end())
            now.push_back (fd);
        else if (hostDescriptors->register_fd != nullptr && hostDescriptors->register_fd (host, fd, CLAP_POSIX_FD_READ))
            now.push_back (fd);
    }

    registeredDescriptors = std::move (now);
}

void ClapPlugin::onTimer (clap_id id)
{
    if (id == timerId && onMainThreadNow())
        JuceRuntime::dispatchPending();
}

void ClapPlugin::onDescriptor (int fd, clap_posix_fd_flags_t flags)
{
    if ((flags & CLAP_POSIX_FD_READ) != 0 && onMainThreadNow()
        && std::find (registeredDescriptors.begin(), registeredDescriptors.end(), fd) != registeredDescriptors.end())
        JuceRuntime::dispatchDescriptor (fd);
}

//==================================================================================================
uint32_t ClapPlugin::remoteControlsCount() const
{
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
    page.page_id = index + 1;
    page.is_for_preset = false;

    for (std::size_t knob = 0; knob < source.parameterIds.size(); ++knob)
    {
        page.param_ids[knob] = CLAP_INVALID_ID;

        for (const auto& param : params)
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (param.parameter))
                if (source.parameterIds[knob].isNotEmpty() && withId->paramID == source.parameterIds[knob])
                    page.param_ids[knob] = param.id;
    }

    return true;
}

//==================================================================================================
namespace
{
ClapPlugin* self (const clap_plugin_t* p) noexcept
{
    return p != nullptr ? static_cast<ClapPlugin*> (p->plugin_data) : nullptr;
}
} // namespace

const void* ClapPlugin::getExtension (const char* extensionId) const
{
    // Each table is built once; its functions find their instance through plugin_data.
    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t* p, bool isInput) -> uint32_t { auto* s = self (p); return s != nullptr ? s->portCount (isInput) : 0; },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            auto* s = self (p);
            return s != nullptr && info != nullptr && s->portInfo (index, isInput, *info);
        }
    };

    static const clap_plugin_params_t parameters {
        [] (const clap_plugin_t* p) -> uint32_t { auto* s = self (p); return s != nullptr ? s->paramCount() : 0; },
        [] (const clap_plugin_t* p, uint32_t index, clap_param_info_t* info)
        {
            auto* s = self (p);
            return s != nullptr && info != nullptr && s->paramInfo (index, *info);
        },
        [] (const clap_plugin_t* p, clap_id id, double* value)
        {
            auto* s = self (p);
            return s != nullptr && value != nullptr && s->paramValue (id, *value);
        },
        [] (const clap_plugin_t* p, clap_id id, double value, char* buffer, uint32_t capacity)
        {
            auto* s = self (p);
            return s != nullptr && s->valueToText (id, value, buffer, capacity);
        },
        [] (const clap_plugin_t* p, clap_id id, const char* text, double* value)
        {
            auto* s = self (p);
            return s != nullptr && value != nullptr && s->textToValue (id, text, *value);
        },
        [] (const clap_plugin_t* p, const clap_input_events_t* in, const clap_output_events_t* out)
        {
            if (auto* s = self (p))
                s->flush (in, out);
        }
    };

    static const clap_plugin_state_t state {
        [] (const clap_plugin_t* p, const clap_ostream_t* stream) { auto* s = self (p); return s != nullptr && stream != nullptr && s->saveState (*stream); },
        [] (const clap_plugin_t* p, const clap_istream_t* stream) { auto* s = self (p); return s != nullptr && stream != nullptr && s->loadState (*stream); }
    };

    static const clap_plugin_latency_t latencyExtension {
        [] (const clap_plugin_t* p) -> uint32_t { auto* s = self (p); return s != nullptr ? s->latency() : 0; }
    };

    static const clap_plugin_tail_t tailExtension {
        [] (const clap_plugin_t* p) -> uint32_t { auto* s = self (p); return s != nullptr ? s->tail() : 0; }
    };

    static const clap_plugin_render_t render {
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t* p, clap_plugin_render_mode mode) { auto* s = self (p); return s != nullptr && s->setRenderMode (mode); }
    };

    static const clap_plugin_timer_support_t timers {
        [] (const clap_plugin_t* p, clap_id timer) { if (auto* s = self (p)) s->onTimer (timer); }
    };

    static const clap_plugin_posix_fd_support_t descriptors {
        [] (const clap_plugin_t* p, int fd, clap_posix_fd_flags_t flags) { if (auto* s = self (p)) s->onDescriptor (fd, flags); }
    };

    static const clap_plugin_gui_t gui {
        [] (const clap_plugin_t* p, const char* api, bool floating) { auto* s = self (p); return s != nullptr && s->guiApiSupported (api, floating); },
        [] (const clap_plugin_t* p, const char** api, bool* floating)
        {
            if (self (p) == nullptr || api == nullptr || floating == nullptr)
                return false;
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [] (const clap_plugin_t* p, const char* api, bool floating) { auto* s = self (p); return s != nullptr && s->guiCreate (api, floating); },
        [] (const clap_plugin_t* p) { if (auto* s = self (p)) s->guiDestroy(); },
        [] (const clap_plugin_t* p, double scale) { auto* s = self (p); return s != nullptr && s->guiSetScale (scale); },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            auto* s = self (p);
            return s != nullptr && width != nullptr && height != nullptr && s->guiGetSize (*width, *height);
        },
        [] (const clap_plugin_t* p) { auto* s = self (p); return s != nullptr && s->guiCanResize(); },
        [] (const clap_plugin_t* p, clap_gui_resize_hints_t* hints) { auto* s = self (p); return s != nullptr && hints != nullptr && s->guiResizeHints (*hints); },
        [] (const clap_plugin_t* p, uint32_t* width, uint32_t* height)
        {
            auto* s = self (p);
            return s != nullptr && width != nullptr && height != nullptr && s->guiAdjustSize (*width, *height);
        },
        [] (const clap_plugin_t* p, uint32_t width, uint32_t height) { auto* s = self (p); return s != nullptr && s->guiSetSize (width, height); },
        [] (const clap_plugin_t* p, const clap_window_t* window) { auto* s = self (p); return s != nullptr && s->guiSetParent (window); },
        [] (const clap_plugin_t*, const clap_window_t*) { return false; },   // embedded only: no floating window
        [] (const clap_plugin_t*, const char*) {},
        [] (const clap_plugin_t* p) { auto* s = self (p); return s != nullptr && s->guiShow (true); },
        [] (const clap_plugin_t* p) { auto* s = self (p); return s != nullptr && s->guiShow (false); }
    };

    const auto is = [extensionId] (const char* name) { return std::strcmp (extensionId, name) == 0; };

    if (is (CLAP_EXT_AUDIO_PORTS))      return &audioPorts;
    if (is (CLAP_EXT_PARAMS))           return &parameters;
    if (is (CLAP_EXT_STATE))            return &state;
    if (is (CLAP_EXT_LATENCY))          return &latencyExtension;
    if (is (CLAP_EXT_TAIL))             return &tailExtension;
    if (is (CLAP_EXT_RENDER))           return &render;
    if (is (CLAP_EXT_TIMER_SUPPORT))    return &timers;
    if (is (CLAP_EXT_POSIX_FD_SUPPORT)) return &descriptors;

    static const clap_plugin_remote_controls_t remoteControls {
        [] (const clap_plugin_t* p) -> uint32_t { auto* s = self (p); return s != nullptr ? s->remoteControlsCount() : 0; },
        [] (const clap_plugin_t* p, uint32_t index, clap_remote_controls_page_t* page)
        {
            auto* s = self (p);
            return s != nullptr && page != nullptr && s->remoteControlsPage (index, *page);
        }
    };

    if (is (CLAP_EXT_REMOTE_CONTROLS) || is (CLAP_EXT_REMOTE_CONTROLS_COMPAT))
        return &remoteControls;

    static const clap_plugin_audio_ports_activation_t portsActivation {
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t* p, bool isInput, uint32_t index, bool isActive, uint32_t sampleSize)
        {
            auto* s = self (p);
            return s != nullptr && s->setPortActive (isInput, index, isActive, sampleSize);
        }
    };

    if (is (CLAP_EXT_AUDIO_PORTS_ACTIVATION))
        return &portsActivation;

    static const clap_plugin_preset_load_t presetLoad {
        [] (const clap_plugin_t* p, uint32_t kind, const char* location, const char* loadKey)
        {
            auto* s = self (p);
            return s != nullptr && s->loadPresetFrom (kind, location, loadKey);
        }
    };

    if (core != nullptr && (is (CLAP_EXT_PRESET_LOAD) || is (CLAP_EXT_PRESET_LOAD_COMPAT)))
        return &presetLoad;

    // The editor needs JUCE's message loop running: on the host's timer, or on the descriptors
    // of JUCE's message queue and display (JUCE's own timers post into that queue).
    if (is (CLAP_EXT_GUI))
    {
        const bool loopCanRun = (hostTimers != nullptr ? hostTimers : hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT)) != nullptr
                             || (hostDescriptors != nullptr ? hostDescriptors : hostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT)) != nullptr;
        return loopCanRun && (processor == nullptr || processor->hasEditor()) ? &gui : nullptr;
    }

    return nullptr;
}
} // namespace halvane::clap
