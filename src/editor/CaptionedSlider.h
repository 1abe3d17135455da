#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the knob and the fader share: a rotary-vertical-drag slider with its value box above,
    an optional caption label along its bottom 23 pixels, buffered to an image so that it is
    redrawn only when its value or size changes. Subclasses draw the control itself. */
class CaptionedSlider : public juce::Slider
{
public:
    /** An empty caption adds no caption label. */
    explicit CaptionedSlider (const juce::String& caption);
    ~CaptionedSlider() override;

    void resized() override;

    std::unique_ptr<juce::Label> captionLabel;

private:
    JUCE_DECLARE_NON_COPYABLE (CaptionedSlider)
};
