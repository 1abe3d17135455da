/*
 * Finds CLAP modules on disk, loads them and acts as a small host around one plug-in instance.
 * Module opens the library and starts its entry, Host answers the plug-in's callbacks by counting
 * or queuing them, and Plugin wraps the instance and its extensions. Requests set flags which
 * Host::pump serves later on the main thread. The order is Module, Host, Plugin, then init,
 * activate, startProcessing and process. Module and Host must outlive the Plugin, whose destructor
 * uses both.
 */
#include "ClapHost.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dlfcn.h>
 #include <poll.h>
#endif

namespace halvane::clap_host
{
using namespace halvane::clap;

namespace
{
// Marks a role, not a particular thread: whichever thread holds an AudioThreadScope counts as the
// audio thread, so one thread can play both parts in turn.
thread_local bool onAudioThread = false;

// The steady clock cannot be set back, so timer due times and the end of pump hold when the system
// time changes.
int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}

// The callbacks are plain function pointers without captures, so they find their Host through
// host_data.
Host* hostOf (const clap_host_t* h) { return h != nullptr ? static_cast<Host*> (h->host_data) : nullptr; }
} // namespace

//==================================================================================================
std::vector<std::string> standardSearchPaths()
{
    std::vector<std::string> folders;

   #ifdef _WIN32
    const char separator = ';';
   #else
    const char separator = ':';
   #endif

    // Folders from CLAP_PATH come first, so their modules also come first in what findModules
    // returns for this list.
    if (const char* list = std::getenv ("CLAP_PATH"))
    {
        std::string paths (list);
        // A failed find is cut to the end of the string, and the next start then lies beyond it
        // and ends the loop. With a colon as separator, a::b gives a and b, the empty part being
        // skipped.
        for (std::size_t start = 0; start <= paths.size();)
        {
            const auto end = std::min (paths.find (separator, start), paths.size());
            if (end > start)
                folders.push_back (paths.substr (start, end - start));
            start = end + 1;
        }
    }

   #ifdef _WIN32
    if (const char* local = std::getenv ("LOCALAPPDATA"); local != nullptr && *local != '\0')
        folders.push_back (std::string (local) + "\\Programs\\Common\\CLAP");
    if (const char* common = std::getenv ("COMMONPROGRAMFILES"); common != nullptr && *common != '\0')
        folders.push_back (std::string (common) + "\\CLAP");
   #else
    if (const char* home = std::getenv ("HOME"); home != nullptr && *home != '\0')
        folders.push_back (std::string (home) + "/.clap");

    folders.push_back ("/usr/lib/clap");
   #endif
    return folders;
}

// Searches each folder with its subfolders. Modules are sorted within a folder while the folders
// keep their order, and a folder listed twice gives its modules twice.
std::vector<std::string> findModules (const std::vector<std::string>& folders)
{
    namespace fs = std::filesystem;
    std::vector<std::string> modules;

    for (const auto& folder : folders)
    {
        std::error_code error;
        std::vector<std::string> here;
        // The error-code overloads keep a missing or unreadable folder from throwing. An error
        // ends the search of this folder, and the next one starts with a fresh code.
        for (fs::recursive_directory_iterator it (folder, fs::directory_options::follow_directory_symlink, error), end;
             ! error && it != end; it.increment (error))
        {
            // A directory whose name ends in .clap is not listed itself, but the search still goes
            // into it.
            if (it->path().extension() == ".clap" && ! it->is_directory (error))
                here.push_back (it->path().string());
        }
        // Directory order is unspecified, so sorting makes the result repeatable.
        std::sort (here.begin(), here.end());
        modules.insert (modules.end(), here.begin(), here.end());
    }

    return modules;
}

//==================================================================================================
Module::Module (const std::string& path)
{
#ifdef _WIN32
    // The path is UTF-8; Windows takes UTF-16 for names outside the ANSI code page.
    std::wstring widePath (path.size() + 1, L'\0');
    // UTF-8 text never needs more UTF-16 units than it has bytes, so the buffer is large enough.
    // As the length is passed in, no terminator is counted, and the resize below trims to the real
    // text. A failed conversion leaves an empty path, which is not loaded.
    const int length = MultiByteToWideChar (CP_UTF8, 0, path.c_str(), (int) path.size(), widePath.data(), (int) widePath.size());
    widePath.resize (length > 0 ? (std::size_t) length : 0);
    auto* library = widePath.empty() ? nullptr : LoadLibraryW (widePath.c_str());
    handle = library;
    if (library == nullptr)
    {
        failure = "cannot load " + path + ": error " + std::to_string (GetLastError());
        return;
    }

    // clap_entry is exported data, not a function, so the address found is that of the struct.
    entry = reinterpret_cast<const clap_plugin_entry_t*> (reinterpret_cast<void*> (GetProcAddress (library, "clap_entry")));
#else
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a run, and
    // RTLD_LOCAL keeps the module's symbols from serving modules loaded later.
    handle = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
    {
        const char* message = dlerror();
        failure = "cannot load " + path + ": " + (message != nullptr ? message : "unknown error");
        return;
    }

    entry = static_cast<const clap_plugin_entry_t*> (dlsym (handle, "clap_entry"));
#endif
    // The handle stays set on this path and the next, so the destructor still unloads the library.
    if (entry == nullptr)
    {
        failure = path + " has no clap_entry";
        return;
    }

    // The version is tested before init is called, as an incompatible entry may have another
    // layout. After a refusal initialised is not set, so the destructor leaves out deinit.
    if (! clap_version_is_compatible (entry->clap_version) || entry->init == nullptr || ! entry->init (path.c_str()))
    {
        failure = path + ": clap_entry refused to start";
        entry = nullptr;
        return;
    }

    initialised = true;
}

Module::~Module()
{
    // deinit is code inside the library, so it has to run before the library is unloaded.
    if (initialised && entry->deinit != nullptr)
        entry->deinit();

    if (handle != nullptr)
    {
       #ifdef _WIN32
        FreeLibrary (static_cast<HMODULE> (handle));
       #else
        dlclose (handle);
       #endif
    }
}

// The factory lives in the module, so the pointer is good only as long as this Module exists. Null
// covers both a failed load and an entry without this factory.
const clap_plugin_factory_t* Module::getFactory() const
{
    if (! isLoaded() || entry->get_factory == nullptr)
        return nullptr;

    return static_cast<const clap_plugin_factory_t*> (entry->get_factory (CLAP_PLUGIN_FACTORY_ID));
}

//==================================================================================================
Host::Host() : Host (Options()) {}

// The thread that constructs the Host becomes its main thread, the one the thread check answers
// for and the one that should call pump.
Host::Host (Options o)
    : options (o), mainThread (std::this_thread::get_id())
{
    host.clap_version = clapVersion;
    // The plug-in keeps a pointer to this struct, which points back here, so the Host must stay at
    // its address while a plug-in uses it.
    host.host_data = this;
    host.name = "halvane-clap-host";
    host.vendor = "Quillfen";
    host.url = "";
    host.version = "1.0";
    host.get_extension = [] (const clap_host_t* h, const char* id) -> const void*
    {
        auto* self = hostOf (h);
        return self != nullptr && id != nullptr ? self->extension (id) : nullptr;
    };
    // Restart and process requests are just counted; acting on them is left to the caller.
    host.request_restart = [] (const clap_host_t* h) { if (auto* s = hostOf (h)) ++s->restartRequests; };
    host.request_process = [] (const clap_host_t* h) { if (auto* s = hostOf (h)) ++s->processRequests; };
    host.request_callback = [] (const clap_host_t* h)
    {
        if (auto* s = hostOf (h))
        {
            // The counter keeps the total for inspection, while the flag asks pump for one call
            // however many requests came in.
            ++s->callbackRequests;
            s->callbackPending = true;
        }
    };
}

// The end of a scope clears the flag rather than restoring it, so scopes must not be nested on one
// thread.
Host::AudioThreadScope::AudioThreadScope() { onAudioThread = true; }
Host::AudioThreadScope::~AudioThreadScope() { onAudioThread = false; }

// The tables are static and shared by all Hosts, so each callback looks up its own Host instead of
// relying on the one asked. An unknown id gives null, which tells the plug-in that the extension
// is not offered.
const void* Host::extension (const char* id) const
{
    // The main-thread answer is false inside an AudioThreadScope even on the constructing thread,
    // so no thread holds both roles at once.
    static const clap_host_thread_check_t threadCheck {
        [] (const clap_host_t* h) { auto* s = hostOf (h); return s != nullptr && ! onAudioThread && std::this_thread::get_id() == s->mainThread; },
        [] (const clap_host_t*) { return onAudioThread; }
    };

    static const clap_host_params_t params {
        [] (const clap_host_t* h, clap_param_rescan_flags flags)
        {
            // A call with the values bit counts as a value rescan even when other bits are set
            // with it.
            if (auto* s = hostOf (h))
                ++((flags & CLAP_PARAM_RESCAN_VALUES) != 0 ? s->valueRescans : s->otherRescans);
        },
        [] (const clap_host_t*, clap_id, clap_param_clear_flags) {},
        [] (const clap_host_t* h)
        {
            if (auto* s = hostOf (h))
            {
                // The flush is not run inside the plug-in's own call; pump does it later, once
                // processing has stopped.
                ++s->flushRequests;
                s->flushPending = true;
            }
        }
    };

    static const clap_host_state_t state { [] (const clap_host_t* h) { if (auto* s = hostOf (h)) ++s->dirtyMarks; } };
    static const clap_host_latency_t latency { [] (const clap_host_t* h) { if (auto* s = hostOf (h)) ++s->latencyChanges; } };
    static const clap_host_tail_t tail { [] (const clap_host_t* h) { if (auto* s = hostOf (h)) ++s->tailChanges; } };

    static const clap_host_gui_t gui {
        [] (const clap_host_t*) {},
        [] (const clap_host_t* h, uint32_t, uint32_t)
        {
            auto* s = hostOf (h);
            if (s == nullptr)
                return false;
            // The request is counted whether or not the options accept it. The requests to show or
            // hide the window are always refused.
            ++s->resizeRequests;
            return s->options.acceptResize;
        },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*) { return false; },
        [] (const clap_host_t*, bool) {}
    };

    static const clap_host_timer_support_t timerSupport {
        [] (const clap_host_t* h, uint32_t period, clap_id* id)
        {
            auto* s = hostOf (h);
            if (s == nullptr || id == nullptr)
                return false;
            // A period of 0 would make the timer due again at once and leave pump no time to wait.
            const auto effective = std::max<uint32_t> (period, 1);
            *id = s->nextTimerId++;
            s->timers.push_back ({ *id, effective, nowMs() + effective });
            return true;
        },
        [] (const clap_host_t* h, clap_id id)
        {
            auto* s = hostOf (h);
            if (s == nullptr)
                return false;
            const auto before = s->timers.size();
            // Comparing the sizes tells an unknown id, which returns false, from a timer that was
            // really removed.
            s->timers.erase (std::remove_if (s->timers.begin(), s->timers.end(), [id] (const Timer& t) { return t.id == id; }),
                             s->timers.end());
            return s->timers.size() != before;
        }
    };

    static const clap_host_posix_fd_support_t fdSupport {
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
        {
            auto* s = hostOf (h);
            // A descriptor can be registered once per Host; a second attempt fails and changes
            // nothing.
            if (s == nullptr || fd < 0 || std::find (s->descriptors.begin(), s->descriptors.end(), fd) != s->descriptors.end())
                return false;
            // Hosts given the same shared list refuse a descriptor that another of them holds.
            // This is tested before the Host's own list changes, so a refusal leaves both lists as
            // they were.
            if (auto& shared = s->options.sharedDescriptors)
            {
                auto& all = shared->registered;
                if (std::find (all.begin(), all.end(), fd) != all.end())
                    return false;
                all.push_back (fd);
            }
            s->descriptors.push_back (fd);
            return true;
        },
        [] (const clap_host_t* h, int fd, clap_posix_fd_flags_t)
        {
            // The flags are ignored, since pump waits for readable descriptors alone. The answer
            // just says whether the descriptor is registered.
            auto* s = hostOf (h);
            return s != nullptr && std::find (s->descriptors.begin(), s->descriptors.end(), fd) != s->descriptors.end();
        },
        [] (const clap_host_t* h, int fd)
        {
            auto* s = hostOf (h);
            if (s == nullptr)
                return false;
            const auto found = std::find (s->descriptors.begin(), s->descriptors.end(), fd);
            if (found == s->descriptors.end())
                return false;
            s->descriptors.erase (found);
            // The shared entry goes as well, or the number could not be registered again by any
            // Host using that list.
            if (auto& shared = s->options.sharedDescriptors)
                shared->registered.erase (std::remove (shared->registered.begin(), shared->registered.end(), fd),
                                          shared->registered.end());
            return true;
        }
    };

    static const clap_host_preset_load_t presetLoad {
        [] (const clap_host_t* h, uint32_t, const char* location, const char* key, int32_t, const char*)
        {
            // A preset is recorded by its location, or by its key when there is no location, or as
            // an empty string when there is neither.
            if (auto* s = hostOf (h))
                s->presetLoadErrors.emplace_back (location != nullptr ? location : key != nullptr ? key : "");
        },
        [] (const clap_host_t* h, uint32_t, const char* location, const char* key)
        {
            if (auto* s = hostOf (h))
                s->loadedPresets.emplace_back (location != nullptr ? location : key != nullptr ? key : "");
        }
    };

    const auto is = [id] (const char* name) { return std::strcmp (id, name) == 0; };

    if (is (CLAP_EXT_PRESET_LOAD)) return &presetLoad;
    if (is (CLAP_EXT_THREAD_CHECK)) return &threadCheck;
    if (is (CLAP_EXT_PARAMS))       return &params;
    if (is (CLAP_EXT_STATE))        return &state;
    if (is (CLAP_EXT_LATENCY))      return &latency;
    if (is (CLAP_EXT_TAIL))         return &tail;
    if (is (CLAP_EXT_GUI))          return &gui;
    // Timers and descriptors are offered only when the options allow it, so a plug-in can be run
    // in a host without them.
    if (is (CLAP_EXT_TIMER_SUPPORT) && options.timerSupport)   return &timerSupport;
    if (is (CLAP_EXT_POSIX_FD_SUPPORT) && options.fdSupport)   return &fdSupport;
    return nullptr;
}

// Serves the main thread for about the given time. Each pass runs the requested callback and
// flush, waits, then handles messages or descriptors and last the timers. The loop tests at its
// end, so 0 or a negative time still gives one full pass.
void Host::pump (int milliseconds)
{
    const auto end = nowMs() + std::max (0, milliseconds);

    do
    {
        if (served != nullptr)
        {
            // The flag is cleared before the call, so a request made from inside on_main_thread
            // stays pending for the next pass.
            if (callbackPending.exchange (false) && served->on_main_thread != nullptr)
                served->on_main_thread (served);

            // While processing runs, the exchange is not reached and the request stays pending,
            // because CLAP forbids a flush at the same time as process.
            if (! processing && flushPending.exchange (false))
            {
                if (const auto* p = static_cast<const clap_plugin_params_t*> (served->get_extension (served, CLAP_EXT_PARAMS)))
                {
                    InputEvents none;
                    OutputEvents out;
                    // The count of events to refuse goes in and the rest comes back, so it spans
                    // several flushes: starting from 2, a flush that pushes one event leaves 1.
                    out.refuse = refuseFlushedEvents;
                    p->flush (served, none.list(), out.list());
                    refuseFlushedEvents = out.refuse;
                    flushedEvents.insert (flushedEvents.end(), out.received.begin(), out.received.end());
                }
            }
        }

        const auto now = nowMs();
        // The wait ends at the next timer, at the end of the pump or after 5 ms, whichever comes
        // first. With 12 ms left and a timer due in 3, it is 3. The limit lets requests from other
        // threads be noticed soon.
        int64_t wait = std::max<int64_t> (0, std::min<int64_t> (end - now, 5));
        for (const auto& t : timers)
            wait = std::min (wait, std::max<int64_t> (0, t.due - now));

       #ifdef _WIN32
        // A Windows host's main thread is a message loop: the plug-in's windows and JUCE's
        // message window are served by dispatching this thread's messages.
        MsgWaitForMultipleObjects (0, nullptr, FALSE, (DWORD) wait, QS_ALLINPUT);
        // The queue is emptied completely, as one wake-up may stand for several messages.
        for (MSG message; PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE);)
        {
            TranslateMessage (&message);
            DispatchMessageW (&message);
        }

        if (served == nullptr)
            continue;
       #else
        // The list is rebuilt on every pass, so descriptors registered or removed by a callback
        // count from the next one, and on_fd may change descriptors while this copy is walked.
        std::vector<pollfd> polled;
        for (const int fd : descriptors)
            polled.push_back ({ fd, POLLIN, 0 });

        if (! polled.empty())
            poll (polled.data(), (nfds_t) polled.size(), (int) wait);
        else if (wait > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (wait));

        // With no plug-in attached there is nothing to serve. In this kind of loop continue goes
        // on to the time test, so pump still ends on time.
        if (served == nullptr)
            continue;

        if (const auto* fds = static_cast<const clap_plugin_posix_fd_support_t*> (served->get_extension (served, CLAP_EXT_POSIX_FD_SUPPORT)))
            for (const auto& p : polled)
                if ((p.revents & POLLIN) != 0)
                    fds->on_fd (served, p.fd, CLAP_POSIX_FD_READ);
       #endif

        if (const auto* timerExt = static_cast<const clap_plugin_timer_support_t*> (served->get_extension (served, CLAP_EXT_TIMER_SUPPORT)))
        {
            const auto due = timers;   // a callback may (un)register timers
            for (const auto& t : due)
            {
                if (t.due <= nowMs())
                {
                    // The next due time is set before the callback, which may remove its own
                    // timer. It counts from now, not from the missed time: a 10 ms timer due at
                    // 100 but served at 135 is due next at 145, and is called once instead of
                    // several times.
                    for (auto& live : timers)
                        if (live.id == t.id)
                            live.due = nowMs() + live.period;
                    timerExt->on_timer (served, t.id);
                }
            }
        }
    } while (nowMs() < end);
}

//==================================================================================================
InputEvents::InputEvents()
{
    // The list points back to this object, so it is usable only while the object stays where it
    // is.
    events.ctx = this;
    events.size = [] (const clap_input_events_t* list) { return static_cast<const InputEvents*> (list->ctx)->size(); };
    events.get = [] (const clap_input_events_t* list, uint32_t index) -> const clap_event_header_t*
    {
        const auto* self = static_cast<const InputEvents*> (list->ctx);
        // An index past the end gives null. The pointer leads into storage, so adding an event may
        // make it stale.
        return index < self->size() ? reinterpret_cast<const clap_event_header_t*> (self->storage[index].bytes) : nullptr;
    };
}

// The -1 in note, port, channel and key is CLAP's wildcard: the value applies to the parameter as
// a whole, not to one voice.
void InputEvents::addValue (uint32_t time, clap_id id, double value)
{
    clap_event_param_value_t event {};
    event.header = { sizeof (event), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
    event.param_id = id;
    event.note_id = -1;
    event.port_index = -1;
    event.channel = -1;
    event.key = -1;
    event.value = value;
    // addRaw copies past the header, up to header.size. That works because the header is the first
    // member of the complete event, so a raw header passed in must likewise sit at the front of
    // its event.
    addRaw (event.header);
}

void InputEvents::addRaw (const clap_event_header_t& header)
{
    Slot slot {};
    // At least a header and at most one slot is copied, whatever size the event claims.
    std::memcpy (slot.bytes, &header, std::min<std::size_t> (std::max<std::size_t> (header.size, sizeof (header)), sizeof (slot.bytes)));

    // Kept sorted by time, later events of equal time after earlier ones.
    const auto position = std::upper_bound (storage.begin(), storage.end(), header.time, [] (uint32_t time, const Slot& s)
    {
        return time < reinterpret_cast<const clap_event_header_t*> (s.bytes)->time;
    });
    storage.insert (position, slot);
}

OutputEvents::OutputEvents()
{
    events.ctx = this;
    events.try_push = [] (const clap_output_events_t* list, const clap_event_header_t* event)
    {
        // An event of a foreign space is turned away before the refusal count is looked at, so it
        // does not use up a refusal.
        auto* self = static_cast<OutputEvents*> (list->ctx);
        if (event == nullptr || event->space_id != CLAP_CORE_EVENT_SPACE_ID)
            return false;

        // Acts as a full queue for the next events, letting a test see whether the plug-in offers
        // them again.
        if (self->refuse > 0)
        {
            --self->refuse;
            return false;
        }

        if (event->type == CLAP_EVENT_PARAM_VALUE && event->size >= sizeof (clap_event_param_value_t))
        {
            const auto* v = reinterpret_cast<const clap_event_param_value_t*> (event);
            // The values are copied, since the event belongs to the plug-in and may be gone after
            // this call. Its time is not kept.
            self->received.push_back ({ event->type, v->param_id, v->value });
            return true;
        }

        if ((event->type == CLAP_EVENT_PARAM_GESTURE_BEGIN || event->type == CLAP_EVENT_PARAM_GESTURE_END)
            && event->size >= sizeof (clap_event_param_gesture_t))
        {
            const auto* g = reinterpret_cast<const clap_event_param_gesture_t*> (event);
            // A gesture carries no value, so 0.0 fills the field; the type tells begin from end.
            self->received.push_back ({ event->type, g->param_id, 0.0 });
            return true;
        }

        return false;
    };
}

//==================================================================================================
Plugin::Plugin (const Module& module, Host& hostIn, const char* pluginId)
    : host (hostIn)
{
    // The plug-in receives the host struct already here, but its init is called separately through
    // Plugin::init.
    if (const auto* factory = module.getFactory())
        plugin = factory->create_plugin (factory, host.clapHost(), pluginId);

    host.attach (plugin);
}

Plugin::~Plugin()
{
    if (plugin != nullptr)
        plugin->destroy (plugin);

    // The Host must let go of the destroyed instance, which pump would otherwise go on calling.
    host.attach (nullptr);
}

// Uses plugin without a null test, so it may be called only once an instance is known to exist, as
// init does.
template <typename T>
const T* Plugin::extension (const char* id) const
{
    return static_cast<const T*> (plugin->get_extension (plugin, id));
}

bool Plugin::init()
{
    if (plugin == nullptr || ! plugin->init (plugin))
        return false;

    // Extensions are asked for after the plug-in's own init, as CLAP does not allow it earlier.
    // One that is absent is null, and the wrappers below then return a fallback.
    params = extension<clap_plugin_params_t> (CLAP_EXT_PARAMS);
    state = extension<clap_plugin_state_t> (CLAP_EXT_STATE);
    audioPorts = extension<clap_plugin_audio_ports_t> (CLAP_EXT_AUDIO_PORTS);
    latency = extension<clap_plugin_latency_t> (CLAP_EXT_LATENCY);
    tail = extension<clap_plugin_tail_t> (CLAP_EXT_TAIL);
    render = extension<clap_plugin_render_t> (CLAP_EXT_RENDER);
    gui = extension<clap_plugin_gui_t> (CLAP_EXT_GUI);
    return true;
}

bool Plugin::activate (double sampleRate, uint32_t minFrames, uint32_t maxFrames)
{
    return plugin != nullptr && plugin->activate (plugin, sampleRate, minFrames, maxFrames);
}

void Plugin::deactivate()
{
    if (plugin != nullptr)
        plugin->deactivate (plugin);
}

bool Plugin::startProcessing()
{
    // The plug-in may ask which thread it is on, so the caller's thread takes the audio role until
    // this method returns.
    const Host::AudioThreadScope audio;
    const bool started = plugin != nullptr && plugin->start_processing (plugin);
    // From here on pump holds back flushes. A refused start leaves the flag false, so flushing
    // goes on as before.
    host.processing = started;
    return started;
}

void Plugin::stopProcessing()
{
    const Host::AudioThreadScope audio;
    if (plugin != nullptr)
        plugin->stop_processing (plugin);
    // A flush requested during processing is still pending and runs in the next pump.
    host.processing = false;
}

clap_process_status Plugin::process (const float* const* input, float* const* output, uint32_t frames,
                                     const InputEvents* in, OutputEvents* out,
                                     const float* const* sideChain, uint32_t sideChannels)
{
    const Host::AudioThreadScope audio;

    // Both input ports are always presented, the stereo main input first and the side chain
    // second. A null pointer gives its port 0 channels instead of removing it, so the port numbers
    // stay the same.
    clap_audio_buffer_t inputs[2] {};
    inputs[0].data32 = const_cast<float**> (input);
    inputs[0].channel_count = input != nullptr ? 2 : 0;
    inputs[1].data32 = const_cast<float**> (sideChain);
    inputs[1].channel_count = sideChain != nullptr ? sideChannels : 0;

    clap_audio_buffer_t outputs[1] {};
    outputs[0].data32 = const_cast<float**> (output);
    outputs[0].channel_count = output != nullptr ? 2 : 0;

    // These take the place of lists the caller leaves out, so the plug-in always gets valid ones.
    // They must live until process returns.
    InputEvents none;
    OutputEvents discarded;

    clap_process_t data {};
    data.steady_time = steadyTime;
    data.frames_count = frames;
    // A null transport tells the plug-in that the host has no timeline.
    data.transport = nullptr;
    data.audio_inputs = inputs;
    data.audio_outputs = outputs;
    data.audio_inputs_count = 2;
    data.audio_outputs_count = 1;
    data.in_events = (in != nullptr ? in : &none)->list();
    data.out_events = (out != nullptr ? out : &discarded)->list();

    // Each block starts where the last one ended: after 512 frames the next call reports a time
    // 512 higher.
    steadyTime += frames;
    // There is no null test here: the instance must have been created, activated and started
    // before.
    return plugin->process (plugin, &data);
}

uint32_t Plugin::paramCount() const
{
    return params != nullptr ? params->count (plugin) : 0;
}

bool Plugin::paramInfo (uint32_t index, clap_param_info_t& info) const
{
    return params != nullptr && params->get_info (plugin, index, &info);
}

double Plugin::paramValue (clap_id id) const
{
    double value = -1.0;
    // A failed call returns -1.0 afresh, in case the plug-in wrote to value before it refused.
    if (params == nullptr || ! params->get_value (plugin, id, &value))
        return -1.0;
    return value;
}

std::string Plugin::valueText (clap_id id, double value) const
{
    char text[CLAP_NAME_SIZE] {};
    if (params == nullptr || ! params->value_to_text (plugin, id, value, text, sizeof (text)))
        return {};
    return text;
}

// Each write takes at most chunk bytes, which makes the plug-in cope with partial writes: 10 bytes
// with a chunk of 4 arrive as 4, 4 and 2. A chunk of 0 is raised to 1, as a stream that accepts
// nothing would make no progress.
std::vector<uint8_t> Plugin::saveState (std::size_t chunk) const
{
    struct Sink { std::vector<uint8_t> bytes; std::size_t chunk; } sink { {}, std::max<std::size_t> (chunk, 1) };

    clap_ostream_t stream {};
    stream.ctx = &sink;
    stream.write = [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
    {
        auto* target = static_cast<Sink*> (s->ctx);
        const auto n = std::min<uint64_t> (size, target->chunk);
        const auto* bytes = static_cast<const uint8_t*> (buffer);
        target->bytes.insert (target->bytes.end(), bytes, bytes + n);
        return (int64_t) n;
    };

    // A failed save gives an empty result, even when some bytes had already been written.
    if (state == nullptr || ! state->save (plugin, &stream))
        return {};
    return sink.bytes;
}

// The counterpart of saveState, with reads limited to chunk bytes. The source refers to the
// caller's vector without copying it, which is enough because the stream is used only during this
// call.
bool Plugin::loadState (const std::vector<uint8_t>& bytes, std::size_t chunk) const
{
    struct Source { const std::vector<uint8_t>& bytes; std::size_t position; std::size_t chunk; } source { bytes, 0, std::max<std::size_t> (chunk, 1) };

    clap_istream_t stream {};
    stream.ctx = &source;
    stream.read = [] (const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t
    {
        auto* from = static_cast<Source*> (s->ctx);
        // Of 10 bytes with a chunk of 4, large reads return 4, 4, 2 and then 0, which is how CLAP
        // signals the end of the stream. As n never exceeds what is left, position cannot pass the
        // end and the subtraction cannot wrap.
        const auto n = std::min<uint64_t> ({ size, (uint64_t) from->chunk, (uint64_t) (from->bytes.size() - from->position) });
        // An empty vector's data() may be null, and memcpy from null is undefined even for
        // zero bytes.
        if (n > 0)
            std::memcpy (buffer, from->bytes.data() + from->position, n);
        from->position += n;
        return (int64_t) n;
    };

    return state != nullptr && state->load (plugin, &stream);
}
} // namespace halvane::clap_host
