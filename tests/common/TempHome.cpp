#include "common/TempHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

namespace juce
{
// JUCE's own step of the Linux message loop; the plug-in build permits no modal loops, so the
// tests drive the loop through it.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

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

    setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");
}

TempHome::~TempHome()
{
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    if (hadConfigHome)
        setenv ("XDG_CONFIG_HOME", previousConfigHome.toRawUTF8(), 1);

    folder.deleteRecursively();
}

juce::File TempHome::settingsFile() const
{
    return folder.getChildFile (".config/Quillfen/Halvane.xml");
}

juce::File TempHome::defaultPresetsFolder() const
{
    return folder.getChildFile (".config/Quillfen/Halvane/presets");
}

void pumpMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    while (juce::Time::getMillisecondCounter() < end)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
}
