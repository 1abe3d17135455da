#include "editor/ZelArrowButtonComponent.h"

ZelArrowButtonComponent::ZelArrowButtonComponent (IZelLookAndFeel& lf, bool left)
    : juce::Button ("no name"), lookAndFeel (lf), pointsLeft (left)
{
    setClickingTogglesState (true);
    setWantsKeyboardFocus (false);
}

ZelArrowButtonComponent::~ZelArrowButtonComponent()
{
    stopTimer();
}

void ZelArrowButtonComponent::clicked()
{
    // The framework has already toggled the state and told the listeners; hold the clicked
    // shade for the flash time from this click on.
    if (flashOnClick)
    {
        setToggleState (true, juce::dontSendNotification);
        flashStart = juce::Time::getMillisecondCounterHiRes();
        startTimer (flashMilliseconds);
    }
}

void ZelArrowButtonComponent::timerCallback()
{
    // A restarted framework timer can fire early (its countdown loses the time since the timer
    // thread last woke), so measure the flash against the clock.
    const auto remaining = flashMilliseconds - (int) (juce::Time::getMillisecondCounterHiRes() - flashStart);

    if (remaining > 0)
    {
        startTimer (remaining);
        return;
    }

    stopTimer();
    setToggleState (false, juce::dontSendNotification);
    repaint();
}

juce::Colour ZelArrowButtonComponent::getArrowColour() const
{
    const auto colour = lookAndFeel.getForegroundColour();
    return getToggleState() ? colour.contrasting (0.3f) : colour;
}

void ZelArrowButtonComponent::paintButton (juce::Graphics& g, bool, bool)
{
    const auto w = (float) getWidth(), h = (float) getHeight();

    juce::Path arrow;
    if (pointsLeft)
        arrow.addTriangle (5.0f, h / 2.0f, w - 5.0f, 5.0f, w - 5.0f, h - 5.0f);
    else
        arrow.addTriangle (w - 5.0f, h / 2.0f, 5.0f, 5.0f, 5.0f, h - 5.0f);

    g.setColour (getArrowColour());
    g.fillPath (arrow);
}
