/*
 * Supplies the colours, fonts and small widgets that framework components ask for while they draw
 * themselves. The base constructor fills a colour table, and setEditorColours later writes over
 * part of it. Fonts take two steps: a method such as getLabelFont picks a name, size and style,
 * then getTypefaceForFont turns the name into one of three embedded faces. A new caret or text box
 * is handed over to the framework component that asked for it, which then owns it.
 */
#include "editor/ZelLookAndFeel.h"

#include "editor/FallbackTypeface.h"

#include <HalvaneBinaryData.h>

ZelLookAndFeelBase::ZelLookAndFeelBase()
{
    setColour (juce::ScrollBar::backgroundColourId, juce::Colour (0xFF434343));
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (0xFF242424));
    setColour (juce::ScrollBar::trackColourId, juce::Colour (0xFF121212));
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xFF454545));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xFFD5DADA));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xFF465E6D));
    setColour (juce::ListBox::backgroundColourId, juce::Colour (0x00FF1212));
    setColour (juce::ListBox::outlineColourId, juce::Colour (0x00AAAAAA));
    setColour (juce::ListBox::textColourId, juce::Colour (0xFFAAAAAA));
    setColour (juce::TableHeaderComponent::textColourId, juce::Colour (0xFFAAAAAA));
    setColour (juce::TableHeaderComponent::outlineColourId, juce::Colour (0x00AAAAAA));
    setColour (juce::TableHeaderComponent::highlightColourId, juce::Colour (0xFF262323));
}

ZelLookAndFeelBase::~ZelLookAndFeelBase() = default;

juce::CaretComponent* ZelLookAndFeelBase::createCaretComponent (juce::Component* keyFocusOwner)
{
    auto* caret = new juce::CaretComponent (keyFocusOwner);
    caret->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xFFAAAAAA));
    return caret;
}

void ZelLookAndFeelBase::drawPopupMenuBackground (juce::Graphics& g, int, int)
{
    // Reads the colour table, not a constant, so a later setColour on this object reaches the
    // menus too. fillAll covers the whole clip region, so the size is not needed.
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
}

juce::Font ZelLookAndFeelBase::getPopupMenuFont()
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, juce::Font::bold);
}

juce::Colour ZelLookAndFeelBase::getForegroundColour() { return juce::Colour (foregroundColour); }
juce::Colour ZelLookAndFeelBase::getBackgroundColour() { return juce::Colour (backgroundColour); }

//==================================================================================================
ZelLookAndFeel::ZelLookAndFeel() = default;
ZelLookAndFeel::~ZelLookAndFeel() = default;

void ZelLookAndFeel::setEditorColours()
{
    // Two entries below replace values from the base constructor: popup text goes from 0xFFD5DADA
    // to 0xFFAAAAAA, and the list outline from transparent to 0xFF454545.
    const juce::Colour field (0xFF454545), text (0xFFAAAAAA), highlight (0xFF465E6D);

    setColour (juce::TextEditor::backgroundColourId, field);
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::highlightColourId, highlight);
    setColour (juce::TextEditor::outlineColourId, field);
    setColour (juce::Label::textColourId, text);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, highlight);
    setColour (juce::DirectoryContentsDisplayComponent::textColourId, text);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::ComboBox::backgroundColourId, field);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, field);
    setColour (juce::ListBox::outlineColourId, field);
}

juce::Typeface::Ptr ZelLookAndFeel::getTypefaceForFont (const juce::Font& font)
{
    // Exact, case-sensitive names; bold and italic do not change the face. The framework's
    // typeface cache keeps what this returns, so each name and style is made once. Characters
    // Roboto lacks (Chinese, Japanese, Korean, Hebrew, Arabic...) come from a system font.
    const auto& name = font.getTypefaceName();

    if (name == "RobotoRegular")
        return FallbackTypeface::create (HalvaneBinaryData::RobotoRegular_ttf,
                                         (size_t) HalvaneBinaryData::RobotoRegular_ttfSize,
                                         FallbackTypeface::Weight::regular);

    if (name == "RobotoBlack" || name == "Verdana")
        return FallbackTypeface::create (HalvaneBinaryData::RobotoBlack_ttf,
                                         (size_t) HalvaneBinaryData::RobotoBlack_ttfSize,
                                         FallbackTypeface::Weight::black);

    // Every unmatched name ends here, "RobotoMedium" and "dejavubold" among them, so a wrongly
    // cased name such as "robotoblack" gives Medium, not an error.
    return FallbackTypeface::create (HalvaneBinaryData::RobotoMedium_ttf,
                                     (size_t) HalvaneBinaryData::RobotoMedium_ttfSize,
                                     FallbackTypeface::Weight::medium);
}

juce::CaretComponent* ZelLookAndFeel::createCaretComponent (juce::Component* keyFocusOwner)
{
    auto* caret = new juce::CaretComponent (keyFocusOwner);
    caret->setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    return caret;
}

juce::Font ZelLookAndFeel::getPopupMenuFont()
{
    return ZelLookAndFeelBase::getPopupMenuFont();
}

juce::Font ZelLookAndFeel::getLabelFont (juce::Label& label)
{
    const auto font = label.getFont();

    // A case-sensitive substring test: the embedded face names pass and keep their size and style.
    // Other fonts lose both, so a label set to 12 px plain in the default face comes out at 16 px
    // bold.
    if (font.getTypefaceName().contains ("Roboto"))
        return font;

    return juce::Font ("RobotoMedium", 16.0f, juce::Font::bold);
}

juce::Label* ZelLookAndFeel::createSliderTextBox (juce::Slider&)
{
    auto* box = new juce::Label();
    // Set on the box itself, so it takes precedence over the label colour from setEditorColours.
    // Alpha 0x66 is 40 %.
    box->setColour (juce::Label::textColourId, juce::Colour (0x66AAAAAA));
    box->setColour (juce::Label::outlineColourId, juce::Colour (0x00000000));
    box->setJustificationType (juce::Justification::centred);

    // The label makes a new editor each time typing starts, so the alignment has to be set on
    // every showing. The captured pointer stays valid because the callback is a member of the box.
    box->onEditorShow = [box]
    {
        if (auto* editor = box->getCurrentTextEditor())
            if (editor->getJustificationType() != juce::Justification::centred)
                editor->setJustification (juce::Justification::centred);
    };

    return box;
}

void ZelLookAndFeel::drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header,
                                            const juce::String& columnName, int, int width, int height,
                                            bool, bool, int columnFlags)
{
    g.fillAll (header.findColour (juce::TableHeaderComponent::highlightColourId));

    // Leaves 20 px each side; a column narrower than 40 px gets zero width, not a negative one.
    juce::Rectangle<int> textArea (20, 0, juce::jmax (width, 40) - 40, juce::jmax (height, 0));

    const bool forwards = (columnFlags & juce::TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & juce::TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        juce::Path triangle;
        // y grows downwards, so an apex at -0.8 points up for a forward sort and one at 0.8 points
        // down. Only the proportions matter, as the shape is scaled to fit below.
        triangle.addTriangle (0.0f, 0.0f, 0.5f, forwards ? -0.8f : 0.8f, 1.0f, 0.0f);

        // removeFromRight also shrinks textArea, so the title cannot run under the arrow: at 200 x
        // 24 the arrow takes x = 168 to 180 and the title keeps 20 to 168.
        const auto arrowBox = textArea.removeFromRight (height / 2).reduced (2).toFloat();
        g.setColour (juce::Colour (0x99000000));
        g.fillPath (triangle, triangle.getTransformToScaleToFit (arrowBox, true));
    }

    g.setColour (header.findColour (juce::TableHeaderComponent::textColourId));
    g.setFont (juce::Font ("dejavubold", (float) height * 0.5f, juce::Font::bold));
    g.drawFittedText (columnName, textArea, juce::Justification::centredLeft, 1);
}
