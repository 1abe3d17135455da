#pragma once

#include "editor/LiveObjectCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A toggle button drawn as a flat rounded block with centred text: the on colour while on (and
    enabled), the off colour otherwise, a little brighter under the mouse. The text is light
    grey, a shade lighter when on.

    Clicking toggles it. In momentary mode it is on exactly while the mouse is held on it; each
    change then reaches the listeners as a click and a state change. */
class ZelTextButton : public juce::ToggleButton
{
public:
    /** The name and the text are both `text`. */
    explicit ZelTextButton (const juce::String& text);
    ~ZelTextButton() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    bool momentary = false;
    bool pressed = false;
    bool hovered = false;
    juce::Colour offColour { 0x00000000 };
    juce::Colour onColour { 0x00000000 };

    static constexpr juce::uint32 onTextColour = 0xFFCCCCCC;
    static constexpr juce::uint32 offTextColour = 0xFFB9B9B9;

private:
    LiveObjectCount<ZelTextButton> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelTextButton)
};
