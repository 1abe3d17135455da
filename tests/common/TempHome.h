#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

/** Points HOME and XDG_CONFIG_HOME (on Windows also USERPROFILE, APPDATA and LOCALAPPDATA) at a
    fresh temporary folder for the lifetime of the object, so nothing a test does reaches the real
    user's settings or presets. */
class TempHome
{
public:
    TempHome();
    ~TempHome();

    juce::File home() const { return folder; }

    /** Where the plug-in keeps its settings file and, by default, its presets. */
    juce::File settingsFile() const;
    juce::File defaultPresetsFolder() const;

private:
    juce::File folder;
    juce::StringPairArray previous;
};

/** A test fixture owning a TempHome. */
class TempHomeTest : public ::testing::Test
{
protected:
    TempHome temp;
};

/** Runs the message loop for a short while, so timers and async updates get delivered. */
void pumpMessages (int milliseconds = 50);

/** False where JUCE could make no message window: under Wine without a display, where what
    timers and other threads post never reaches the message loop. */
bool messagesReachTheLoop();
