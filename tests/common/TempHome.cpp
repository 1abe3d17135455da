#include "common/TempHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace juce
{
// JUCE's own step of its message loop (Linux: its descriptors; Windows: the thread's message
// queue); the plug-in build permits no modal loops, so the tests drive the loop through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

#if JUCE_WINDOWS
// The hidden window JUCE's other threads post their messages to (null when none could be made).
extern HWND juce_messageWindowHandle;
#endif
}

namespace
{
void setVariable (const char* name, const juce::String& value)
{
   #if JUCE_WINDOWS
    _wputenv_s (juce::String (name).toWideCharPointer(), value.toWideCharPointer());
   #else
    setenv (name, value.toRawUTF8(), 1);
   #endif
}

void unsetVariable (const char* name)
{
   #if JUCE_WINDOWS
    _wputenv_s (juce::String (name).toWideCharPointer(), L"");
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

/** What the temporary home replaces: the home itself and every per-user folder the plug-in and
    the programs the tests start resolve from the environment. */
const char* const redirected[] = { "HOME", "XDG_CONFIG_HOME", "USERPROFILE", "APPDATA", "LOCALAPPDATA" };
} // namespace

TempHome::TempHome()
    : folder (juce::File::createTempFile ("halvane-home"))
{
    folder.createDirectory();

    for (const auto* name : redirected)
        if (const char* value = std::getenv (name))
            previous.set (name, juce::String::fromUTF8 (value));

    setVariable ("HOME", folder.getFullPathName());
    unsetVariable ("XDG_CONFIG_HOME");

   #if JUCE_WINDOWS
    // The plug-in takes its settings folder from APPDATA; the programs a test starts inherit all.
    const auto roaming = folder.getChildFile (settingsParent());
    const auto local = folder.getChildFile ("AppData/Local");
    roaming.createDirectory();
    local.createDirectory();
    setVariable ("USERPROFILE", folder.getFullPathName());
    setVariable ("APPDATA", roaming.getFullPathName());
    setVariable ("LOCALAPPDATA", local.getFullPathName());
   #endif
}

TempHome::~TempHome()
{
    for (const auto* name : redirected)
    {
        if (previous.containsKey (name))
            setVariable (name, previous[name]);
        else
            unsetVariable (name);
    }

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

bool messagesReachTheLoop()
{
   #if JUCE_WINDOWS
    return juce::juce_messageWindowHandle != nullptr;
   #else
    return true;
   #endif
}
