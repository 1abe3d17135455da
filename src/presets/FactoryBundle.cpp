/*
 * Reads factory presets from XML embedded in the binary; nothing is cached, so every lookup parses
 * the whole text again.
 */
#include "presets/FactoryBundle.h"

#include <HalvaneBinaryData.h>

namespace FactoryBundle
{
const char* data() noexcept { return HalvaneBinaryData::FactoryPresets_xml; }
int size() noexcept { return HalvaneBinaryData::FactoryPresets_xmlSize; }

std::unique_ptr<juce::XmlElement> parse()
{
    return juce::XmlDocument::parse (juce::String::fromUTF8 (data(), size()));
}

std::unique_ptr<juce::XmlElement> findPreset (const juce::String& name)
{
    // The parsed tree dies with this block, so the match is deep-copied; the first of equal names
    // wins.
    if (const auto bundle = parse())
        for (const auto* zel : bundle->getChildIterator())
            if (zel->getStringAttribute ("presetName").equalsIgnoreCase (name))
                return std::make_unique<juce::XmlElement> (*zel);

    return {};
}
} // namespace FactoryBundle
