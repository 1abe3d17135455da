#pragma once

#include "editor/ZelLookAndFeel.h"

/** The preset browser's look and feel: the shared dark base, a darker table header (0xFF181818)
    and popup menu, and flat table-header columns (name in bold at 60 % of the header height, a
    sort triangle in the text colour at the right). */
class ZelBrowserLookAndFeel : public ZelLookAndFeelBase
{
public:
    ZelBrowserLookAndFeel();
    ~ZelBrowserLookAndFeel() override;

    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelBrowserLookAndFeel)
};
