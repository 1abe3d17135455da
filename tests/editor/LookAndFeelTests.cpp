/*
 * Checks the fonts, colours and drawing of the two look-and-feel classes. The first tests call the
 * methods directly on plain instances, or paint into small images and read pixels back, with no
 * processor or editor involved. The last test opens a real editor instead, to check that its look
 * and feel becomes the process-wide default and how the panel's labels get their colours and font.
 */
#include "EditorFixture.h"

class LookAndFeel : public TempHomeTest
{
protected:
    // Built anew for each test and destroyed after the test body's locals, so components in a test
    // may borrow it.
    ZelLookAndFeel lookAndFeel;
};

// The name alone picks the face: style flags change nothing, as "RobotoRegular" in bold stays
// "Regular". "Verdana" shares the Black face with "RobotoBlack", and the names without a face of
// their own end at Medium.
TEST_F (LookAndFeel, TypefaceNamesMapOntoTheThreeEmbeddedFaces)
{
    struct Case { const char* name; int styleFlags; const char* face; };
    const Case cases[] = {
        { "RobotoRegular", juce::Font::plain, "Regular" },
        { "RobotoBlack", juce::Font::plain, "Black" },
        { "Verdana", juce::Font::plain, "Black" },
        { "Verdana", juce::Font::bold | juce::Font::italic, "Black" },
        { "RobotoMedium", juce::Font::plain, "Medium" },
        { "Roboto", juce::Font::plain, "Medium" },
        { "robotoblack", juce::Font::plain, "Medium" },   // names compare with case
        { "arial", juce::Font::bold, "Medium" },
        { "dejavubold", juce::Font::bold, "Medium" },
        { "default", juce::Font::plain, "Medium" },
        { "RobotoRegular", juce::Font::bold, "Regular" },
    };

    for (const auto& c : cases)
    {
        auto typeface = lookAndFeel.getTypefaceForFont (juce::Font (c.name, 16.0f, c.styleFlags));
        ASSERT_NE (typeface, nullptr) << c.name;
        EXPECT_EQ (typeface->getName(), "Roboto") << c.name;
        EXPECT_EQ (typeface->getStyle(), c.face) << c.name << " " << c.styleFlags;
    }

    // The framework's default sans-serif name, which a font carries when no typeface was chosen,
    // takes the same route to Medium.
    auto fallback = lookAndFeel.getTypefaceForFont (juce::Font (juce::Font::getDefaultSansSerifFontName(), 16.0f, 0));
    EXPECT_EQ (fallback->getStyle(), "Medium");
}

// The replacement covers name, height and weight together, so the 30-pixel height of the second
// label is lost. A label already in RobotoBlack keeps its font untouched, 12 pixels and plain.
TEST_F (LookAndFeel, LabelsOutsideRobotoGetRobotoMedium16Bold)
{
    juce::Label plain, sized, black;
    sized.setFont (juce::Font (30.0f));
    black.setFont (juce::Font ("RobotoBlack", 12.0f, juce::Font::plain));

    for (auto* label : { &plain, &sized })
    {
        const auto font = lookAndFeel.getLabelFont (*label);
        EXPECT_EQ (font.getTypefaceName(), "RobotoMedium");
        EXPECT_EQ (font.getHeight(), 16.0f);
        EXPECT_TRUE (font.isBold());
    }

    const auto kept = lookAndFeel.getLabelFont (black);
    EXPECT_EQ (kept.getTypefaceName(), "RobotoBlack");
    EXPECT_EQ (kept.getHeight(), 12.0f);
    EXPECT_FALSE (kept.isBold());
}

TEST_F (LookAndFeel, TableHeaderColumnDrawsItsNameOnlyFromFortyPixels)
{
    juce::TableHeaderComponent header;
    header.setLookAndFeel (&lookAndFeel);
    const juce::Colour fill (0xFF262323);

    // Each call paints a new image cleared to transparent, so a pixel left unpainted differs from
    // the fill too. A count of 0 at width 39 therefore also shows that the background covers the
    // whole cell.
    const auto draw = [&] (int width, int flags)
    {
        juce::Image image (juce::Image::ARGB, width, 24, true);
        juce::Graphics g (image);
        lookAndFeel.drawTableHeaderColumn (g, header, "Name", 1, width, 24, false, false, flags);
        return image;
    };

    const auto countOther = [&] (const juce::Image& image)
    {
        int other = 0;
        // Compares exactly, so blended edge pixels of the name and the arrow count as well.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                other += image.getPixelAt (x, y) != fill ? 1 : 0;
        return other;
    };

    EXPECT_EQ (countOther (draw (39, 0)), 0);                                               // no text area
    EXPECT_EQ (countOther (draw (39, juce::TableHeaderComponent::sortedForwards)), 0);
    EXPECT_GT (countOther (draw (120, 0)), 20);                                             // the name
    EXPECT_GT (countOther (draw (120, juce::TableHeaderComponent::sortedBackwards)),
               countOther (draw (120, 0)));                                                  // name and arrow

    header.setLookAndFeel (nullptr);
}

TEST_F (LookAndFeel, ValueBoxCaretAndPopupMenu)
{
    juce::Slider slider;
    std::unique_ptr<juce::Label> box (lookAndFeel.createSliderTextBox (slider));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), juce::Colour (0x66AAAAAA));
    EXPECT_EQ (box->findColour (juce::Label::outlineColourId), juce::Colour (0x00000000));
    EXPECT_EQ (box->getJustificationType(), juce::Justification (juce::Justification::centred));

    // Editing the box shows the typed text centred.
    box->setEditable (true);
    // The text editor exists only while the label is being edited; showEditor() creates it at
    // once.
    box->showEditor();
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    EXPECT_EQ (box->getCurrentTextEditor()->getJustificationType(), juce::Justification (juce::Justification::centred));
    // Passing true discards the edit, so the label's text stays as it was.
    box->hideEditor (true);

    juce::TextEditor editor;
    std::unique_ptr<juce::CaretComponent> white (lookAndFeel.createCaretComponent (&editor));
    EXPECT_EQ (white->findColour (juce::CaretComponent::caretColourId), juce::Colours::white);

    // The base class differs in its caret colour, grey instead of white; the loop below checks
    // what both classes share.
    ZelLookAndFeelBase base;
    std::unique_ptr<juce::CaretComponent> grey (base.createCaretComponent (&editor));
    EXPECT_EQ (grey->findColour (juce::CaretComponent::caretColourId), juce::Colour (0xFFAAAAAA));

    for (auto* lf : { static_cast<ZelLookAndFeelBase*> (&lookAndFeel), &base })
    {
        const auto font = lf->getPopupMenuFont();
        EXPECT_EQ (font.getHeight(), 16.0f);
        EXPECT_TRUE (font.isBold());
        EXPECT_EQ (lf->getForegroundColour(), juce::Colour (0xFFAAAAAA));
        EXPECT_EQ (lf->getBackgroundColour(), juce::Colour (0xFF424141));
    }

    juce::Image menu (juce::Image::ARGB, 30, 30, true);
    juce::Graphics g (menu);
    // Both corner pixels must already carry the background colour, which rules out a rounded or
    // differently tinted border at those points.
    lookAndFeel.drawPopupMenuBackground (g, 30, 30);
    EXPECT_EQ (menu.getPixelAt (0, 0), juce::Colour (0xFF454545));
    EXPECT_EQ (menu.getPixelAt (29, 29), juce::Colour (0xFF454545));
}

//==================================================================================================
class EditorLookAndFeel : public EditorTest {};

TEST_F (EditorLookAndFeel, TheEditorIsTheDefaultWithTheEditorColours)
{
    ZelLookAndFeelBase base;
    auto& editorWindow = openEditor();
    auto& lf = editorWindow.getZelLookAndFeel();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lf);

    // A base of 0 means that the base class is not compared for that id. This works because no
    // compared base colour is 0x00000000; even the transparent 0x00FF1212 has nonzero bits.
    struct Case { int id; juce::uint32 base, editor; };
    const Case cases[] = {
        { juce::ScrollBar::thumbColourId, 0xFF242424, 0xFF242424 },
        { juce::PopupMenu::backgroundColourId, 0xFF454545, 0xFF454545 },
        { juce::PopupMenu::textColourId, 0xFFD5DADA, 0xFFAAAAAA },
        { juce::ListBox::backgroundColourId, 0x00FF1212, 0x00FF1212 },
        { juce::ListBox::outlineColourId, 0x00AAAAAA, 0xFF454545 },
        { juce::TableHeaderComponent::highlightColourId, 0xFF262323, 0xFF262323 },
        { juce::TextEditor::highlightColourId, 0, 0xFF465E6D },
        { juce::TextEditor::backgroundColourId, 0, 0xFF454545 },
        { juce::ComboBox::outlineColourId, 0, 0xFF454545 },
        { juce::DirectoryContentsDisplayComponent::textColourId, 0, 0xFFAAAAAA },
        { juce::Label::textColourId, 0, 0xFFAAAAAA },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (lf.findColour (c.id), juce::Colour (c.editor)) << std::hex << c.id;
        if (c.base != 0)
        {
            EXPECT_EQ (base.findColour (c.id), juce::Colour (c.base)) << std::hex << c.id;
        }
    }

    // Captions draw in the label colour of the look and feel; the version label has its own.
    auto* version = dynamic_cast<juce::Label*> (panel().findChild ("version"));
    // The label's own colour wins over the 0xFFAAAAAA of the look and feel, which the SIZE caption
    // below does get.
    EXPECT_EQ (version->findColour (juce::Label::textColourId), juce::Colour (0xFF818686));
    auto* caption = dynamic_cast<juce::Label*> (panel().findChild ("SIZE caption"));
    ASSERT_NE (caption, nullptr);
    EXPECT_EQ (caption->findColour (juce::Label::textColourId), juce::Colour (0xFFAAAAAA));
    // getLookAndFeel() takes the nearest one set up the parent chain, else the default, so this
    // checks the font the caption is really drawn with.
    EXPECT_EQ (caption->getLookAndFeel().getLabelFont (*caption).getTypefaceName(), "RobotoMedium");
}
