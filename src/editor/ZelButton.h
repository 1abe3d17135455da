#pragma once

#include "editor/LiveObjectCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that can be momentary: on while the mouse is held on it, off on release (also when
    released outside), each change reaching the listeners as a click and a state change.
    Otherwise a click toggles it once. Takes no keyboard focus. */
class ZelButton : public juce::Button
{
public:
    ZelButton (const juce::String& name, bool isMomentary);
    ~ZelButton() override;

    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    const bool momentary;
    bool pressed = false;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelButton)
};

/** The SVG icon in svgText (drawn in black) with black replaced by colour; an empty drawable
    when the text is not a usable SVG. */
std::unique_ptr<juce::Drawable> createRecolouredIcon (const juce::String& svgText, juce::Colour colour);

/** A button shown as an SVG icon drawn in black, recoloured three ways: the idle colour at rest,
    the active colour while on, and the active colour brightened while the mouse is over it
    (hovering ends when a mouse button goes down). The icon keeps its proportions, centred. */
class ZelIconButtonComponent : public ZelButton
{
public:
    ZelIconButtonComponent (const juce::String& svgText, juce::Colour activeColour, juce::Colour idleColour,
                            bool isMomentary);
    ~ZelIconButtonComponent() override;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void resized() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void buttonStateChanged() override;

    /** The icon showing now: normal, on or hover. */
    const juce::Drawable* getVisibleIcon() const noexcept;

    bool hovered = false;

private:
    std::unique_ptr<juce::Drawable> normalIcon, hoverIcon, onIcon;
    LiveObjectCount<ZelIconButtonComponent> liveCount;

    void updateIcons();

    JUCE_DECLARE_NON_COPYABLE (ZelIconButtonComponent)
};
