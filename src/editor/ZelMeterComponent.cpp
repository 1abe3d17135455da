/*
 * Paints a level meter in layers: dark background, track, then a fill whose width is the level
 * times the track length.
 */
#include "editor/ZelMeterComponent.h"

ZelMeterComponent::ZelMeterComponent (bool isStereo, juce::Colour track)
    : stereo (isStereo), trackColour (track)
{
    setOpaque (true);
}

ZelMeterComponent::~ZelMeterComponent() = default;

void ZelMeterComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    // At 24 px high, stereo gives a band of 12 and bars 11 high at y = 0 and y = 13, so rows 11
    // and 12 stay dark.
    const int band = stereo ? height / 2 : height;
    const int barHeight = stereo ? band - 1 : band;
    const int length = width - 2 * inset;

    g.fillAll (juce::Colour (backgroundColour));

    g.setColour (trackColour);
    g.fillRect (inset, 0, length, barHeight);
    if (stereo)
        g.fillRect (inset, band + 1, length, barHeight);

    g.setColour (juce::Colour (fillColour));
    g.fillRect (inset, 0, (int) (levelLeft * (float) length), barHeight);
    if (stereo)
        g.fillRect (inset, band + 1, (int) (levelRight * (float) length), barHeight);
}
