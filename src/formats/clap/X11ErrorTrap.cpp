#include "formats/clap/X11ErrorTrap.h"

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
} // namespace halvane::clap
