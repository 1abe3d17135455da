#pragma once

#include "editor/IZelLookAndFeel.h"
#include "editor/LiveObjectCount.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** What the editor's and the preset browser's look and feel share: a dark colour table, a grey
    caret, flat popup menus in the default face at 16 px bold, and the two colours of
    IZelLookAndFeel (foreground 0xFFAAAAAA, background 0xFF424141).

    Colours set here (the list box is transparent so the panel behind a list shows through):

        ScrollBar background / thumb / track       0xFF434343 / 0xFF242424 / 0xFF121212
        PopupMenu background / text / highlight    0xFF454545 / 0xFFD5DADA / 0xFF465E6D
        ListBox background / outline / text        0x00FF1212 / 0x00AAAAAA / 0xFFAAAAAA
        TableHeader text / outline / highlight     0xFFAAAAAA / 0x00AAAAAA / 0xFF262323

    Message thread only. */
class ZelLookAndFeelBase : public juce::LookAndFeel_V4,
                           public IZelLookAndFeel
{
public:
    ZelLookAndFeelBase();
    ~ZelLookAndFeelBase() override;

    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;

    juce::Colour getForegroundColour() override;
    juce::Colour getBackgroundColour() override;

    static constexpr juce::uint32 foregroundColour = 0xFFAAAAAA;
    static constexpr juce::uint32 backgroundColour = 0xFF424141;

private:
    JUCE_DECLARE_NON_COPYABLE (ZelLookAndFeelBase)
};

/** The editor's look and feel. The editor makes it the process-wide default while it lives, so
    the framework asks it for every typeface the plug-in draws with; all of them come from the
    three embedded Roboto faces:

        "RobotoRegular"              -> Roboto Regular
        "RobotoBlack", "Verdana"     -> Roboto Black
        anything else                -> Roboto Medium (the default sans-serif, "arial", ...)

    Characters Roboto has no glyph for are borrowed from a system font that has one (see
    FallbackTypeface), so names in any script are readable.

    Labels in a non-Roboto font are drawn in RobotoMedium 16 bold; knobs and faders get a
    centred, dimmed value box; table-header columns are flat with a small sort triangle. */
class ZelLookAndFeel : public ZelLookAndFeelBase
{
public:
    ZelLookAndFeel();
    ~ZelLookAndFeel() override;

    /** The colours the editor adds once its panel exists: text editors, labels, combo boxes,
        file lists and popup menus in the dark grey scheme, list outlines made visible. */
    void setEditorColours();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font&) override;
    juce::CaretComponent* createCaretComponent (juce::Component* keyFocusOwner) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

private:
    LiveObjectCount<ZelLookAndFeel> liveCount;

    JUCE_DECLARE_NON_COPYABLE (ZelLookAndFeel)
};
