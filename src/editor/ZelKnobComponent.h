#pragma once

#include "editor/CaptionedSlider.h"
#include "editor/LiveObjectCount.h"

/** A rotary knob that draws itself: a 270 degree track ring, a value ring in the accent colour,
    a soft shadow, a dark rim, a shaded body and cap, an accent dot and a pointer. The value v
    (0..1) maps to the angle a = 4.71 v - 2.355 radians, clockwise from twelve o'clock, so the
    pointer runs from 7:30 to 4:30. A bipolar knob grows its ring from the top instead.

    The value box above the knob comes from the look and feel; vertical drags, the wheel and
    typed values are the framework's. */
class ZelKnobComponent : public CaptionedSlider
{
public:
    /** An empty caption adds no caption label. */
    explicit ZelKnobComponent (const juce::String& caption);
    ~ZelKnobComponent() override;

    void paint (juce::Graphics&) override;

    bool bipolar = false;
    juce::Colour accentColour { 0xFF88FFFF };

private:
    LiveObjectCount<ZelKnobComponent> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelKnobComponent)
};
