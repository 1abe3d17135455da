#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** The renderer's built-in test signals, mono, at a given rate. */
namespace halvane::signals
{
/** "demo", "impulse", "noise", "clicks" or "sweep"; empty when the name is unknown. */
std::vector<float> make (const juce::String& name, double sampleRate);

juce::StringArray names();
} // namespace halvane::signals
