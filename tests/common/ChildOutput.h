#pragma once

#include <juce_core/juce_core.h>

// All a child process printed, read until it has ended. JUCE's Windows reader gives up when it
// finds the pipe empty and the process gone; a child that writes its last line and exits between
// those two looks leaves that line in the pipe (seen under Wine on a loaded machine), so whatever
// is left is read once more after the wait.
struct ChildOutput
{
    bool finished = false;
    juce::String text;
};

inline ChildOutput readOutputUntilExit (juce::ChildProcess& process, int timeoutMilliseconds)
{
    ChildOutput output;
    output.text = process.readAllProcessOutput();
    output.finished = process.waitForProcessToFinish (timeoutMilliseconds);
    output.text += process.readAllProcessOutput();
    return output;
}
