/*
 * Measures the preset browser as laid out and painted: bounds and font widths at several zooms,
 * then the pixels of rendered text, and finally what reaches the system's folder opener. The
 * browser tests call showEditor and then openBrowser, which waits for the scan, so sizes and
 * entries are read only once the list is filled. Text checks draw into images and count bright
 * pixels, pairing a lower bound that proves something was drawn with a zero count or a comparison
 * that proves where or what. The opener test swaps PATH for its duration and reads back a record
 * written by a script.
 */
#include "browser/BrowserFixture.h"
#include "browser/FolderOpener.h"
#include "editor/FallbackTypeface.h"

#include <cstdlib>

namespace
{
/** Pixels of an image brighter than the dark backgrounds of the browser, i.e. drawn text. */
int brightPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    // Callers may pass an area that sticks out of the image; only the part inside is counted, and
    // an area wholly outside gives 0.
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += image.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;

    return count;
}

/** Text drawn the way the list draws a name, into an image of its own. */
juce::Image drawText (const juce::String& text, const juce::Font& font, int width, int height)
{
    // The last argument clears the image to black, so a pixel that no glyph touches has brightness
    // 0 and stays below the 0.3 threshold.
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText (text, image.getBounds(), juce::Justification::centredLeft, true);
    return image;
}

bool sameImage (const juce::Image& a, const juce::Image& b)
{
    // The size comes from a alone, so b must have the same size. A single differing pixel is
    // enough for false.
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}
} // namespace

//==================================================================================================
TEST_F (BrowserTest, EveryControlLiesInsideThePanelWithAUsableSizeAtEveryZoom)
{
    showEditor();
    openBrowser();
    auto& b = browser();
    const auto panelBounds = b.getLocalBounds();
    const float largest = b.getLargestFittingScale();
    // With at least 1.0 fitting, the zooms 0.41, 0.75 and 1.0 apply as given and only 1.5 can be
    // cut back. If 1.2 were the largest, the last pass would run at 1.2.
    EXPECT_GE (largest, 1.0f);

    for (const float zoom : { 0.41f, 0.75f, 1.0f, 1.5f })
    {
        SCOPED_TRACE ("zoom " + juce::String (zoom));
        b.setScale (zoom);
        EXPECT_FLOAT_EQ (b.getScale(), juce::jmin (zoom, largest)) << "beyond what fits, the zoom stops";
        // Every minimum below scales with the zoom read back, not the one asked for, so a pass
        // that was cut back is measured against the size really shown.
        const float s = b.getScale();

        // SAVE shown, as while editing: it shares the top row with the name field.
        b.addAndMakeVisible (b.saveButton);

        struct Control
        {
            juce::String name;
            juce::Component* component;
            int minimumWidth, minimumHeight;
        };

        const auto textWidth = [s] (const juce::String& text)
        {
            // Rounded up and widened by 8 pixels, so a button as wide as this shows its whole text
            // with a little room beside it.
            return (int) std::ceil (juce::Font (22.0f * s, juce::Font::bold).getStringWidthFloat (text)) + 8;
        };

        std::vector<Control> controls;

        // A short text such as a single sign still needs 14 pixels of width. Heights are
        // truncated: at zoom 0.41, 32 * 0.41 = 13.12 asks for 13 pixels.
        for (auto* button : { &b.zoomOutButton, &b.zoomInButton, &b.reloadButton, &b.openFolderButton, &b.closeButton, &b.saveButton })
            controls.push_back ({ button->text, button, juce::jmax (14, textWidth (button->text)), (int) (32.0f * s) });

        controls.push_back ({ "name field", &b.nameField, (int) (100.0f * s), (int) (30.0f * s) });
        controls.push_back ({ "info panel", b.info.get(), PresetInfoComponent::getMinimumWidth (s), (int) (64.0f * s) });
        controls.push_back ({ "search", b.searchField.get(), (int) (100.0f * s), (int) (30.0f * s) });
        controls.push_back ({ "favourites", b.favouritesSwitch.get(), (int) (30.0f * s), (int) (30.0f * s) });
        controls.push_back ({ "bank chips", b.bankChips.get(), (int) (100.0f * s), (int) (34.0f * s) });
        controls.push_back ({ "tag chips", b.tagChips.get(), (int) (100.0f * s), (int) (34.0f * s) });
        controls.push_back ({ "list", b.list.get(), ZelPresetListBox::getMinimumWidth (s), (int) (200.0f * s) });
        controls.push_back ({ "status", &b.statusLabel, (int) (100.0f * s), (int) (20.0f * s) });

        for (const auto& c : controls)
        {
            const auto r = c.component->getBounds();
            EXPECT_TRUE (panelBounds.contains (r)) << c.name << " " << r.toString();
            EXPECT_GE (r.getWidth(), c.minimumWidth) << c.name;
            EXPECT_GE (r.getHeight(), c.minimumHeight) << c.name;
        }

        // Starting j at i + 1 visits each pair once: 14 controls make 91 pairs. Bounds are
        // relative to a component's parent, so a control added here must be a direct child of the
        // browser. Edges that merely touch do not count as overlapping.
        for (size_t i = 0; i < controls.size(); ++i)
            for (size_t j = i + 1; j < controls.size(); ++j)
                EXPECT_FALSE (controls[i].component->getBounds().intersects (controls[j].component->getBounds()))
                    << controls[i].name << " " << controls[i].component->getBounds().toString() << " overlaps "
                    << controls[j].name << " " << controls[j].component->getBounds().toString();

        // Every metadata field inside the info panel, none a sliver.
        auto& info = *b.info;
        // These fields are positioned in the info panel's own coordinates, hence its local bounds
        // and not panelBounds.
        for (auto* field : { &info.authorField, &info.soundbankField, &info.tagsField, &info.descriptionField })
        {
            EXPECT_TRUE (info.getLocalBounds().contains (field->getBounds())) << field->getBounds().toString();
            EXPECT_GE (field->getWidth(), (int) (PresetInfoComponent::minFieldWidth * s)) << field->getBounds().toString();
        }

        // The columns fill the list's width: nothing behind a horizontal scroll bar, NAME widest.
        auto& header = b.list->table.getHeader();
        // Together the two checks hold the columns' total between the visible width less 2 pixels
        // and the visible width itself.
        EXPECT_LE (header.getTotalWidth(), b.list->table.getVisibleContentWidth());
        EXPECT_GE (header.getTotalWidth(), b.list->table.getVisibleContentWidth() - 2);
        for (auto id : { ZelPresetListBox::favouriteColumn, ZelPresetListBox::tagsColumn, ZelPresetListBox::soundbankColumn })
            EXPECT_GT (header.getColumnWidth (ZelPresetListBox::nameColumn), header.getColumnWidth (id));

        b.removeChildComponent (&b.saveButton);
    }

    // "+" at the largest zoom stays there, and that is what is stored.
    b.setScale (largest);
    click (b.zoomInButton);
    EXPECT_FLOAT_EQ (b.getScale(), largest);
    EXPECT_FLOAT_EQ (userSettings().getValue (ZelPresetBrowserComponent::scaleKey).getFloatValue(), largest);
}

TEST_F (BrowserTest, AtTheDefaultZoomTheFactoryNamesFitTheNameColumn)
{
    showEditor();
    openBrowser();
    browser().setScale (ZelPresetBrowserComponent::defaultScale);

    // Padding is taken off on both sides, since a name has only the space between the two to be
    // drawn in.
    const int room = list().table.getHeader().getColumnWidth (ZelPresetListBox::nameColumn)
                   - 2 * ZelPresetListBox::cellPadding (browser().getScale());
    int cut = 0;

    // Goes through allEntries and not the displayed rows, so a filter cannot keep a long name out
    // of the count.
    for (const auto& entry : list().allEntries)
        cut += list().font.getStringWidthFloat (entry.name) > (float) room ? 1 : 0;

    EXPECT_EQ (cut, 0) << "factory names cut in a NAME column with " << room << " pixels for text";
}

//==================================================================================================
TEST_F (BrowserTest, NamesInAnyScriptAreDrawnWithGlyphsNotBoxes)
{
    // The editor has to exist before the font below is asked for its typeface, because that lookup
    // goes through the look and feel.
    showEditor();
    const juce::Font font (22.0f, juce::Font::plain);   // the list's font, through the editor's look and feel
    auto typeface = font.getTypefacePtr();
    ASSERT_NE (typeface, nullptr);

    // Chinese, Japanese, Korean, Cyrillic, Greek, Hebrew; the last one no font has.
    for (const auto c : { (juce::juce_wchar) 0x4E2D, (juce::juce_wchar) 0x3042, (juce::juce_wchar) 0xD55C, (juce::juce_wchar) 0x0416,
                          (juce::juce_wchar) 0x03A9, (juce::juce_wchar) 0x05D0 })
        EXPECT_TRUE (FallbackTypeface::hasGlyph (*typeface, c)) << "U+" << juce::String::toHexString ((int) c);

    // The counter-check: hasGlyph must also be able to say no, and this character can then stand
    // for a missing glyph in the drawings below.
    EXPECT_FALSE (FallbackTypeface::hasGlyph (*typeface, (juce::juce_wchar) 0x10FFFD));

    // Drawn, a name differs from the same number of missing-glyph boxes.
    const juce::String boxes = juce::String::charToString ((juce::juce_wchar) 0x10FFFD).paddedRight ((juce::juce_wchar) 0x10FFFD, 4);
    // Same font and image size as the names drawn in the loop, which sameImage relies on.
    const auto drawnBoxes = drawText (boxes, font, 200, 32);

    for (const auto* utf8 : { "\xe4\xb8\xad\xe6\x96\x87\xe6\xb7\xb7\xe9\x9f\xb3",          // 中文混音
                              "\xd0\x97\xd0\xb0\xd0\xbb\xd1\x8b",                          // Залы
                              "\xed\x99\x80\xec\x9d\xb4\xec\x95\x88" })                    // 홀이안
    {
        const auto name = juce::String::fromUTF8 (utf8);
        SCOPED_TRACE (name);
        const auto drawn = drawText (name.substring (0, 4), font, 200, 32);
        // A blank image would also differ from the boxes, so the name must first be shown to have
        // left ink.
        EXPECT_GT (brightPixels (drawn, drawn.getBounds()), 30);
        EXPECT_FALSE (sameImage (drawn, drawnBoxes));
    }

    // A borrowed glyph stands about as tall as Roboto's capitals, on the same baseline.
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText (font, juce::String::fromUTF8 ("H\xe4\xb8\xad"), 0.0f, 0.0f);
    // Takes the bounds of the outline itself, not the glyph's advance or line height, so the
    // heights and bottoms compared below are those of the visible shapes.
    const auto inkOf = [&glyphs] (int index)
    {
        juce::Path outline;
        glyphs.getGlyph (index).createPath (outline);
        return outline.getBounds();
    };
    const auto latin = inkOf (0), han = inkOf (1);
    EXPECT_GT (han.getHeight(), latin.getHeight());
    EXPECT_LT (han.getHeight(), latin.getHeight() * 1.6f);
    // Both glyphs were laid out on the baseline y = 0, so their bottoms compare directly. At font
    // height 22 the tolerance is 22 * 0.15 = 3.3 units.
    EXPECT_NEAR (han.getBottom(), latin.getBottom(), font.getHeight() * 0.15f);
}

TEST_F (BrowserTest, LongNamesStayOnOneLineAndEndInAVisibleEllipsis)
{
    showEditor();
    const auto name = juce::String ("Cathedral Reverse Shimmer Octave Wide Ducking Version Two");
    auto& bar = toolbar().getPresetBar();
    core->setCurrentPresetName (name);
    // Gives the bar time to take over the new name; the assertion after it stops the test before
    // pixels of some other text are measured.
    pumpMessages (50);
    ASSERT_EQ (bar.getPresetName(), name);

    // One centred line in the 26 pixel bar: the top and bottom rows hold no text.
    const auto image = bar.createComponentSnapshot (bar.getLocalBounds());
    const auto textArea = image.getBounds().reduced (30, 0);
    // Proves that text is there at all; without it, the empty top and bottom rows would also pass
    // for a bar that drew nothing.
    EXPECT_GT (brightPixels (image, textArea), 40);
    EXPECT_EQ (brightPixels (image, textArea.withHeight (3)), 0);
    EXPECT_EQ (brightPixels (image, textArea.withTop (image.getHeight() - 3)), 0);

    // A list cell: the text, ellipsis included, ends inside the cell, short of its padding.
    auto& table = browser().list->table;
    juce::ignoreUnused (table);
    auto& listBox = list();
    // The list's contents are replaced by one entry, so row 0 is the long name and paintCell can
    // be called directly, without a scan or a table row.
    listBox.allEntries.clear();
    PresetEntry entry;
    entry.name = name;
    listBox.displayedEntries.clearQuick();
    listBox.displayedEntries.add (entry);

    // 57 characters in 180 pixels leave about 3 pixels each, so the name has to be shortened.
    const int width = 180, height = 24;
    juce::Image cell (juce::Image::RGB, width, height, true);
    {
        juce::Graphics g (cell);
        listBox.paintCell (g, 0, ZelPresetListBox::nameColumn, width, height, false);
    }
    const int pad = ZelPresetListBox::cellPadding (listBox.scale);
    // This area starts one pixel into the padding and reaches one pixel past the cell;
    // brightPixels clips it, which leaves pad - 1 columns that must be dark.
    EXPECT_EQ (brightPixels (cell, { width - pad + 1, 0, pad, height }), 0);
    EXPECT_GT (brightPixels (cell, { width - pad - 20, 0, 20, height }), 5) << "the ellipsis is drawn";
}

//==================================================================================================
TEST_F (BrowserTest, TheFolderOpenerGetsThePathAsOneArgumentAndNoShellReadsIt)
{
    // A stand-in for the system's opener, first on PATH, that writes down what it was given.
    const auto bin = temp.home().getChildFile ("bin");
    bin.createDirectory();
    const auto record = temp.home().getChildFile ("opened.txt");
    const auto opener = bin.getChildFile (FolderOpener::openerName);
    // The script writes the argument count and the first argument to a ".part" file and then
    // renames it, so the record appears only when complete and the polling below cannot read half
    // of it. The explicit "\n" matters: a carriage return after "#!/bin/sh" would become part of
    // the interpreter's name.
    opener.replaceWithText ("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > \"" + record.getFullPathName() + ".part\"\nmv \""
                            + record.getFullPathName() + ".part\" \"" + record.getFullPathName() + "\"\n", false, false, "\n");
    opener.setExecutePermission (true);

    const juce::String oldPath (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    // The old entries stay behind the new folder because the script itself still has to find mv.
    setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);

    const auto marker = temp.home().getChildFile ("ran");
    // Spaces, $(...), backticks and a semicolon: a shell expanding or splitting this name would
    // run touch and create the marker.
    const auto hostile = temp.home().getChildFile ("a b $(touch " + marker.getFullPathName() + ") `touch "
                                                   + marker.getFullPathName() + "` ; touch " + marker.getFullPathName());
    // The marker's path contains slashes, so this is a chain of nested folders, which
    // createDirectory makes together with their parents.
    ASSERT_TRUE (hostile.createDirectory());

    EXPECT_TRUE (FolderOpener::show (hostile));
    EXPECT_TRUE (pumpUntil ([&] { return record.existsAsFile(); }, 5000));
    // "1|" is the argument count. A path split at its spaces would give a higher count and only
    // its first piece after the bar.
    EXPECT_EQ (record.loadFileAsString(), "1|" + hostile.getFullPathName());
    // A touch started by a shell could finish after the record appears, so it gets a moment before
    // the marker is looked for.
    juce::Thread::sleep (100);
    EXPECT_FALSE (marker.exists()) << "a shell ran the folder's name";

    // OPEN FOLDER... and the menu's "Show Presets Folder..." hand over the presets folder.
    record.deleteFile();
    showEditor();
    openBrowser();
    click (browser().openFolderButton);
    // The earlier record was deleted, so one that exists now comes from this click.
    EXPECT_TRUE (pumpUntil ([&] { return record.existsAsFile(); }, 5000));
    EXPECT_EQ (record.loadFileAsString(), "1|" + presetsFolder().getFullPathName());

    EXPECT_FALSE (FolderOpener::show (temp.home().getChildFile ("missing")));
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}
