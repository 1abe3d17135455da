/*
 * Builds rows of toggle chips and reports which are selected. A click flips a chip's flag and
 * posts a change message to the listener given to the chip list, which then collects the selected
 * keys. The chip list owns the chips, wraps them into rows and sets its own height, and the outer
 * view scrolls it vertically. A new width is only stored, so a layout has to follow before it
 * shows.
 */
#include "browser/ZelFilterView.h"

namespace
{
const juce::Colour selectedFill (0xFFAAAAAA);
const juce::Colour unselectedFill (0x33AAAAAA);
const juce::Colour selectedText (0xFF121212);
const juce::Colour unselectedText (0xFFAAAAAA);
} // namespace

FilterComponent::FilterComponent (const juce::String& key, const juce::String& text, float scale)
    : itemKey (key), displayText (shortenedText (text))
{
    setScale (scale);
}

juce::String FilterComponent::shortenedText (const juce::String& text)
{
    // The end of the text is kept: 28 characters pass unchanged, 29 become three dots plus the
    // last 28, so at most 31 are shown.
    if (text.length() <= maxTextLength)
        return text;

    return ("..." + text.getLastCharacters (maxTextLength)).trim();
}

void FilterComponent::setScale (float scale)
{
    font = juce::Font (22.0f * scale, juce::Font::plain);
    // Rounded up so the text is not cut short. The padding scales with the zoom: at 0.75 it adds
    // 30 to the width, and the chip is 24 high.
    const auto textWidth = std::ceil (font.getStringWidthFloat (displayText));
    setSize ((int) (textWidth + 40.0f * scale), (int) (32.0f * scale));
}

void FilterComponent::mouseUp (const juce::MouseEvent&)
{
    selected = ! selected;
    repaint();
    // Change messages are delivered later on the message thread, so the flag is already set when
    // the listener reads it.
    sendChangeMessage();
}

void FilterComponent::paint (juce::Graphics& g)
{
    g.fillAll (selected ? selectedFill : unselectedFill);
    g.setColour (selected ? selectedText : unselectedText);
    g.setFont (font);
    g.drawText (displayText, getLocalBounds(), juce::Justification::centred, true);
}

//==================================================================================================
ZelFilterViewList::ZelFilterViewList (juce::ChangeListener& changeListener, ZelPresetListBox& presetList,
                                      int width, float zoom)
    : listener (changeListener), list (presetList), availableWidth (width), scale (zoom)
{
    juce::ignoreUnused (list);
}

ZelFilterViewList::~ZelFilterViewList()
{
    for (auto* chip : chips)
        chip->removeChangeListener (&listener);
}

void ZelFilterViewList::setItems (const juce::StringArray& keys, const juce::StringArray& texts)
{
    for (auto* chip : chips)
    {
        // Old chips are unhooked before they are deleted. The new ones start unselected, so
        // replacing the items also drops the user's choice.
        chip->removeChangeListener (&listener);
        removeChildComponent (chip);
    }

    chips.clear();

    for (int i = 0; i < keys.size(); ++i)
        chips.add (new FilterComponent (keys[i], texts[i], scale));

    layoutChips();
}

void ZelFilterViewList::getSelectedItems (juce::StringArray& keys)
{
    layoutChips();

    for (auto* chip : chips)
        if (chip->selected)
            keys.add (chip->itemKey);
}

void ZelFilterViewList::setScale (float newScale)
{
    scale = newScale;

    for (auto* chip : chips)
        chip->setScale (scale);

    layoutChips();
}

void ZelFilterViewList::setAvailableWidth (int width)
{
    availableWidth = width;
}

void ZelFilterViewList::layoutChips()
{
    const float pitch = 34.0f * scale, gap = 2.0f * scale, edge = 20.0f * scale;
    float x = 0.0f, y = 0.0f;

    for (auto* chip : chips)
    {
        if (! chip->shown)
            continue;

        // With scale 1, width 300 and chips 100, 120 and 90 wide, the third would start at 224; 20
        // + 224 + 90 = 334 is past 300, so it goes to x 0, y 34, and the list becomes 68 high.
        if (edge + x + (float) chip->getWidth() > (float) availableWidth)
        {
            y += pitch;
            x = 0.0f;
        }

        chip->setTopLeftPosition ((int) x, (int) y);
        chip->removeChangeListener (&listener);   // registered once, however often the layout runs
        chip->addChangeListener (&listener);
        addAndMakeVisible (chip);
        x += (float) chip->getWidth() + gap;
    }

    setSize (availableWidth, (int) (pitch + y));
}

//==================================================================================================
ZelFilterView::ZelFilterView (ZelPresetListBox& list, juce::ChangeListener& listener, float scale)
    : chipList (std::make_unique<ZelFilterViewList> (listener, list, 100, scale))
{
    addAndMakeVisible (*chipList);
    addAndMakeVisible (viewport);
    // This moves the chip list into the viewport. The false keeps ownership here, as the
    // unique_ptr deletes it.
    viewport.setViewedComponent (chipList.get(), false);
    viewport.setScrollBarsShown (true, false, false, false);
    setScale (scale);
}

ZelFilterView::~ZelFilterView()
{
    // Members are destroyed in reverse order, the chip list before the viewport, so it is detached
    // while both still exist.
    viewport.setViewedComponent (nullptr, false);
}

void ZelFilterView::setItems (const juce::StringArray& items)
{
    chipList->setItems (items, items);
}

void ZelFilterView::setScale (float scale)
{
    viewport.setScrollBarThickness ((int) (20.0f * scale));
    chipList->setScale (scale);
}

void ZelFilterView::resized()
{
    viewport.setBounds (getLocalBounds());
    // Moving the list to the origin also scrolls the view back to the top.
    chipList->setTopLeftPosition (0, 0);
    chipList->setAvailableWidth (getWidth());
}
