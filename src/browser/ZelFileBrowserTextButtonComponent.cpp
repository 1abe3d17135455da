/*
 * Paints a flat text button and, in momentary mode, uses a timer as a one-shot to switch the
 * toggle state back off after a click.
 */
#include "browser/ZelFileBrowserTextButtonComponent.h"

ZelFileBrowserTextButtonComponent::ZelFileBrowserTextButtonComponent (const juce::String& buttonText)
    : juce::Button (buttonText), text (buttonText)
{
}

ZelFileBrowserTextButtonComponent::~ZelFileBrowserTextButtonComponent()
{
    stopTimer();
}

void ZelFileBrowserTextButtonComponent::clicked (const juce::ModifierKeys&)
{
    if (momentaryFlash)
    {
        // A second click within the 200 ms toggles the button off first; this puts it on again,
        // and restarting the timer counts the full time anew.
        setToggleState (true, juce::dontSendNotification);
        startTimer (flashMilliseconds);
    }
}

void ZelFileBrowserTextButtonComponent::timerCallback()
{
    stopTimer();
    // Sent without notification, so falling back to off does not reach the listeners as another
    // click.
    setToggleState (false, juce::dontSendNotification);
    repaint();
}

void ZelFileBrowserTextButtonComponent::paintButton (juce::Graphics& g, bool, bool down)
{
    const juce::Colour light (0xFFAAAAAA), dark (0xFF121212);

    g.setColour (down ? light : light.interpolatedWith (dark, 0.8f));
    g.fillRect (juce::Rectangle<int> (1, 1, getWidth() - 1, getHeight() - 1));

    // isEnabled() is false when this button or any of its parents is disabled.
    g.setColour (! isEnabled() ? juce::Colour (0xFF777777) : (down ? dark : light));
    g.setFont (juce::Font (22.0f * scale, juce::Font::bold));
    g.drawText (text, juce::Rectangle<int> (4, 0, getWidth() - 8, getHeight()), juce::Justification::centred, true);
}
