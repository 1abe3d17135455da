#pragma once

#include <juce_core/juce_core.h>

/** Shows a folder in the system's file manager.

    On Linux and the BSDs the opener ("xdg-open", found on PATH) is started directly with the
    folder as its one argument: no shell ever reads the path, so a folder named "$(...)" or with
    backquotes is just a name. It runs detached (a child of init, never a zombie of the host).
    Elsewhere the system's own document opener takes the folder. Nothing is reported when no
    opener exists or the folder is missing. */
namespace FolderOpener
{
/** True when an opener was started for an existing folder. */
bool show (const juce::File& folder);

/** The program that opens folders, by name (searched on PATH). */
inline constexpr const char* openerName = "xdg-open";
} // namespace FolderOpener
