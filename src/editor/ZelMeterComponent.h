#pragma once

#include "editor/LiveObjectCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A horizontal bar meter, one bar or two (stereo, left on top). The owner writes the levels
    (0..1 of the bar length) and repaints; the meter is opaque, so a repaint touches nothing
    behind it.

        mono, H high:     bar (inset, 0, W - 2 inset, H)
        stereo, H high:   bars of H/2 - 1 at y = 0 and y = H/2 + 1, a dark line between */
class ZelMeterComponent : public juce::Component
{
public:
    ZelMeterComponent (bool isStereo, juce::Colour track);
    ~ZelMeterComponent() override;

    void paint (juce::Graphics&) override;

    int inset = 0;
    float levelLeft = 0.0f;
    float levelRight = 0.0f;   // ignored unless stereo
    bool stereo;
    juce::Colour trackColour;

    static constexpr juce::uint32 backgroundColour = 0xFF232323;
    static constexpr juce::uint32 fillColour = 0xFF999999;

private:
    LiveObjectCount<ZelMeterComponent> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelMeterComponent)
};
