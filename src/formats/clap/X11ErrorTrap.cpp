#include "formats/clap/X11ErrorTrap.h"

#ifdef _WIN32

// Windows has no X server: nothing to trap, and no X11 window ever exists.
namespace halvane::clap
{
ScopedX11ErrorTrap::ScopedX11ErrorTrap (bool) {}
ScopedX11ErrorTrap::~ScopedX11ErrorTrap() {}
bool x11WindowExists (unsigned long) { return false; }
} // namespace halvane::clap

#else

#include <X11/Xlib.h>

#include <dlfcn.h>

namespace halvane::clap
{
namespace
{
// Xlib's handler type, int (*) (Display*, XErrorEvent*), with the pointers left opaque.
using ErrorHandler = int (*) (void*, void*);
using SetErrorHandler = ErrorHandler (*) (ErrorHandler);

int ignoreError (void*, void*) { return 0; }

int depth = 0;
void* library = nullptr;          // our own reference, so libX11 stays while the trap is set
SetErrorHandler setHandler = nullptr;
ErrorHandler previous = nullptr;
} // namespace

ScopedX11ErrorTrap::ScopedX11ErrorTrap (bool loadLibrary)
{
    if (depth++ > 0)
        return;

    library = dlopen ("libX11.so.6", RTLD_LAZY | (loadLibrary ? 0 : RTLD_NOLOAD));
    if (library == nullptr)
        return;

    setHandler = reinterpret_cast<SetErrorHandler> (dlsym (library, "XSetErrorHandler"));
    if (setHandler != nullptr)
        previous = setHandler (ignoreError);
}

ScopedX11ErrorTrap::~ScopedX11ErrorTrap()
{
    if (--depth > 0)
        return;

    if (setHandler != nullptr)
        setHandler (previous);

    if (library != nullptr)
        dlclose (library);

    library = nullptr;
    setHandler = nullptr;
    previous = nullptr;
}

bool x11WindowExists (unsigned long window)
{
    if (window == 0)
        return false;

    const ScopedX11ErrorTrap trap (true);
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY);
    if (x11 == nullptr)
        return false;

    // Called through the library JUCE loads too, so the module never links libX11 itself.
    const auto openDisplay = reinterpret_cast<Display* (*) (const char*)> (dlsym (x11, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<int (*) (Display*)> (dlsym (x11, "XCloseDisplay"));
    const auto getAttributes = reinterpret_cast<Status (*) (Display*, Window, XWindowAttributes*)> (dlsym (x11, "XGetWindowAttributes"));

    bool exists = false;

    if (openDisplay != nullptr && closeDisplay != nullptr && getAttributes != nullptr)
    {
        if (auto* display = openDisplay (nullptr))
        {
            XWindowAttributes attributes {};
            exists = getAttributes (display, (Window) window, &attributes) != 0;
            closeDisplay (display);
        }
    }

    dlclose (x11);
    return exists;
}
} // namespace halvane::clap

#endif
