/*
 * Adapts a JUCE processor to the CLAP plug-in interface through C function tables whose entries
 * find their instance in plugin_data. The host drives a fixed order: init builds the processor and
 * the parameter tables, activate lays out the buses and prepares the processor, startProcessing
 * marks it as running, and destroy winds everything down and frees the object. The flags
 * initialised, active and processing guard that order. Changes noted in pending flags wait until
 * onMainThread passes them to the host, and getExtension hands out the tables for parameters,
 * state, ports and the editor.
 */
#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPluginShared.h"

#include "formats/clap/ClapEditorWindow.h"
#include "formats/clap/ClapParamIds.h"
#include "formats/clap/X11ErrorTrap.h"
#include "processor/ZelCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace halvane::clap
{
using namespace adapter;

//==================================================================================================
ClapPlugin::ClapPlugin (const clap_host_t* hostIn, const clap_plugin_descriptor_t* descriptor, ProcessorFactory factory)
    : host (hostIn), makeProcessor (factory)
{
    plugin.desc = descriptor;
    // The link back from the C struct to this object: from() and self() read it in the callbacks,
    // so it must stay set for as long as the host holds the struct.
    plugin.plugin_data = this;

    // These lambdas capture nothing, which lets them convert to the plain C function pointers CLAP
    // expects. A null plug-in pointer ends here with false, zero or no action, so the methods
    // behind them can rely on a valid object.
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
        // A missing process structure is answered with an error here, since process() takes it by
        // reference.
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

// Asks the host for one of its extension tables. The result is null when the host lacks
// get_extension or does not know the id, so callers test the table, and then the function in it,
// before a call.
template <typename Extension>
const Extension* ClapPlugin::hostExtension (const char* id) const
{
    return host->get_extension != nullptr ? static_cast<const Extension*> (host->get_extension (host, id)) : nullptr;
}

// A host without the thread-check extension gets the benefit of the doubt: the answer is then
// true, as otherwise init and activate would refuse to work there.
bool ClapPlugin::onMainThreadNow() const
{
    return hostThreads == nullptr || hostThreads->is_main_thread == nullptr || hostThreads->is_main_thread (host);
}

// Unlike the main-thread check, this one answers false when the host cannot tell. The thread
// recorded in audioCallbackThread is tested first, so the answer holds during an audio callback
// even without the host's help.
bool ClapPlugin::onAudioThreadNow() const
{
    if (audioCallbackThread.isCurrentThread())
        return true;

    return hostThreads != nullptr && hostThreads->is_audio_thread != nullptr && hostThreads->is_audio_thread (host);
}

//==================================================================================================
bool ClapPlugin::init()
{
    // A second init would build another processor and append the parameters again, so it is
    // refused.
    if (initialised)
        return false;

    hostParams = hostExtension<clap_host_params_t> (CLAP_EXT_PARAMS);
    hostState = hostExtension<clap_host_state_t> (CLAP_EXT_STATE);
    hostLatency = hostExtension<clap_host_latency_t> (CLAP_EXT_LATENCY);
    hostGui = hostExtension<clap_host_gui_t> (CLAP_EXT_GUI);
    hostTimers = hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT);
    hostDescriptors = hostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT);
    // Must be fetched before the thread check below: while hostThreads is null, onMainThreadNow()
    // answers true for any thread.
    hostThreads = hostExtension<clap_host_thread_check_t> (CLAP_EXT_THREAD_CHECK);
    hostPresetLoad = hostExtension<clap_host_preset_load_t> (CLAP_EXT_PRESET_LOAD);
    // Hosts that know the preset-load extension only under its older id are asked again with that
    // one.
    if (hostPresetLoad == nullptr)
        hostPresetLoad = hostExtension<clap_host_preset_load_t> (CLAP_EXT_PRESET_LOAD_COMPAT);

    if (! onMainThreadNow())
        return false;

    JuceRuntime::acquire();
    // Remembered separately from initialised, because init can still fail after this point and
    // destroy must then release the runtime all the same.
    runtimeAcquired = true;

    processor.reset (makeProcessor != nullptr ? makeProcessor() : nullptr);

    if (processor == nullptr)
        return false;

    // Null when the processor is of another type. What depends on it, such as the preset-load
    // extension, is then left out while the rest works as usual.
    core = dynamic_cast<ZelCore*> (processor.get());

    // Parameters in the processor's order, each with the hash of its id string; a collision
    // (two strings with one hash) moves the later parameter to the next free number, so every
    // id stays unique and the first holder of a number keeps it.
    for (auto* parameter : processor->getParameters())
    {
        const auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        // A parameter without an id string is hashed by its index written in decimal, so the
        // fourth one hashes "3". Its id therefore does depend on its position.
        auto id = paramIdFor (withId != nullptr ? withId->paramID.toStdString() : std::to_string (parameter->getParameterIndex()));

        const auto taken = [this] (clap_id candidate)
        {
            return std::any_of (params.begin(), params.end(), [candidate] (const Parameter& p) { return p.id == candidate; });
        };

        // Both conditions are needed: paramIdFor never returns CLAP_INVALID_ID, but counting up
        // can reach it. If 0xFFFFFFFE is taken, the next step gives 0xFFFFFFFF, which is reserved,
        // and the one after wraps to 0, which is tested in turn.
        while (taken (id) || id == CLAP_INVALID_ID)
        {
            jassertfalse;   // two parameter ids hash alike
            ++id;
        }

        params.push_back ({ parameter, withId, id });
    }

    // Pairs each id with its position in params. The sort below reorders only these pairs, so
    // params keeps the processor's order and the stored positions stay right.
    for (int i = 0; i < (int) params.size(); ++i)
        idToIndex.emplace_back (params[(size_t) i].id, i);
    // One flag for each parameter, at the same position as in params. make_unique
    // value-initialises the array, so they all start as false.
    changedByHost = std::make_unique<std::atomic<bool>[]> (params.size());
    std::sort (idToIndex.begin(), idToIndex.end());

    if (core != nullptr)
        announcedPresetPath = core->getCurrentPresetPath();   // the start-up preset is no news

    // Listening starts only once the parameter tables are complete, so no notification can meet
    // them half built.
    processor->addListener (this);
    connectMessageLoop();
    initialised = true;
    return true;
}

// Also has to cope with an instance whose init failed or never ran, which is why the processor and
// the runtime are each tested before they are let go. The order runs from what uses something to
// what is used: editor, processor, message loop, runtime.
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
        // The listener goes first, so nothing the processor does while it is destroyed calls back
        // into this object. core points into the same processor and must not outlive it.
        processor->removeListener (this);
        core = nullptr;
        processor.reset();
    }

    disconnectMessageLoop();

    // Comes after the editor and the processor are gone, as both are JUCE objects and need the
    // runtime while they are destroyed.
    if (runtimeAcquired)
        JuceRuntime::release();

    // The factory made this object with new and the host holds only the C struct inside it, so the
    // object frees itself. No member may be touched after this.
    delete this;
}

// Returns false without becoming active when called before init, twice in a row, off the main
// thread, with an unusable sample rate or when the processor refuses the buses. active is set
// last, so startProcessing is refused until all the preparation is done.
bool ClapPlugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    juce::ignoreUnused (minFrames);

    if (! initialised || active.load() || ! onMainThreadNow())
        return false;

    // The finite test also catches NaN, which would slip through the comparison with zero.
    if (! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return false;

    // Limits the largest block the processor is prepared for. A maxFrames of 0 becomes 1, and
    // anything above maxSliceFrames is cut to it, so a longer host block has to be handled in
    // several slices.
    sliceCapacity = std::clamp<uint32_t> (maxFrames, 1, maxSliceFrames);

    // Every bus on its default layout, the side-chain included: a CLAP port is always there, and
    // one the host leaves unconnected reads as silence. A side-chain port the host switched off
    // is a disabled bus.
    auto layout = processor->getBusesLayout();
    // Direction 0 is the inputs and 1 the outputs. Input bus 1 is the side-chain, the only bus
    // that can end up disabled here.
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

    // JUCE processes in place, with inputs and outputs sharing one buffer, so the larger total
    // decides. A stereo input with a stereo side-chain and a stereo output needs max(4, 2) = 4
    // channels.
    const int channels = std::max (processor->getTotalNumInputChannels(), processor->getTotalNumOutputChannels());
    scratch.setSize (std::max (channels, 1), (int) sliceCapacity, false, true, false);
    scratch.clear();

    // The buses' places in the scratch buffer, looked up once here rather than in every slice.
    for (const bool isInput : { true, false })
    {
        // Has to follow setBusesLayout, which settles the channel positions. With stereo main and
        // side-chain inputs the entries are {0, 2} and {2, 2}; a disabled bus is kept as {0, 0},
        // so that the list index still equals the bus index.
        auto& buses = isInput ? inputBusChannels : outputBusChannels;
        buses.clear();

        for (int i = 0; i < processor->getBusCount (isInput); ++i)
        {
            const auto* bus = processor->getBus (isInput, i);
            const int count = bus != nullptr && bus->isEnabled() ? bus->getNumberOfChannels() : 0;
            buses.push_back ({ count > 0 ? processor->getChannelIndexInProcessBlockBuffer (isInput, i, 0) : 0, count });
        }
    }

    // Goes before prepareToPlay, so that a processor asking for its own sample rate or block size
    // in there gets the new values.
    processor->setRateAndBufferSizeDetails (sampleRate, (int) sliceCapacity);
    processor->prepareToPlay (sampleRate, (int) sliceCapacity);

    // An empty block lets the processor build what depends on the new rate now, on this thread,
    // instead of allocating in the first audio callback. The floating-point mode it sets for its
    // audio thread is put back for the host's main thread.
    {
        const juce::ScopedNoDenormals restoresFloatingPointMode;
        // Refers to the scratch channels without copying them and has a length of 0 samples, so no
        // audio is read or written.
        juce::AudioBuffer<float> empty (scratch.getArrayOfWritePointers(), scratch.getNumChannels(), 0);
        processor->processBlock (empty, noMidi);
    }

    // A latency that changed since the host last heard of it is reported now: the host may take
    // it only while it activates the plug-in.
    const auto latencyNow = latency();
    latencyChangePending.store (false);
    // Lets a later latency change ask for a restart again, as this activation answers the previous
    // request.
    restartRequested = false;

    if (latencyNow != reportedLatency)
    {
        // Updated even when the host has no latency extension; otherwise onMainThread would keep
        // seeing a difference and ask for a restart after every change.
        reportedLatency = latencyNow;
        if (hostLatency != nullptr && hostLatency->changed != nullptr)
            hostLatency->changed (host);
    }

    active.store (true);
    return true;
}

void ClapPlugin::deactivate()
{
    // The check on active makes a repeated call harmless and guarantees that processor exists,
    // since only a successful activate sets the flag.
    if (! active.load() || ! onMainThreadNow())
        return;

    // Both flags drop before the resources go, so a check made from here on already finds the
    // plug-in stopped.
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

// Clears the processor's running state, such as tails, without preparing it anew. Before the first
// activation there may be no processor at all, hence the check.
void ClapPlugin::reset()
{
    if (active.load())
        processor->reset();
}

// Delivers what other callbacks have left in the pending flags. exchange(false) takes a flag and
// clears it in one step, so a change raised while its notice is being sent sets the flag again and
// is delivered next time.
void ClapPlugin::onMainThread()
{
    if (! initialised || ! onMainThreadNow())
        return;

    notifyHostValueChanges();

    // The exchange stands first in the condition, so the request counts as taken even when the
    // host offers no way to pass it on.
    if (flushWanted.exchange (false) && hostParams != nullptr && hostParams->request_flush != nullptr)
        hostParams->request_flush (host);

    // A new latency while active needs a restart; the next activate reports it. While
    // deactivated there is nothing to do: the next activate reports it anyway.
    if (latencyChangePending.load() && active.load() && latency() != reportedLatency && ! restartRequested)
    {
        // Keeps repeated calls from asking again while the host has yet to restart. The comparison
        // with reportedLatency also means that a latency going from 256 to 512 and back to 256
        // before this runs asks for nothing.
        restartRequested = true;
        if (host->request_restart != nullptr)
            host->request_restart (host);
    }

    if (paramInfoChangePending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_TEXT | CLAP_PARAM_RESCAN_INFO | CLAP_PARAM_RESCAN_VALUES);

    // A preset changes values but not names or ranges, so the lighter rescan is enough.
    if (presetValuesPending.exchange (false) && hostParams != nullptr && hostParams->rescan != nullptr)
        hostParams->rescan (host, CLAP_PARAM_RESCAN_VALUES);

    if (dirtyPending.exchange (false))
    {
        if (hostState != nullptr && hostState->mark_dirty != nullptr)
            hostState->mark_dirty (host);
        // Tied to the dirty flag, so a newly loaded preset is announced to the host only when a
        // change has also been marked.
        announcePresetLoad();
    }
}

//==================================================================================================
namespace
{
// The same lookup as ClapPlugin::from, as a short free function for the extension tables below.
ClapPlugin* self (const clap_plugin_t* p) noexcept
{
    return p != nullptr ? static_cast<ClapPlugin*> (p->plugin_data) : nullptr;
}
} // namespace

// Returns null for an id it does not know, which tells the host that the feature is missing. The
// tables are function-local statics shared by all instances, so the pointers stay valid after an
// instance is destroyed, and they must hold nothing that belongs to one instance.
const void* ClapPlugin::getExtension (const char* extensionId) const
{
    // Each table is built once; its functions find their instance through plugin_data.
    static const clap_plugin_audio_ports_t audioPorts {
        [] (const clap_plugin_t* p, bool isInput) -> uint32_t { auto* s = self (p); return s != nullptr ? s->portCount (isInput) : 0; },
        [] (const clap_plugin_t* p, uint32_t index, bool isInput, clap_audio_port_info_t* info)
        {
            auto* s = self (p);
            // Out-pointers are tested before they are dereferenced, here and in the tables below,
            // because the methods take references.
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

    // The first function answers whether the plug-in must run in real time; false lets the host
    // render offline, faster or slower than playback.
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
            // The preferred window system is the same for every instance, so self() serves only to
            // reject a null plug-in.
            if (self (p) == nullptr || api == nullptr || floating == nullptr)
                return false;
           #if JUCE_WINDOWS
            *api = CLAP_WINDOW_API_WIN32;
           #else
            *api = CLAP_WINDOW_API_X11;
           #endif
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

    // Compares the text and not the pointers, since the host's id strings live in another module.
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

    // The draft id and the final id lead to one table, so hosts built against either find it.
    // Ports activation and preset load below do the same.
    if (is (CLAP_EXT_REMOTE_CONTROLS) || is (CLAP_EXT_REMOTE_CONTROLS_COMPAT))
        return &remoteControls;

    // The first function says that ports cannot be switched while the plug-in is active. activate
    // reads the side-chain state when it chooses the bus layout, so a switch takes effect at the
    // next activation.
    static const clap_plugin_audio_ports_activation_t portsActivation {
        [] (const clap_plugin_t*) { return false; },
        [] (const clap_plugin_t* p, bool isInput, uint32_t index, bool isActive, uint32_t sampleSize)
        {
            auto* s = self (p);
            return s != nullptr && s->setPortActive (isInput, index, isActive, sampleSize);
        }
    };

    if (is (CLAP_EXT_AUDIO_PORTS_ACTIVATION) || is (CLAP_EXT_AUDIO_PORTS_ACTIVATION_COMPAT))
        return &portsActivation;

    static const clap_plugin_preset_load_t presetLoad {
        [] (const clap_plugin_t* p, uint32_t kind, const char* location, const char* loadKey)
        {
            auto* s = self (p);
            return s != nullptr && s->loadPresetFrom (kind, location, loadKey);
        }
    };

    // Offered only when the processor is a ZelCore, so before init, while core is still null, the
    // answer is null.
    if (core != nullptr && (is (CLAP_EXT_PRESET_LOAD) || is (CLAP_EXT_PRESET_LOAD_COMPAT)))
        return &presetLoad;

    // The editor needs JUCE's message loop running: on the host's timer, or on the descriptors
    // of JUCE's message queue and display (JUCE's own timers post into that queue). On Windows
    // the host's own message loop serves JUCE's message window and the editor's windows.
    if (is (CLAP_EXT_GUI))
    {
       #if JUCE_WINDOWS
        const bool loopCanRun = true;
       #else
        // The stored pointers are null until init has run, so a host that asks earlier is queried
        // directly here. Either a timer or descriptor support is enough.
        const bool loopCanRun = (hostTimers != nullptr ? hostTimers : hostExtension<clap_host_timer_support_t> (CLAP_EXT_TIMER_SUPPORT)) != nullptr
                             || (hostDescriptors != nullptr ? hostDescriptors : hostExtension<clap_host_posix_fd_support_t> (CLAP_EXT_POSIX_FD_SUPPORT)) != nullptr;
       #endif
        // Without a processor there is nothing to ask about an editor, so the table is offered on
        // the strength of the message loop alone. Once the processor exists, one without an editor
        // gets null.
        return loopCanRun && (processor == nullptr || processor->hasEditor()) ? &gui : nullptr;
    }

    return nullptr;
}
} // namespace halvane::clap
