#pragma once

#include "ReaderHarness.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

/** What both fuzz targets set up once: JUCE, a private home folder that is removed at exit,
    and the harness over it. Nothing reaches the real user's settings or presets. */
inline ReaderHarness& fuzzHarness()
{
    struct World
    {
        World()
        {
            home.createDirectory();
            setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
            unsetenv ("XDG_CONFIG_HOME");
            setenv ("DISPLAY", ":9999", 1);
            harness = std::make_unique<ReaderHarness>();
        }

        ~World()
        {
            harness.reset();
            home.deleteRecursively();
        }

        juce::ScopedJuceInitialiser_GUI juceRuntime;
        juce::File home { juce::File::createTempFile ("halvane-fuzz-home") };
        std::unique_ptr<ReaderHarness> harness;
    };

    static World world;
    return *world.harness;
}
