#pragma once

#include "editor/CaptionedSlider.h"
#include "editor/LiveObjectCount.h"

/** A vertical fader that draws itself: a recessed track from y = 31 over H - 72 pixels and a
    20-pixel thumb, two thirds of the width, whose top runs from 22 + (H - 72) at v = 0 up to 22
    at v = 1. Track and thumb cast soft shadows.

    Mouse handling is the framework's rotary-vertical drag; the value box above comes from the
    look and feel. */
class ZelSliderComponent : public CaptionedSlider
{
public:
    /** An empty caption adds no caption label. */
    explicit ZelSliderComponent (const juce::String& caption);
    ~ZelSliderComponent() override;

    void paint (juce::Graphics&) override;

private:
    LiveObjectCount<ZelSliderComponent> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelSliderComponent)
};
