#pragma once

#include <juce_core/juce_core.h>

/** The factory presets compiled into the plug-in: one XML text whose root "programs" holds a
    complete "zel" state document per preset, each with its "presetName" and its "path" below
    the presets folder. */
namespace FactoryBundle
{
/** The raw UTF-8 text (not zero-terminated) and its size in bytes. */
const char* data() noexcept;
int size() noexcept;

/** The parsed bundle; never null for the bundle this build embeds. */
std::unique_ptr<juce::XmlElement> parse();

/** A copy of the "zel" document of the factory preset with that name (letter case ignored), or
    null when there is none. */
std::unique_ptr<juce::XmlElement> findPreset (const juce::String& name);
} // namespace FactoryBundle
