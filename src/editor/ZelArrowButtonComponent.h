#pragma once

#include "editor/IZelLookAndFeel.h"
#include "editor/LiveObjectCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** A triangle pointing left or right, filled in the look and feel's foreground colour. After
    each click it takes a contrasting shade for 200 ms (a click within that time notifies again
    and restarts the 200 ms). */
class ZelArrowButtonComponent : public juce::Button,
                                private juce::Timer
{
public:
    /** The look and feel is not owned and must outlive the button. */
    ZelArrowButtonComponent (IZelLookAndFeel& lookAndFeel, bool pointsLeft);
    ~ZelArrowButtonComponent() override;

    using juce::Button::clicked;
    void clicked() override;
    void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    /** The colour the arrow is filled with right now. */
    juce::Colour getArrowColour() const;

    bool flashOnClick = true;
    static constexpr int flashMilliseconds = 200;

private:
    IZelLookAndFeel& lookAndFeel;
    const bool pointsLeft;
    double flashStart = 0.0;   // ms, when the last click started the flash
    LiveObjectCount<ZelArrowButtonComponent> liveCount;

    void timerCallback() override;

    JUCE_DECLARE_NON_COPYABLE (ZelArrowButtonComponent)
};
