/*
 * Supplies the preset browser's dark colours and paints its sortable table header. The constructor
 * stores the colours by JUCE colour ID, and components under this look and feel that have no
 * colour of their own find them there. The header painting reads its colours back through the
 * header component, so editing the table below also changes the header. Its sizes derive from the
 * column height, so it follows the zoom without being told the scale.
 */
#include "browser/ZelBrowserLookAndFeel.h"

ZelBrowserLookAndFeel::ZelBrowserLookAndFeel()
{
    // Values are ARGB. Entries with alpha 00, such as the list background and the outlines, draw
    // nothing and let the panel behind show through.
    const std::pair<int, juce::uint32> colourTable[] = {
        { juce::TableHeaderComponent::highlightColourId, 0xFF242424 },
        { juce::TableHeaderComponent::textColourId, 0xFFAAAAAA },
        { juce::TableHeaderComponent::outlineColourId, 0x00AAAAAA },
        { juce::TableHeaderComponent::backgroundColourId, 0xFF181818 },
        { juce::ListBox::outlineColourId, 0x00AAAAAA },
        { juce::ListBox::backgroundColourId, 0x00FF1212 },
        { juce::ListBox::textColourId, 0xFFAAAAAA },
        { juce::PopupMenu::highlightedBackgroundColourId, 0xFF465E6D },
        { juce::PopupMenu::textColourId, 0xFFD5DADA },
        { juce::PopupMenu::backgroundColourId, 0xFF181818 },
        { juce::ScrollBar::backgroundColourId, 0xFF434343 },
        { juce::ScrollBar::thumbColourId, 0xFF242424 },
        { juce::ScrollBar::trackColourId, 0xFF121212 },
        { juce::Label::textColourId, 0xFFAAAAAA },
        { juce::TextEditor::backgroundColourId, 0x00000000 },
        { juce::TextEditor::textColourId, 0xFFAAAAAA },
        { juce::TextEditor::highlightColourId, 0xFF303030 },
        { juce::TextEditor::highlightedTextColourId, 0xFFAAAAAA },
        { juce::TextEditor::focusedOutlineColourId, 0x22AAAAAA },
    };

    for (const auto& [id, colour] : colourTable)
        setColour (id, juce::Colour (colour));
}
ZelBrowserLookAndFeel::~ZelBrowserLookAndFeel() = default;

void ZelBrowserLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                                   const juce::String& columnName, int, int width, int height,
                                                   bool, bool, int columnFlags)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::backgroundColourId));
    const auto textColour = header.findColour (juce::TableHeaderComponent::textColourId);

    // The title lines up with the cells' text below it (the header is 50 x zoom high, the cells
    // keep 8 x zoom on each side).
    auto area = juce::Rectangle<int> (0, 0, width, height).reduced (juce::jmax (2, (int) ((float) height * 0.16f)), 0);

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        juce::Path triangle;
        // Y grows downwards, so the negative apex makes the triangle point up for a forwards sort.
        triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        // Cutting the box off the area first keeps a long title from running under the triangle.
        // At a height of 50 the box is 25 wide, 21 x 46 after the inset, and the triangle is
        // scaled to 21 x 16.8 inside it.
        const auto box = area.removeFromRight (height / 2).reduced (2).toFloat();
        g.setColour (textColour);
        g.fillPath (triangle, triangle.getTransformToScaleToFit (box, true));
    }

    g.setColour (textColour);
    g.setFont (juce::Font ("default", (float) height * 0.45f, juce::Font::bold));
    g.drawFittedText (columnName, area, juce::Justification::centredLeft, 1);
}
