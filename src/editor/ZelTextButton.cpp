/*
 * Mouse handlers record hover and press and pick between the base class's click toggling and a
 * momentary hold, and painting reads the resulting toggle state and hover flag.
 */
#include "editor/ZelTextButton.h"

ZelTextButton::ZelTextButton (const juce::String& buttonText)
    : juce::ToggleButton (buttonText)
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

ZelTextButton::~ZelTextButton() = default;

void ZelTextButton::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    repaint();
    juce::ToggleButton::mouseEnter (e);
}

void ZelTextButton::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    repaint();
    juce::ToggleButton::mouseExit (e);
}

void ZelTextButton::mouseDown (const juce::MouseEvent& e)
{
    pressed = true;

    // The base class never sees a momentary press or release, so its own click toggling cannot
    // flip the state a second time.
    if (momentary)
    {
        setToggleState (true, juce::sendNotification);
        repaint();
        return;
    }

    juce::ToggleButton::mouseDown (e);
}

void ZelTextButton::mouseUp (const juce::MouseEvent& e)
{
    pressed = false;

    if (momentary)
    {
        // Clears the highlight even if the mouse is still over the button; it returns at the next
        // mouseEnter.
        hovered = false;
        setToggleState (false, juce::sendNotification);
        repaint();
        return;
    }

    juce::ToggleButton::mouseUp (e);
}

void ZelTextButton::paintButton (juce::Graphics& g, bool, bool)
{
    const bool on = getToggleState();
    // A disabled button that is on gets offColour but keeps onTextColour.
    auto block = on && isEnabled() ? onColour : offColour;   // isEnabled covers the parents too

    if (hovered)
        block = block.brighter (0.2f);

    g.setColour (block);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 2.0f);

    g.setColour (juce::Colour (on ? onTextColour : offTextColour));
    g.setFont (juce::Font (14.0f, juce::Font::plain));
    g.drawFittedText (getButtonText(), getLocalBounds(), juce::Justification::centred, 2);
}
