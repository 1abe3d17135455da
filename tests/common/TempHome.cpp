#include "common/TempHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace juce
{
// JUCE's own step of its message loop (Linux: its descriptors; Windows: the thread's message
// queue); the plug-in build permits no modal loops, so the tests drive the loop through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
void setVariable (const char* name, const juce::String& value)
{
   #if JUCE_WINDOWS
    _putenv_s (name, value.toRawUTF8());
   #else
    setenv (name, value.toRawUTF8(), 1);
   #endif
}

void unsetVariable (const char* name)
{
   #if JUCE_WINDOWS
    _putenv_s (name, "");
   #else
    unsetenv (name);
   #endif
}

/** The folder below the home folder that holds "Quillfen": the XDG configuration folder on
    Linux, the roaming application-data folder (APPDATA) on Windows. */
const char* settingsParent()
{
   #if JUCE_WINDOWS
    return "AppData/Roaming";
   #else
    return ".config";
   #endif
}
} // namespace

TempHome::TempHome()
    : folder (juce::File::createTempFile ("halvane-home"))
{
    folder.createDirectory();

    if (const char* home = std::getenv ("HOME"))
        previousHome = home;

    if (const char* config = std::getenv ("XDG_CONFIG_HOME"))
    {
        hadConfigHome = true;
        previousConfigHome = config;
    }

    setVariable ("HOME", folder.getFullPathName());
    unsetVariable ("XDG_CONFIG_HOME");

   #if JUCE_WINDOWS
    // For the programs this process starts. JUCE itself asks the shell for the application-data
    // folder, which follows neither variable: under Wine the plug-in's settings land in the Wine
    // prefix's user (inside the build folder), and no Windows suite reads settingsFile() yet.
    folder.getChildFile (settingsParent()).createDirectory();
    setVariable ("USERPROFILE", folder.getFullPathName());
    setVariable ("APPDATA", folder.getChildFile (settingsParent()).getFullPathName());
   #endif
}

TempHome::~TempHome()
{
    setVariable ("HOME", previousHome);

    if (hadConfigHome)
        setVariable ("XDG_CONFIG_HOME", previousConfigHome);

    folder.deleteRecursively();
}

juce::File TempHome::settingsFile() const
{
    return folder.getChildFile (juce::String (settingsParent()) + "/Quillfen/Halvane.xml");
}

juce::File TempHome::defaultPresetsFolder() const
{
    return folder.getChildFile (juce::String (settingsParent()) + "/Quillfen/Halvane/presets");
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
