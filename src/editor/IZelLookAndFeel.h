#pragma once

#include <juce_graphics/juce_graphics.h>

/** The two colours the editor's own components ask for instead of the framework colour table:
    arrow fills and the preset name in the foreground colour, the preset bar on the background
    colour. Pure interface; owners never delete a look and feel through it. */
class IZelLookAndFeel
{
public:
    virtual juce::Colour getForegroundColour() = 0;
    virtual juce::Colour getBackgroundColour() = 0;

protected:
    ~IZelLookAndFeel() = default;
};
