#pragma once

// A small CLAP host: loads a module through clap_entry as a DAW does, creates plug-ins through
// the factory and drives them (lifecycle, audio, parameter events, state, the main-thread
// services timer-support and posix-fd-support). The renderer renders through it and the tests
// drive Halvane.clap with it.
//
// The thread that builds a Host is its main thread; the thread inside Plugin::process is its
// audio thread for the duration of the call.

#include "formats/clap/ClapAbi.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace halvane::clap_host
{
namespace abi = halvane::clap;

/** A loaded module: dlopen (LoadLibraryW on Windows), clap_entry, entry init; deinit and
    dlclose (FreeLibrary) when it goes. */
class Module
{
public:
    explicit Module (const std::string& path);
    ~Module();
    Module (const Module&) = delete;
    Module& operator= (const Module&) = delete;

    bool isLoaded() const noexcept { return entry != nullptr && initialised; }
    const std::string& error() const noexcept { return failure; }

    const abi::clap_plugin_entry_t* getEntry() const noexcept { return entry; }
    const abi::clap_plugin_factory_t* getFactory() const;

private:
    void* handle = nullptr;
    const abi::clap_plugin_entry_t* entry = nullptr;
    bool initialised = false;
    std::string failure;
};

/** The folders a CLAP host searches for modules, in order: the folders listed in CLAP_PATH
    (separated by ':', on Windows by ';'), then on Linux ~/.clap and /usr/lib/clap, on Windows
    %LOCALAPPDATA%\Programs\Common\CLAP and %COMMONPROGRAMFILES%\CLAP. */
std::vector<std::string> standardSearchPaths();

/** Every file ending in ".clap" inside the given folders and their subfolders, in the order of
    the folders (a folder that does not exist is skipped). */
std::vector<std::string> findModules (const std::vector<std::string>& folders);

/** One event a plug-in sent to the host: its type, parameter id and, for values, the value. */
struct HostEvent
{
    uint16_t type;
    abi::clap_id id;
    double value;
};

/** One poll loop's descriptors shared by the hosts of several instances, as a DAW keeps one
    loop for all its plug-ins: a descriptor is registered once, by one instance, and only that
    instance hears when it is readable. A second registration of the same descriptor is refused. */
struct SharedDescriptors
{
    std::vector<int> registered;
};

/** The host side one plug-in instance talks to. Records what the plug-in asks for. */
class Host
{
public:
    struct Options
    {
        bool timerSupport = true;
        bool fdSupport = true;
        std::shared_ptr<SharedDescriptors> sharedDescriptors;   // null: this host's own loop
        bool acceptResize = true;                               // answer to the plug-in's request_resize
    };

    Host();
    explicit Host (Options);
    Host (const Host&) = delete;
    Host& operator= (const Host&) = delete;

    const abi::clap_host_t* clapHost() const noexcept { return &host; }

    /** The plug-in the host serves callbacks to (timers, fds, main-thread callbacks, flushes). */
    void attach (const abi::clap_plugin_t* plugin) noexcept { served = plugin; }

    /** Runs the main thread's duties for about `milliseconds`: registered fds that became
        readable, due timers, requested main-thread callbacks and parameter flushes. */
    void pump (int milliseconds);

    /** Marks the calling thread as the audio thread while alive. */
    struct AudioThreadScope
    {
        AudioThreadScope();
        ~AudioThreadScope();
    };

    // What the plug-in asked for.
    std::atomic<int> restartRequests { 0 }, processRequests { 0 }, callbackRequests { 0 }, flushRequests { 0 };
    std::atomic<int> valueRescans { 0 }, otherRescans { 0 }, dirtyMarks { 0 }, latencyChanges { 0 }, tailChanges { 0 };
    std::atomic<int> resizeRequests { 0 };

    /** preset-load: what the plug-in said it loaded (location, or the key for a preset inside
        the plug-in) and the locations it failed to load. Main thread. */
    std::vector<std::string> loadedPresets, presetLoadErrors;
    std::atomic<bool> processing { false };

    struct Timer { abi::clap_id id; uint32_t period; int64_t due; };
    std::vector<Timer> timers;
    std::vector<int> descriptors;

    /** Events the plug-in sent through flushes run by pump (gestures and values). */
    std::vector<HostEvent> flushedEvents;

    /** How many of the next events pushed in those flushes to refuse, as a host whose event
        queue is full would. */
    int refuseFlushedEvents = 0;

private:
    const void* extension (const char* id) const;

    abi::clap_host_t host {};
    Options options;
    std::thread::id mainThread;
    const abi::clap_plugin_t* served = nullptr;
    abi::clap_id nextTimerId = 1;
    std::atomic<bool> callbackPending { false }, flushPending { false };
};

/** Parameter events for one process or flush call, sorted by time as they are added. */
class InputEvents
{
public:
    InputEvents();
    void addValue (uint32_t time, abi::clap_id id, double value);
    /** An event of any shape (copied as given), for tests of events the plug-in must skip. */
    void addRaw (const abi::clap_event_header_t& header);
    void clear() { storage.clear(); }
    uint32_t size() const noexcept { return (uint32_t) storage.size(); }
    const abi::clap_input_events_t* list() const noexcept { return &events; }

private:
    struct alignas (8) Slot { unsigned char bytes[128]; };
    std::vector<Slot> storage;
    abi::clap_input_events_t events {};
};

/** Collects the events a plug-in pushes during a process or flush call. */
class OutputEvents
{
public:
    OutputEvents();
    const abi::clap_output_events_t* list() const noexcept { return &events; }

    using Event = HostEvent;
    std::vector<Event> received;

    /** How many of the next pushes to refuse. */
    int refuse = 0;

private:
    abi::clap_output_events_t events {};
};

/** One plug-in instance made through a module's factory. Destroyed with the object. */
class Plugin
{
public:
    Plugin (const Module&, Host&, const char* pluginId);
    ~Plugin();
    Plugin (const Plugin&) = delete;
    Plugin& operator= (const Plugin&) = delete;

    bool isCreated() const noexcept { return plugin != nullptr; }
    const abi::clap_plugin_t* get() const noexcept { return plugin; }
    Host& getHost() noexcept { return host; }

    bool init();
    bool activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames);
    void deactivate();
    bool startProcessing();
    void stopProcessing();

    /** One block: stereo main input (in place with the output when the pointers are equal),
        optional side-chain channels, stereo output. */
    abi::clap_process_status process (const float* const* input, float* const* output, uint32_t frames,
                                      const InputEvents* in = nullptr, OutputEvents* out = nullptr,
                                      const float* const* sideChain = nullptr, uint32_t sideChannels = 0);

    // Extensions (null when the plug-in does not offer one).
    const abi::clap_plugin_params_t* params = nullptr;
    const abi::clap_plugin_state_t* state = nullptr;
    const abi::clap_plugin_audio_ports_t* audioPorts = nullptr;
    const abi::clap_plugin_latency_t* latency = nullptr;
    const abi::clap_plugin_tail_t* tail = nullptr;
    const abi::clap_plugin_render_t* render = nullptr;
    const abi::clap_plugin_gui_t* gui = nullptr;

    // Parameter helpers
    uint32_t paramCount() const;
    bool paramInfo (uint32_t index, abi::clap_param_info_t&) const;
    double paramValue (abi::clap_id) const;
    std::string valueText (abi::clap_id, double value) const;

    /** The whole state, written by the plug-in in pieces the stream takes at most
        `chunk` bytes of; empty when saving failed. */
    std::vector<uint8_t> saveState (std::size_t chunk = 1 << 20) const;
    /** Loads `bytes`, handed to the plug-in at most `chunk` bytes per read. */
    bool loadState (const std::vector<uint8_t>& bytes, std::size_t chunk = 1 << 20) const;

private:
    template <typename T> const T* extension (const char* id) const;

    Host& host;
    const abi::clap_plugin_t* plugin = nullptr;
    int64_t steadyTime = 0;
};
} // namespace halvane::clap_host
