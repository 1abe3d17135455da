/*
 * Drives the preset browser through a running editor as a user would, then checks the rows, the
 * fields, the loaded preset and the files on disk. Presets a test needs are written before the
 * first browse click, so that the scan it starts finds them beside the 31 factory presets.
 * Selecting a row loads its preset by way of the message loop, which is why the tests pump
 * messages between an action and its result. Rows move with sorting, filtering and scanning, so
 * they are looked up by name right before use.
 */
#include "browser/BrowserFixture.h"

namespace
{
juce::StringArray chipTexts (ZelFilterView& view)
{
    juce::StringArray texts;
    for (auto* chip : view.getList().getChips())
        texts.add (chip->displayText);
    return texts;
}

// Gives the first chip with this text, or null, so callers assert on it before clicking. The chip
// belongs to the view and is replaced when the view gets new items, so don't hold the pointer
// across a reload.
FilterComponent* chipNamed (ZelFilterView& view, const juce::String& text)
{
    for (auto* chip : view.getList().getChips())
        if (chip->displayText == text)
            return chip;
    return nullptr;
}

/** The root element's attributes of a preset file, name to value. */
juce::StringPairArray rootAttributes (const juce::File& file)
{
    juce::StringPairArray attributes;
    // A file that is missing or does not parse gives an empty array, which then fails the
    // comparison in the calling test.
    if (const auto root = juce::XmlDocument::parse (file.loadFileAsString()))
        for (int i = 0; i < root->getNumAttributes(); ++i)
            attributes.set (root->getAttributeName (i), root->getAttributeValue (i));
    return attributes;
}
} // namespace

//==================================================================================================
TEST_F (BrowserTest, TheFirstBrowseClickScansTheFactoryPresetsLaterOnesOnlyShowTheBrowser)
{
    showEditor();
    EXPECT_FALSE (browserIsOpen());

    openBrowser();
    ASSERT_TRUE (browserIsOpen());
    EXPECT_EQ (browser().getBounds(), panel().getLocalBounds());
    EXPECT_TRUE (browser().isAlwaysOnTop());
    EXPECT_EQ (list().getNumRows(), 31);

    // Banks as chips (the default preset's empty bank is none), tags sorted, the current preset selected.
    EXPECT_EQ (joined (chipTexts (*browser().bankChips)), joined ({ "ZEL" }));
    EXPECT_EQ (joined (chipTexts (*browser().tagChips)), joined ({ "FX", "Long", "Medium", "Short" }));
    ASSERT_NE (list().getSelectedEntry(), nullptr);
    EXPECT_EQ (list().getSelectedEntry()->name, "Default");
    EXPECT_EQ (browser().nameField.getText(), "Default");

    // CLOSE, then a new preset on disk: the next opening shows the browser as it was, RELOAD scans.
    click (browser().closeButton);
    EXPECT_FALSE (browserIsOpen());
    // The folders supply the metadata: "Mine" becomes the bank and "Rooms" the tag, as the chips
    // show after the reload.
    writePresetFile (presetsFolder(), "Mine/Rooms/Small Room.halvane");

    click (toolbar().getBrowseButton());
    // Long enough for a scan to show up if this click had wrongly started one. The count below
    // must still be 31 although 32 presets are on disk.
    pumpMessages (300);
    EXPECT_TRUE (browserIsOpen());
    EXPECT_EQ (list().getNumRows(), 31);

    click (browser().reloadButton);
    // Both conditions are needed. The scan ending is not enough, because the browser's timer picks
    // up the loaded entries later and clears the flag; the chips are up to date after that.
    ASSERT_TRUE (pumpUntil ([this] { return ! list().isScanning() && ! list().entriesLoaded; }));
    EXPECT_EQ (list().getNumRows(), 32);
    EXPECT_EQ (joined (chipTexts (*browser().bankChips)), joined ({ "Mine", "ZEL" }));
    EXPECT_EQ (joined (chipTexts (*browser().tagChips)), joined ({ "FX", "Long", "Medium", "Rooms", "Short" }));
}

TEST_F (BrowserTest, ZoomIsClampedStoredAndKeptForTheNextOpening)
{
    struct Case
    {
        const char* stored;
        float scale;
    };

    // Unset ("99" and anything from 10 up) opens at 0.75; anything else is limited to 0.41 ... 1.5.
    const Case cases[] = { { nullptr, 0.75f }, { "99", 0.75f }, { "10", 0.75f }, { "abc", 0.41f },
                           { "0.2", 0.41f }, { "2", 1.5f }, { "1.2", 1.2f }, { "-3", 0.41f },
                           { "nan", 0.75f }, { "1e99999999999", 0.75f } };

    // The setting is written before the editor is built and each round closes it again, so each
    // value is read by a new browser.
    for (const auto& c : cases)
    {
        if (c.stored != nullptr)
            userSettings().setValue (ZelPresetBrowserComponent::scaleKey, c.stored);
        else
            userSettings().removeValue (ZelPresetBrowserComponent::scaleKey);

        // Above the largest zoom at which the panel still holds every control, that one.
        showEditor();
        // The panel may be too small for the scale in the table, so the expectation takes the
        // smaller of the two. For "2" that is 1.5, or the largest fitting scale if that is lower.
        EXPECT_FLOAT_EQ (browser().getScale(), juce::jmin (c.scale, browser().getLargestFittingScale()))
            << (c.stored != nullptr ? c.stored : "(none)");
        closeEditor();
    }

    showEditor();
    openBrowser();
    const float largest = browser().getLargestFittingScale();
    // Starts from the upper limit, so the zoom-in click has no room left and must store the value
    // it really uses, not the one it asked for.
    browser().setScale (1.5f);
    click (browser().zoomInButton);
    EXPECT_FLOAT_EQ (browser().getScale(), largest);
    EXPECT_FLOAT_EQ (userSettings().getValue (ZelPresetBrowserComponent::scaleKey).getFloatValue(), largest);

    browser().setScale (0.41f);
    click (browser().zoomOutButton);
    EXPECT_FLOAT_EQ (browser().getScale(), 0.41f);
    // Compared as text, so that the stored number is the short "0.41" and not a float with
    // trailing digits.
    EXPECT_EQ (userSettings().getValue (ZelPresetBrowserComponent::scaleKey), "0.41");

    browser().setScale (0.8f);
    click (browser().zoomInButton);
    // One click takes 0.8 to 0.84. This holds as long as the panel has room for 0.84; a larger
    // browser layout could lower the limit and break the test here.
    EXPECT_NEAR (browser().getScale(), 0.84f, 1e-4f);
    // The list's font follows the zoom at once: 0.84 * 22 is about 18.5.
    EXPECT_EQ (list().font.getHeight(), browser().getScale() * 22.0f);

    closeEditor();
    showEditor();
    EXPECT_NEAR (browser().getScale(), 0.84f, 1e-4f);
}

TEST_F (BrowserTest, SearchChipsAndTheFavouritesSwitchFilterTheRowsAtOnce)
{
    showEditor();
    openBrowser();

    type (*browser().searchField, "crystal clear big");
    EXPECT_EQ (joined (sorted (rowNames())), joined ({ "Crystal Clear Big", "Crystal Clear Big Ducking",
                                                         "Crystal Clear Big Octave", "Crystal Clear Big Unisono" }));
    clearField (*browser().searchField);
    EXPECT_EQ (list().getNumRows(), 31);

    // The pointer stays usable for both clicks because nothing here reloads the chips.
    auto* shortChip = chipNamed (*browser().tagChips, "Short");
    ASSERT_NE (shortChip, nullptr);
    shortChip->mouseUp (mouseEventOn (*shortChip));
    // The chip tells its listener through a message, so the rows change once the loop has run.
    pumpMessages (30);
    EXPECT_EQ (list().getNumRows(), 7);

    type (*browser().searchField, "unisono");
    // Chip and search text must both match: of the five "unisono" presets, three carry the tag
    // "Short".
    EXPECT_EQ (joined (sorted (rowNames())), joined ({ "Dark Small Unisono", "Dark Small Unisono Ducking",
                                                         "Reflection Unisono" }));

    shortChip->mouseUp (mouseEventOn (*shortChip));   // a second click undoes the first
    pumpMessages (30);
    EXPECT_EQ (list().getNumRows(), 5);   // every "unisono" preset

    clearField (*browser().searchField);
    // The mark is set while the full list is showing; the switch then has exactly one row to keep.
    clickCell (list(), rowOf ("Dark Big"), ZelPresetListBox::favouriteColumn);
    click (*browser().favouritesSwitch);
    pumpMessages (30);
    EXPECT_EQ (joined (rowNames()), joined ({ "Dark Big" }));
    click (*browser().favouritesSwitch);
    EXPECT_EQ (list().getNumRows(), 31);
}

TEST_F (BrowserTest, AFavouriteIsStillThereAfterReloadAndAfterReopeningTheEditor)
{
    showEditor();
    openBrowser();
    clickCell (list(), rowOf ("Slap Back"), ZelPresetListBox::favouriteColumn);

    click (browser().reloadButton);
    ASSERT_TRUE (pumpUntil ([this] { return ! list().isScanning() && ! list().entriesLoaded; }));
    // The reload builds new entries, so the mark can only come from what the star click saved. The
    // row is looked up again because the scan may have changed the order.
    EXPECT_TRUE (list().displayedEntries.getReference (rowOf ("Slap Back")).favourite);

    closeEditor();
    showEditor();
    openBrowser();
    EXPECT_TRUE (list().displayedEntries.getReference (rowOf ("Slap Back")).favourite);
    // Guards against a reload that marks everything.
    EXPECT_FALSE (list().displayedEntries.getReference (rowOf ("Kick Boom")).favourite);
}

TEST_F (BrowserTest, SelectingLoadsADoubleClickOrReturnLoadsAndClosesEscapeCloses)
{
    showEditor();
    openBrowser();

    clickCell (list(), rowOf ("Wobble Plate"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    EXPECT_EQ (core->getCurrentPresetName(), "Wobble Plate");
    EXPECT_EQ (browser().nameField.getText(), "Wobble Plate");
    EXPECT_TRUE (browserIsOpen());
    // The toolbar learns of the new preset by a later message than the browser does, so it gets a
    // further turn of the loop.
    pumpMessages (30);
    EXPECT_EQ (toolbar().getPresetBar().getPresetName(), "Wobble Plate");

    // Arrow keys move the selection, and so load.
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::downKey)));
    pumpMessages (30);
    // The expected name is read from the row below instead of being written out, so the test does
    // not depend on the order of the factory presets.
    EXPECT_EQ (core->getCurrentPresetName(), list().getDisplayedEntry (rowOf ("Wobble Plate") + 1).name);

    // The last argument is the number of clicks. A double click on another row has to load that
    // row's preset before the browser closes.
    clickCell (list(), rowOf ("Dark Big"), ZelPresetListBox::nameColumn, 2);
    pumpMessages (30);
    EXPECT_EQ (core->getCurrentPresetName(), "Dark Big");
    EXPECT_FALSE (browserIsOpen());

    click (toolbar().getBrowseButton());
    pumpMessages (30);
    ASSERT_TRUE (browserIsOpen());
    EXPECT_EQ (list().getSelectedEntry()->name, "Dark Big") << "the current preset's row is selected again";

    // Selected by code instead of by a click, so that Return is what closes the browser.
    list().table.selectRow (rowOf ("Slap Back"));
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages (30);
    EXPECT_EQ (core->getCurrentPresetName(), "Slap Back");
    EXPECT_FALSE (browserIsOpen());

    click (toolbar().getBrowseButton());
    pumpMessages (30);
    ASSERT_TRUE (browserIsOpen());
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browserIsOpen());
    // Escape closes without touching what is loaded.
    EXPECT_EQ (core->getCurrentPresetName(), "Slap Back");
}

TEST_F (BrowserTest, MetadataSaveRewritesOnlyTheEditedAttributeOfEverySelectedFile)
{
    // A has no description and B has one, so the save must add the attribute in one file and
    // replace it in the other.
    const auto a = writePresetFile (presetsFolder(), "Mine/Rooms/A.halvane", "author=\"Ann\" tags=\"Dry\"");
    const auto b = writePresetFile (presetsFolder(), "Mine/Rooms/B.halvane", "author=\"Bo\" description=\"old\"");
    const auto c = writePresetFile (presetsFolder(), "Mine/Rooms/C.halvane", "author=\"Cy\"");
    const auto untouchedText = c.loadFileAsString();
    // Taken before the editor opens, so that the comparison after saving covers everything the
    // browser could have changed.
    const auto before = std::make_pair (rootAttributes (a), rootAttributes (b));

    showEditor();
    openBrowser();

    list().table.selectRow (rowOf ("A"));
    // The last argument keeps A selected while B is added to the selection.
    list().table.selectRow (rowOf ("B"), false, false);
    pumpMessages (30);
    ASSERT_EQ (list().table.getNumSelectedRows(), 2);
    // Selecting rows fills the fields, which must not count as an edit.
    EXPECT_EQ (saveButtonShown(), false);

    auto& info = *browser().info;
    EXPECT_EQ (info.descriptionField.getText(), "old") << "the last selected row's metadata";
    clearField (info.descriptionField);
    // The spaces at both ends are typed on purpose: the saved text comes without them.
    type (info.descriptionField, " Bright, wide room ");
    EXPECT_TRUE (info.descriptionChanged);
    // The flags are kept per field. The author field shows a single author, and saving it along
    // would write that name into both files.
    EXPECT_FALSE (info.authorChanged);
    EXPECT_TRUE (saveButtonShown());

    click (browser().saveButton);
    EXPECT_FALSE (saveButtonShown());
    EXPECT_TRUE (browser().getStatusText().isEmpty());

    for (const auto& [file, old] : { std::make_pair (a, before.first), std::make_pair (b, before.second) })
    {
        auto expected = old;
        expected.set ("description", "Bright, wide room");
        // Compared as one string of names and values, so a lost, extra or reordered attribute
        // fails as well. A must keep its author and tags, for example, and gain the description.
        EXPECT_EQ (rootAttributes (file).getDescription(), expected.getDescription()) << file.getFileName();
    }

    EXPECT_EQ (c.loadFileAsString(), untouchedText) << "a file that was not selected is never rewritten";
    // The rest of the file has to survive the rewrite, not just the attributes of the root.
    EXPECT_EQ (juce::XmlDocument::parse (a.loadFileAsString())->getChildByName ("programs")->getNumChildElements(), 1);
    // The entry in memory changes with the file; no rescan has run since the save.
    EXPECT_EQ (list().getDisplayedEntry (rowOf ("B")).description, "Bright, wide room");
}

TEST_F (BrowserTest, RenamingInTheNameFieldReportsFailureAndKeepsTheRealName)
{
    const auto a = writePresetFile (presetsFolder(), "Mine/Rooms/A.halvane");
    writePresetFile (presetsFolder(), "Mine/Rooms/Taken.halvane");

    showEditor();
    openBrowser();
    clickCell (list(), rowOf ("A"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    ASSERT_EQ (core->getCurrentPresetName(), "A");

    struct Case
    {
        juce::String typed;
        bool renamed;
    };

    // Only separators, control characters, a leading dot (a hidden file nothing lists) and
    // names of nothing but dots and spaces are refused; dots inside a name are fine.
    const Case cases[] = { { "../Escape", false }, { "Sub\\Hall", false }, { "Taken", false }, { "   ", false },
                           { ".x", false }, { " .x", false }, { "...", false }, { ". .", false },
                           { "Tab\tName", false }, { "Big Hall...", true }, { "Hall", true } };
    // The file the preset should be in now. A refused name leaves it as it was, so each case also
    // checks that the one before did no harm.
    auto expectedFile = a;

    for (const auto& c : cases)
    {
        clearField (browser().nameField);
        browser().nameField.insertTextAtCaret (c.typed);   // as pasted: a tab included
        pumpMessages (20);
        // Names that will be refused still offer the button: the check is made when saving, not
        // while typing.
        ASSERT_TRUE (saveButtonShown()) << c.typed;
        click (browser().saveButton);

        if (c.renamed)
            expectedFile = a.getSiblingFile (c.typed + ".halvane");

        EXPECT_TRUE (expectedFile.existsAsFile()) << c.typed;
        EXPECT_EQ (core->getCurrentPresetPath(), expectedFile.getFullPathName()) << c.typed;
        // After a refusal the field goes back to the file's real name, and after a rename it shows
        // the new one. Only the last dot starts the extension, so "Big Hall...halvane" with its
        // own three dots plus one reads as "Big Hall...".
        EXPECT_EQ (browser().nameField.getText(), expectedFile.getFileNameWithoutExtension()) << c.typed;
        EXPECT_EQ (browser().getStatusText().isEmpty(), c.renamed) << c.typed;
        // Holds after each case, above all after typing "Taken": a rename must not replace another
        // preset.
        EXPECT_TRUE (a.getSiblingFile ("Taken.halvane").existsAsFile());
    }

    // Two renames succeeded, A to "Big Hall..." and that one to "Hall", and neither left a copy
    // behind.
    EXPECT_FALSE (a.existsAsFile());
    EXPECT_EQ (list().getSelectedEntry()->name, "Hall");
    pumpMessages (30);
    EXPECT_EQ (toolbar().getPresetBar().getPresetName(), "Hall");
}

TEST_F (BrowserTest, TheNameFieldFollowsAndRenamesTheCurrentPresetEvenWhenItsRowIsNotShown)
{
    const auto a = writePresetFile (presetsFolder(), "Mine/Rooms/A.halvane");
    showEditor();
    openBrowser();
    clickCell (list(), rowOf ("A"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    click (browser().closeButton);

    // Saved under a new name since the scan: not in the list, yet it is what the bar shows.
    const auto fresh = a.getSiblingFile ("Fresh.halvane");
    // Saving makes "Fresh" the current preset while the list still has A selected, so the two now
    // point at different files.
    core->savePreset (fresh.getFullPathName());
    click (toolbar().getBrowseButton());
    pumpMessages (30);
    EXPECT_EQ (browser().nameField.getText(), "Fresh");

    clearField (browser().nameField);
    type (browser().nameField, "Renamed");
    // The name field belongs to the current preset, not to the selected row, so "Fresh" is what
    // gets renamed.
    click (browser().saveButton);
    EXPECT_TRUE (a.existsAsFile()) << "the selected row's file is not the one renamed";
    EXPECT_FALSE (fresh.existsAsFile());
    EXPECT_TRUE (a.getSiblingFile ("Renamed.halvane").existsAsFile());
    EXPECT_EQ (core->getCurrentPresetName(), "Renamed");

    // A load from elsewhere shows in the field while the browser is open.
    core->loadPreset (a.getFullPathName());
    // The browser is not told of this load by a click of its own. Two refresh intervals leave time
    // for its timer to notice.
    pumpMessages (ZelPresetBrowserComponent::filterRefreshMs * 2);
    EXPECT_EQ (browser().nameField.getText(), "A");
}

TEST_F (BrowserTest, EditingMetadataWithoutAnExistingFileSelectedOffersNoSave)
{
    const auto gone = writePresetFile (presetsFolder(), "Mine/Rooms/Gone.halvane");
    showEditor();
    openBrowser();

    // Opening the browser selects the current preset's row, so the selection has to be removed
    // first.
    list().table.deselectAllRows();
    pumpMessages (30);
    type (browser().info->authorField, "Nobody");
    EXPECT_FALSE (saveButtonShown()) << "nothing selected";

    list().table.selectRow (rowOf ("Gone"));
    pumpMessages (30);
    // Deleted after the selection was made, so the entry is still in the list. Whether the file
    // exists must be looked up when the text is edited, not remembered from the scan.
    gone.deleteFile();
    type (browser().info->authorField, "Someone");
    EXPECT_FALSE (saveButtonShown()) << "the selected file is gone";
    EXPECT_FALSE (browser().info->authorChanged);
}

TEST_F (BrowserTest, ClosingTheEditorWhileTheBrowserScansIsSafe)
{
    // Twenty banks of 100 presets each, enough that the scan is still running when the editor
    // closes.
    for (int i = 0; i < 2000; ++i)
        writePresetFile (presetsFolder(), "Many/Bank " + juce::String (i % 20) + "/P" + juce::String (i) + ".halvane");

    for (int round = 0; round < 4; ++round)
    {
        // A new editor each round, since the first browse click in an editor is the one that
        // scans.
        showEditor();
        click (toolbar().getBrowseButton());
        // Rounds 1 and 3 ask for a second scan; rounds 0 and 2 close during the first.
        if (round % 2 == 1)
            click (browser().reloadButton);   // a second scan on top of the first
        // Without a running scan the round would test nothing, so a scan that ends too early fails
        // here.
        EXPECT_TRUE (list().isScanning());
        closeEditor();
        // Gives a result posted before the editor closed the chance to arrive after its browser is
        // gone.
        pumpMessages (20);
    }

    // And a last one that finishes shows everything.
    showEditor();
    openBrowser();
    // The 2000 written here plus the 31 factory presets.
    EXPECT_EQ (list().getNumRows(), 2031);
}

TEST_F (BrowserTest, AfterASortSaveAndTheKeysActOnTheSelectedPresetNotOnTheOneAtItsOldRow)
{
    const auto aaa = writePresetFile (presetsFolder(), "Mine/Rooms/Aaa.halvane");
    showEditor();
    openBrowser();

    clickCell (list(), rowOf ("Aaa"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    ASSERT_EQ (core->getCurrentPresetName(), "Aaa");
    // Kept to find out later which preset takes this row once the order changes.
    const int oldRow = rowOf ("Aaa");

    // A click on the NAME header (twice: backwards) moves "Aaa" to the last row.
    auto& header = list().table.getHeader();
    header.setSortColumnId (ZelPresetListBox::nameColumn, true);
    header.setSortColumnId (ZelPresetListBox::nameColumn, false);
    pumpMessages (30);
    // If the row had not moved, the checks below would pass even with a selection held by row
    // number.
    ASSERT_NE (rowOf ("Aaa"), oldRow);
    // The preset now sitting in the old row. It is the one that a save by row number would write
    // to, so its text is kept for comparison.
    const auto other = juce::File (list().getDisplayedEntry (oldRow).path);
    const auto otherText = other.loadFileAsString();

    ASSERT_NE (list().getSelectedEntry(), nullptr);
    EXPECT_EQ (list().getSelectedEntry()->name, "Aaa");
    // The selection moves with the preset; the old row must not stay selected beside it.
    EXPECT_EQ (list().table.getNumSelectedRows(), 1);
    EXPECT_EQ (core->getCurrentPresetName(), "Aaa");

    type (browser().info->descriptionField, "Small and dry");
    click (browser().saveButton);
    EXPECT_EQ (rootAttributes (aaa)["description"], "Small and dry");
    EXPECT_EQ (other.loadFileAsString(), otherText) << other.getFileName() << " was written";
    EXPECT_TRUE (browser().getStatusText().isEmpty());

    // Up moves to the row above "Aaa" in the sorted order, and loads that preset.
    const auto above = list().getDisplayedEntry (rowOf ("Aaa") - 1).name;
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::upKey)));
    pumpMessages (30);
    EXPECT_EQ (core->getCurrentPresetName(), above);
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::downKey)));
    pumpMessages (30);
    EXPECT_EQ (core->getCurrentPresetName(), "Aaa");

    // A filter that keeps it keeps the selection; one that hides it clears it, and then an
    // edit has nothing to be saved into.
    type (*browser().searchField, "a");
    ASSERT_NE (list().getSelectedEntry(), nullptr);
    EXPECT_EQ (list().getSelectedEntry()->name, "Aaa");
    type (*browser().searchField, "zz");
    // With no rows left there can be no selected entry, and asking for it gives null rather than a
    // stale one.
    EXPECT_EQ (list().getNumRows(), 0);
    EXPECT_EQ (list().getSelectedEntry(), nullptr);
    clearField (*browser().searchField);

    // A rescan keeps it too, and Return acts on it.
    click (browser().reloadButton);
    ASSERT_TRUE (pumpUntil ([this] { return ! list().isScanning() && ! list().entriesLoaded; }));
    // The empty search had cleared the selection and no row has been clicked since, so it must be
    // back by the time the rescan is done.
    ASSERT_NE (list().getSelectedEntry(), nullptr);
    EXPECT_EQ (list().getSelectedEntry()->name, "Aaa");
    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages (30);
    EXPECT_FALSE (browserIsOpen());
    EXPECT_EQ (core->getCurrentPresetName(), "Aaa");
    // Checked once more at the end, to cover the key presses and the rescan as well as the save.
    EXPECT_EQ (other.loadFileAsString(), otherText);
}

TEST_F (BrowserTest, TypedEditsStayUntilSavedDroppedWithEscapeOrAnotherPresetIsSelected)
{
    const auto a = writePresetFile (presetsFolder(), "Mine/Rooms/A.halvane", "author=\"Ann\"");
    writePresetFile (presetsFolder(), "Mine/Rooms/B.halvane");
    showEditor();
    openBrowser();
    clickCell (list(), rowOf ("A"), ZelPresetListBox::nameColumn);
    pumpMessages (30);

    // Two fields are edited at once, so the steps below can tell a reset of one field from a reset
    // of both.
    auto& info = *browser().info;
    clearField (browser().nameField);
    type (browser().nameField, "Hall");
    clearField (info.authorField);
    type (info.authorField, "Bo");

    // Searching, sorting and the filter refresh leave the typing alone.
    type (*browser().searchField, "a");
    list().table.getHeader().setSortColumnId (ZelPresetListBox::nameColumn, false);
    // Waits for the refresh to run, since that is what could overwrite the typed text with the
    // preset's own.
    pumpMessages (ZelPresetBrowserComponent::filterRefreshMs * 2);
    EXPECT_EQ (browser().nameField.getText(), "Hall");
    EXPECT_EQ (info.authorField.getText(), "Bo");
    EXPECT_TRUE (saveButtonShown());

    // Escape in a field drops that field's typing and leaves the browser open; the next
    // Escape (now outside the fields) closes it.
    EXPECT_TRUE (pressKey (info.authorField, juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages (30);
    EXPECT_EQ (info.authorField.getText(), "Ann");
    EXPECT_FALSE (info.authorChanged);
    EXPECT_EQ (browser().nameField.getText(), "Hall");
    EXPECT_TRUE (saveButtonShown()) << "the name is still edited";

    EXPECT_TRUE (pressKey (browser().nameField, juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages (30);
    EXPECT_EQ (browser().nameField.getText(), "A");
    // The last pending edit is gone, so there is nothing left to save.
    EXPECT_FALSE (saveButtonShown());
    EXPECT_TRUE (browserIsOpen());

    type (*browser().searchField, "x");
    EXPECT_TRUE (pressKey (*browser().searchField, juce::KeyPress (juce::KeyPress::escapeKey)));
    pumpMessages (30);
    EXPECT_TRUE (browserIsOpen());
    // The "x" was typed after the "a" from before. Escape takes the focus out of the search field
    // but keeps its text, unlike in the fields above.
    EXPECT_EQ (browser().searchField->getText(), "ax") << "the search stays";

    EXPECT_TRUE (pressKey (list().table, juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (browserIsOpen());
    EXPECT_TRUE (a.existsAsFile());
    // The dropped edits reached neither the file's name nor its attributes.
    EXPECT_EQ (rootAttributes (a)["author"], "Ann");

    // Selecting another preset replaces what was typed with that preset's own.
    click (toolbar().getBrowseButton());
    pumpMessages (30);
    // With "ax" still in the search, the row for B would be hidden and could not be clicked.
    clearField (*browser().searchField);
    type (browser().nameField, "typed");
    clickCell (list(), rowOf ("B"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    EXPECT_EQ (browser().nameField.getText(), "B");
    EXPECT_FALSE (saveButtonShown());
}

TEST_F (BrowserTest, ARenameKeepsTheFavouritesOfPresetsThatAreNotInTheScan)
{
    const auto a = writePresetFile (presetsFolder(), "Mine/Rooms/A.halvane");
    const auto favourites = presetsFolder().getChildFile ("favorite.txt");
    // Each line is a key made of the folders and the preset name, joined by spaces. The first
    // belongs to A; the second has no file behind it.
    favourites.replaceWithText ("Mine Rooms A\r\nGone Away Ghost");

    showEditor();
    openBrowser();
    clickCell (list(), rowOf ("A"), ZelPresetListBox::nameColumn);
    pumpMessages (30);
    // Shows that the first key was matched to A; otherwise the rename would have no mark to carry
    // over.
    ASSERT_TRUE (list().getSelectedEntry()->favourite);

    clearField (browser().nameField);
    type (browser().nameField, "Hall");
    click (browser().saveButton);
    ASSERT_TRUE (a.getSiblingFile ("Hall.halvane").existsAsFile());

    juce::StringArray keys;
    keys.addLines (favourites.loadFileAsString());
    // The renamed preset's key is replaced, with no old one left, and the unknown key is written
    // back. Sorted, because the order in the file does not matter here.
    EXPECT_EQ (joined (sorted (keys)), joined ({ "Gone Away Ghost", "Mine Rooms Hall" }));
}

TEST_F (BrowserTest, OneTagChipPerTagWhateverTheLetterCase)
{
    writePresetFile (presetsFolder(), "Mine/Pads/Warm.halvane");
    writePresetFile (presetsFolder(), "Other/pads/Soft.halvane");
    // The third spelling comes from the tags attribute instead of a folder name.
    writePresetFile (presetsFolder(), "Other/Keys/Ep.halvane", "tags=\"PADS keys\"");
    showEditor();
    openBrowser();

    // "Pads", "pads" and "PADS" share one chip. Sorting ignores case too, which puts "keys"
    // between "FX" and "Long".
    EXPECT_EQ (joined (chipTexts (*browser().tagChips)), joined ({ "FX", "keys", "Long", "Medium", "Pads", "Short" }));

    auto* pads = chipNamed (*browser().tagChips, "Pads");
    ASSERT_NE (pads, nullptr);
    pads->mouseUp (mouseEventOn (*pads));
    pumpMessages (30);
    // The chip has to find the presets of all three spellings, not just those written as it is
    // shown.
    EXPECT_EQ (joined (sorted (rowNames())), joined ({ "Ep", "Soft", "Warm" }));
}

TEST_F (BrowserTest, AnEmptyListSaysWhy)
{
    showEditor();
    openBrowser();
    // There is no message while rows are showing.
    EXPECT_TRUE (list().getEmptyListMessage().isEmpty());

    type (*browser().searchField, "no such preset");
    EXPECT_EQ (list().getNumRows(), 0);
    EXPECT_EQ (list().getEmptyListMessage(), "No presets match the search and filters");

    // Drawn in the middle of the empty list, where nothing else is.
    const auto image = list().createComponentSnapshot (list().getLocalBounds());
    // A band over the full width and two rows high around the centre, so the header and the frame
    // do not count as text.
    const auto middle = image.getClippedImage (image.getBounds().withSizeKeepingCentre (image.getWidth(), list().table.getRowHeight() * 2));
    int textPixels = 0;
    for (int y = 0; y < middle.getHeight(); ++y)
        for (int x = 0; x < middle.getWidth(); ++x)
            textPixels += middle.getPixelAt (x, y).getBrightness() > 0.3f ? 1 : 0;
    // A low bar on purpose: it tells drawn text from an empty background without depending on the
    // exact font.
    EXPECT_GT (textPixels, 50);

    // Goes through the full list, because the search has left no displayed rows to take the paths
    // from.
    for (const auto& entry : list().allEntries)
        juce::File (entry.path).deleteFile();
    // The search is cleared so that the empty folder is the one reason left for an empty list.
    clearField (*browser().searchField);
    click (browser().reloadButton);
    ASSERT_TRUE (pumpUntil ([this] { return ! list().isScanning() && ! list().entriesLoaded; }));
    EXPECT_EQ (list().getEmptyListMessage(), "No presets in this folder");
}
