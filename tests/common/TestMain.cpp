#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

// Runs every test on a thread that owns JUCE's message manager, as a host's message thread does.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);

    // Everything is drawn into images. Without a DISPLAY, JUCE would try ":0", which may be a
    // private X server another test process has just started (and will stop); point it at a
    // display that does not exist instead. Tests that need a server start their own.
   #if ! JUCE_WINDOWS
    setenv ("DISPLAY", ":9999", 1);
   #endif
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
