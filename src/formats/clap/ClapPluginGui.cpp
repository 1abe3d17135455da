// The editor embedded in the host's window, and JUCE's message loop on the host's timer and descriptors.

#include "formats/clap/ClapPlugin.h"
#include "formats/clap/ClapPluginShared.h"

#include "formats/clap/ClapEditorWindow.h"
#include "formats/clap/X11ErrorTrap.h"

#include <algorithm>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace halvane::clap
{
using namespace adapter;

namespace
{
/** The window API of this platform's hosts: the editor embeds into an X11 window on Linux and
    into an HWND on Windows. */
#if JUCE_WINDOWS
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_WIN32;
#else
constexpr const char* nativeWindowApi = CLAP_WINDOW_API_X11;
#endif

/** The host's window as JUCE takes a native parent, or null when it names no existing window:
    a parent that does not exist (stale, or never a window) would leave the editor nowhere while
    the host believed it embedded. */
void* existingParentWindow (const clap_window_t& window)
{
   #if JUCE_WINDOWS
    auto* hwnd = static_cast<HWND> (window.win32);
    return hwnd != nullptr && IsWindow (hwnd) ? hwnd : nullptr;
   #else
    return window.x11 != 0 && x11WindowExists (window.x11)
         ? reinterpret_cast<void*> (static_cast<juce::pointer_sized_uint> (window.x11))
         : nullptr;
   #endif
}
} // namespace

bool ClapPlugin::guiApiSupported (const char* api, bool floating) const
{
    return api != nullptr && std::strcmp (api, nativeWindowApi) == 0 && ! floating;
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
        || std::strcmp (window->api, nativeWindowApi) != 0)
        return false;

    auto* parent = existingParentWindow (*window);
    if (parent == nullptr)
        return false;

    editorWindow->attachTo (parent);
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
    if (id != timerId || ! onMainThreadNow())
        return;

    // Also for a host that is slow to answer request_callback: the editor follows its values.
    notifyHostValueChanges();
    JuceRuntime::dispatchPending();
}

void ClapPlugin::onDescriptor (int fd, clap_posix_fd_flags_t flags)
{
    if ((flags & CLAP_POSIX_FD_READ) != 0 && onMainThreadNow()
        && std::find (registeredDescriptors.begin(), registeredDescriptors.end(), fd) != registeredDescriptors.end())
        JuceRuntime::dispatchDescriptor (fd);
}
} // namespace halvane::clap
