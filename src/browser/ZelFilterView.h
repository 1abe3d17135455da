#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZelPresetListBox;

/** One toggle chip of the browser's bank or tag filter. A click toggles it and tells the browser
    panel, which copies the selected chips' keys into the preset list's filter.

    The text on the chip may differ from the key it filters by: bank chips show the category
    ("Strings") and filter by the bank key ("User Strings"). Message thread only. */
class FilterComponent : public juce::Component,
                        public juce::ChangeBroadcaster
{
public:
    FilterComponent (const juce::String& key, const juce::String& text, float scale);

    /** Font plain 22 x scale; width = text width (rounded up) + 40 x scale, height 32 x scale. */
    void setScale (float scale);

    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    /** A text of 29 characters or more shows as "..." and its last 28 characters, trimmed. */
    static juce::String shortenedText (const juce::String& text);

    const juce::String itemKey;
    const juce::String displayText;
    bool selected = false;
    bool shown = true;
    juce::Font font;

    static constexpr int maxTextLength = 28;

private:
    JUCE_DECLARE_NON_COPYABLE (FilterComponent)
};

/** The chips of one set, flowed into rows of the available width:

        [Ambience] [Drums] [Vocals]      row pitch 34 x scale, 2 x scale between chips;
        [Guitars] [Synths]               a chip that would pass W - 20 x scale starts a row

    The row test runs before every chip, the first included, so a first chip wider than the
    row starts on the second row. Message thread only. */
class ZelFilterViewList : public juce::Component
{
public:
    ZelFilterViewList (juce::ChangeListener& listener, ZelPresetListBox& list, int availableWidth, float scale);
    ~ZelFilterViewList() override;

    /** Replaces every chip: one per key, showing the text of the same index. */
    void setItems (const juce::StringArray& keys, const juce::StringArray& texts);

    /** The keys of the selected chips in chip order; lays the chips out again on the way. */
    void getSelectedItems (juce::StringArray& keys);

    /** Chip fonts and sizes for a new zoom, then the layout. */
    void setScale (float scale);

    void setAvailableWidth (int width);
    void layoutChips();

    const juce::OwnedArray<FilterComponent>& getChips() const noexcept { return chips; }

private:
    juce::ChangeListener& listener;
    juce::OwnedArray<FilterComponent> chips;
    ZelPresetListBox& list;   // kept for the owner's convenience; the chips never filter it themselves
    int availableWidth;
    float scale;

    JUCE_DECLARE_NON_COPYABLE (ZelFilterViewList)
};

/** A chip list in a vertically scrolling viewport. */
class ZelFilterView : public juce::Component
{
public:
    ZelFilterView (ZelPresetListBox& list, juce::ChangeListener& listener, float scale);
    ~ZelFilterView() override;

    /** Chips whose key and text are both the item (the tag chips). */
    void setItems (const juce::StringArray& items);

    /** Scroll bar thickness and chip sizes for a new zoom. */
    void setScale (float scale);

    void resized() override;

    ZelFilterViewList& getList() noexcept { return *chipList; }
    juce::Viewport& getViewport() noexcept { return viewport; }

private:
    juce::Viewport viewport;
    std::unique_ptr<ZelFilterViewList> chipList;

    JUCE_DECLARE_NON_COPYABLE (ZelFilterView)
};
