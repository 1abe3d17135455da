#pragma once

#include "formats/clap/ClapAbi.h"
#include "formats/clap/ClapPluginShared.h"
#include "formats/clap/JuceRuntime.h"
#include "formats/clap/ParamEventQueue.h"

#include <optional>

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <vector>

class ZelCore;

namespace halvane::clap
{
class ClapEditorWindow;

/** One CLAP plug-in instance around one juce::AudioProcessor (Halvane's: createPluginFilter).

    States and the calls that move between them:

        created --init--> initialised --activate--> active --start_processing--> processing
                <-destroy-            <-deactivate-        <-stop_processing-

    A call made in the wrong state is refused (false, CLAP_PROCESS_ERROR) or does nothing;
    destroy from any state first winds the instance down.

    Buses map one to one onto audio ports (input bus i is input port i). Parameters are the
    processor's parameters in their order, normalised 0..1, with ids from paramIdFor. Host
    parameter events are applied at their sample offsets by splitting the block; changes made on
    the plug-in's side (editor, presets) go to the host as gesture and value events through a
    lock-free queue drained in process and flush.

    The member functions live in one file per group: ClapPlugin.cpp (life cycle, extension
    tables), ClapPluginAudio.cpp (process, events, parameters), ClapPluginState.cpp (state,
    preset loading), ClapPluginGui.cpp (editor, message loop), ClapPluginHostIntegration.cpp
    (ports, latency, tail, render, controller pages). */
class ClapPlugin final : private juce::AudioProcessorListener,
                         private JuceRuntime::DescriptorListener
{
public:
    /** Makes the processor an instance wraps, at init. */
    using ProcessorFactory = juce::AudioProcessor* (*)();

    ClapPlugin (const clap_host_t* host, const clap_plugin_descriptor_t* descriptor, ProcessorFactory makeProcessor);
    ~ClapPlugin() override;

    const clap_plugin_t* clapPlugin() const noexcept { return &plugin; }

private:
    struct Parameter
    {
        juce::AudioProcessorParameter* parameter = nullptr;
        const juce::AudioProcessorParameterWithID* withId = nullptr;   // the same parameter, when it has an id string
        clap_id id = CLAP_INVALID_ID;
    };

    static ClapPlugin* from (const clap_plugin_t*) noexcept;

    // clap_plugin
    bool init();
    void destroy();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();
    void reset();
    clap_process_status process (const clap_process_t&);
    const void* getExtension (const char* extensionId) const;
    void onMainThread();

    // audio
    void renderSlice (const clap_process_t&, uint32_t offset, uint32_t length);
    static void silenceOutputs (const clap_process_t&);
    bool isAppliedEvent (const clap_event_header_t*) const noexcept;
    void applyEvent (const clap_event_header_t*);
    void applyEvents (const clap_input_events_t*);

    /** Tells the parameters' listeners (editor, value tree) of the values the host set since
        last time. Main thread. */
    void notifyHostValueChanges();
    void sendEditsToHost (const clap_output_events_t*);

    // parameters
    int indexOf (clap_id) const noexcept;
    uint32_t paramCount() const noexcept { return (uint32_t) params.size(); }
    bool paramInfo (uint32_t index, clap_param_info_t&) const;
    bool isSwitch (const juce::AudioProcessorParameter&) const;

    /** The controller pages (see ClapRemoteControls.h) with the parameters' CLAP ids. */
    uint32_t remoteControlsCount() const;
    bool remoteControlsPage (uint32_t index, clap_remote_controls_page_t&) const;
    bool paramValue (clap_id, double&) const;
    bool valueToText (clap_id, double value, char* buffer, uint32_t capacity) const;
    bool textToValue (clap_id, const char* text, double&) const;
    void flush (const clap_input_events_t*, const clap_output_events_t*);

    // state
    bool saveState (const clap_ostream_t&);
    bool loadState (const clap_istream_t&);

    // presets the host's browser found (see ClapPresetDiscovery.h)
    bool loadPresetFrom (uint32_t locationKind, const char* location, const char* loadKey);

    /** Tells the host which preset file is now current, when it changed in the plug-in. */
    void announcePresetLoad();

    // ports
    uint32_t portCount (bool isInput) const;
    bool portInfo (uint32_t index, bool isInput, clap_audio_port_info_t&) const;

    /** Ports are active from creation. While deactivated the host may switch the side-chain
        input off (it then reads as silence and its buffers are not looked at) and on again;
        the main ports stay on, and 64-bit buffers are not offered. */
    bool setPortActive (bool isInput, uint32_t index, bool isActive, uint32_t sampleSize);

    // latency, tail, render
    uint32_t latency() const;
    uint32_t tail() const;
    bool setRenderMode (clap_plugin_render_mode);

    // gui
    bool guiApiSupported (const char* api, bool floating) const;
    bool guiCreate (const char* api, bool floating);
    void guiDestroy();
    bool guiSetScale (double);
    bool guiGetSize (uint32_t& width, uint32_t& height) const;
    bool guiCanResize() const;
    bool guiResizeHints (clap_gui_resize_hints_t&) const;
    bool guiAdjustSize (uint32_t& width, uint32_t& height) const;
    bool guiSetSize (uint32_t width, uint32_t height);
    bool guiSetParent (const clap_window_t*);
    bool guiShow (bool visible);

    // host message loop
    void onTimer (clap_id);
    void onDescriptor (int fd, clap_posix_fd_flags_t);
    void juceDescriptorsChanged() override;
    void connectMessageLoop();
    void disconnectMessageLoop();

    // thread identity
    bool onMainThreadNow() const;
    bool onAudioThreadNow() const;

    // juce::AudioProcessorListener
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override;
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override;
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override;
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override;
    void queueEdit (ParamEdit::Kind, int index, double value);

    template <typename Extension>
    const Extension* hostExtension (const char* id) const;

    const clap_host_t* const host;
    const ProcessorFactory makeProcessor;
    clap_plugin_t plugin {};

    const clap_host_params_t* hostParams = nullptr;
    const clap_host_state_t* hostState = nullptr;
    const clap_host_latency_t* hostLatency = nullptr;
    const clap_host_gui_t* hostGui = nullptr;
    const clap_host_timer_support_t* hostTimers = nullptr;
    const clap_host_posix_fd_support_t* hostDescriptors = nullptr;
    const clap_host_thread_check_t* hostThreads = nullptr;
    const clap_host_preset_load_t* hostPresetLoad = nullptr;

    std::unique_ptr<juce::AudioProcessor> processor;
    ZelCore* core = nullptr;                        // the same processor as ours, or null: found once at init
    std::vector<Parameter> params;                  // processor order
    std::vector<std::pair<clap_id, int>> idToIndex; // sorted by id
    std::unique_ptr<std::atomic<bool>[]> changedByHost;   // per parameter: set by a host event, listeners not told yet
    std::atomic<bool> hostValuesPending { false };       // any of them

    bool initialised = false;
    std::atomic<bool> active { false };
    std::atomic<bool> processing { false };
    std::atomic<bool> inAudioCallback { false };    // process or flush is running
    adapter::ThreadMark audioCallbackThread;        // the thread inside process or flush
    adapter::ThreadMark hostChangeThread;           // the thread applying a change the host made: the
                                                    // listener calls it causes are not sent back
    uint32_t sliceCapacity = 0;                     // frames the scratch buffer holds
    juce::AudioBuffer<float> scratch;

    /** Where a bus's channels sit in the scratch buffer: its first channel there and how many it
        has (none when disabled). One per bus, in bus order, from the layout activate sets; the
        layout does not change until the next activate. */
    struct BusChannels
    {
        int first = 0;
        int count = 0;
    };
    std::vector<BusChannels> inputBusChannels, outputBusChannels;
    juce::MidiBuffer noMidi;

    ParamEventQueue toHost;
    std::optional<ParamEdit> heldEdit;              // refused by the host's queue; sent first next time (process or flush only)
    std::atomic<bool> flushWanted { false };        // a held edit waits for a flush the main thread asks for
    std::atomic<bool> latencyChangePending { false };   // the processor's latency changed since it was reported
    bool restartRequested = false;                      // for that change, while active (main thread)
    uint32_t reportedLatency = 0;                       // what the host was last told (main thread)
    std::atomic<bool> paramInfoChangePending { false };
    std::atomic<bool> sideChainPortActive { true };   // audio-ports-activation: side-chain input
    std::atomic<bool> presetValuesPending { false };   // a preset of ours changed the values
    std::atomic<bool> dirtyPending { false };          // the host's project needs saving again
    juce::String announcedPresetPath;                  // the current preset as the host knows it (main thread)

    clap_id timerId = CLAP_INVALID_ID;
    std::vector<int> registeredDescriptors;
    bool runtimeAcquired = false;

    std::unique_ptr<ClapEditorWindow> editorWindow;

    JUCE_DECLARE_NON_COPYABLE (ClapPlugin)
};
} // namespace halvane::clap
