#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** The preset menu as the preset bar sees it: build the menu, then act on the chosen item id.
    Pure interface; owners delete the concrete menu, never through this interface. */
class IZelPresetPopupMenu
{
public:
    virtual juce::PopupMenu getPopupMenu() = 0;
    virtual void menuItemSelected (int itemId) = 0;

protected:
    ~IZelPresetPopupMenu() = default;
};
