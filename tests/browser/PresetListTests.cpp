#include "browser/BrowserFixture.h"
#include "presets/PresetLibrary.h"

namespace
{
class PresetListTest : public TempHomeTest
{
protected:
    juce::File presets = temp.home().getChildFile ("presets");
    std::unique_ptr<ZelPresetListBox> list;

    void SetUp() override
    {
        presets.createDirectory();
        //                                                     bank            category  tags
        writePresetFile (presets, "Alpha.halvane");                       // ""              ""        {""}
        writePresetFile (presets, "ZEL/FX/Kick Boom.halvane");            // ZEL             ZEL       {FX}
        writePresetFile (presets, "User/Strings/Pads/Wide.halvane");      // User Strings    Strings   {Pads}
        writePresetFile (presets, "Other/Strings/Pads/Soft.halvane", "tags=\"Warm Pads\"");   // Other Strings, {Warm, Pads}
        writePresetFile (presets, "Other/Strings/Pads/pad 10.halvane", "soundbank=\"Aaa\""); // Aaa, Aaa, {Pads}
        writePresetFile (presets, "Other/Strings/Pads/Pad 9.halvane");    // Other Strings   Strings   {Pads}

        list = std::make_unique<ZelPresetListBox> (presets.getFullPathName(), 1.0f);
        list->setBounds (0, 0, 800, 600);
        list->setVisible (true);
    }

    juce::Array<juce::File> presetFiles() const { return PresetLibrary::findPresetFiles (presets, "halvane", true); }

    /** A scan and its publish; the flag the browser's timer clears is cleared here. */
    void scan (juce::Array<juce::File> files = {})
    {
        list->entriesLoaded = false;
        list->loadList (files.isEmpty() ? presetFiles() : files);
        ASSERT_TRUE (pumpUntil ([this] { return list->entriesLoaded; }));
    }

    juce::StringArray rowNames() const
    {
        juce::StringArray names;
        for (const auto& entry : list->displayedEntries)
            names.add (entry.name);
        return names;
    }

    int rowOf (const juce::String& name) const { return rowNames().indexOf (name); }
};
} // namespace

TEST_F (PresetListTest, ScanRunsOffTheMessageThreadAndIsPublishedWhole)
{
    list->loadList (presetFiles());

    // Nothing shows until the worker's result is published on the message thread.
    EXPECT_EQ (list->getNumRows(), 0);
    EXPECT_FALSE (list->entriesLoaded);
    ASSERT_TRUE (pumpUntil ([this] { return list->entriesLoaded; }));

    EXPECT_EQ (joined (rowNames()), joined ({ "Alpha", "Pad 9", "pad 10", "Soft", "Wide", "Kick Boom" }));
    EXPECT_EQ (list->allEntries.size(), 6);

    for (int i = 0; i < list->allEntries.size(); ++i)
        EXPECT_EQ (list->allEntries.getReference (i).index, i);

    const auto& soft = list->allEntries.getReference (rowOf ("Soft"));
    EXPECT_EQ (soft.bank, "Other Strings");
    EXPECT_EQ (soft.category, "Strings");
    EXPECT_EQ (joined (soft.tags), joined ({ "Warm", "Pads" }));
    EXPECT_EQ (list->allEntries.getReference (rowOf ("pad 10")).category, "Aaa");
}

TEST_F (PresetListTest, ARescanStopsTheRunningOneAndClosingMidScanIsSafe)
{
    // Enough files that a scan is still running when the next request comes.
    juce::Array<juce::File> many;
    for (int i = 0; i < 3000; ++i)
        many.add (writePresetFile (presets, "Many/Bank " + juce::String (i % 30) + "/P" + juce::String (i) + ".halvane"));

    list->loadList (many);
    list->loadList (many);
    list->loadList (presetFiles());   // RELOAD pressed again before either finished
    ASSERT_TRUE (pumpUntil ([this] { return list->entriesLoaded; }));
    pumpMessages (100);

    // Exactly the last scan's entries, each once, in order: no two jobs filled the arrays.
    EXPECT_EQ (list->allEntries.size(), presetFiles().size());
    for (int i = 0; i < list->allEntries.size(); ++i)
        EXPECT_EQ (list->allEntries.getReference (i).index, i);

    // Destroyed while scanning (the editor closed): the job stops, nothing is published later.
    for (int round = 0; round < 5; ++round)
    {
        auto scanning = std::make_unique<ZelPresetListBox> (presets.getFullPathName(), 1.0f);
        scanning->loadList (many);
        juce::Thread::sleep (round);
        scanning.reset();
    }

    pumpMessages (100);
}

TEST_F (PresetListTest, SortsByEachColumnAndKeepsFavouritesFirstEitherWay)
{
    juce::File (presets.getChildFile ("favorite.txt")).replaceWithText ("Other Strings Pads Pad 9\r\nZEL FX Kick Boom");
    scan();

    struct Case
    {
        int column;
        bool forwards;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { ZelPresetListBox::nameColumn, true, { "Alpha", "Kick Boom", "Pad 9", "pad 10", "Soft", "Wide" } },
        { ZelPresetListBox::nameColumn, false, { "Wide", "Soft", "pad 10", "Pad 9", "Kick Boom", "Alpha" } },
        // First tags "", FX, Pads, Warm; equal keys stay in scan order.
        { ZelPresetListBox::tagsColumn, true, { "Alpha", "Kick Boom", "Pad 9", "pad 10", "Wide", "Soft" } },
        // By the bank key, not the category shown: "Aaa", "Other Strings", "User Strings", "ZEL".
        { ZelPresetListBox::soundbankColumn, true, { "Alpha", "pad 10", "Pad 9", "Soft", "Wide", "Kick Boom" } },
        { ZelPresetListBox::soundbankColumn, false, { "Kick Boom", "Wide", "Pad 9", "Soft", "pad 10", "Alpha" } },
        { ZelPresetListBox::favouriteColumn, true, { "Pad 9", "Kick Boom", "Alpha", "pad 10", "Soft", "Wide" } },
        { ZelPresetListBox::favouriteColumn, false, { "Pad 9", "Kick Boom", "Alpha", "pad 10", "Soft", "Wide" } },
    };

    for (const auto& c : cases)
    {
        list->applyFilter ({});   // back to scan order
        list->sortOrderChanged (c.column, c.forwards);
        EXPECT_EQ (joined (rowNames()), joined (c.expected)) << "column " << c.column << (c.forwards ? " forwards" : " backwards");
    }

    // The header's sort (what a click on a column header sets) reaches the list the same way.
    list->applyFilter ({});
    list->table.getHeader().setSortColumnId (ZelPresetListBox::nameColumn, true);
    pumpMessages (50);
    EXPECT_EQ (joined (rowNames()), joined (cases[0].expected));
}

TEST_F (PresetListTest, FiltersCombineFavouritesBanksTagsAndSearchText)
{
    juce::File (presets.getChildFile ("favorite.txt")).replaceWithText ("Other Strings Warm Soft\r\nZEL FX Kick Boom");
    scan();

    struct Case
    {
        bool favouritesOnly;
        juce::StringArray banks, tags;
        juce::String search;
        juce::StringArray expected;
    };

    const Case cases[] = {
        { false, {}, {}, {}, { "Alpha", "Pad 9", "pad 10", "Soft", "Wide", "Kick Boom" } },
        { false, {}, {}, "PAD", { "Pad 9", "pad 10" } },                       // letter case ignored
        { false, {}, {}, "ad 1", { "pad 10" } },                                // anywhere in the name
        { false, { "other strings" }, {}, {}, { "Pad 9", "Soft" } },            // bank key, case ignored
        { false, { "Other Strings", "zel" }, {}, {}, { "Pad 9", "Soft", "Kick Boom" } },   // either bank
        { false, {}, { "pads" }, {}, { "Pad 9", "pad 10", "Soft", "Wide" } },   // any of an entry's tags
        { false, { "Other Strings" }, { "Warm" }, {}, { "Soft" } },             // bank and tag
        { false, { "Aaa" }, { "FX" }, {}, {} },
        { true, {}, {}, {}, { "Soft", "Kick Boom" } },
        { true, {}, {}, "kick", { "Kick Boom" } },
        { false, {}, {}, "nothing like it", {} },
    };

    for (const auto& c : cases)
    {
        list->favouritesOnly = c.favouritesOnly;
        list->selectedBanks = c.banks;
        list->selectedTags = c.tags;
        list->applyFilter (c.search);
        EXPECT_EQ (joined (rowNames()), joined (c.expected)) << "banks " << c.banks.joinIntoString (",") << " tags "
                                           << c.tags.joinIntoString (",") << " search \"" << c.search << "\"";
        EXPECT_EQ (list->table.getNumSelectedRows(), 0);
    }
}

TEST_F (PresetListTest, AStarClickRewritesTheFavouritesAtOnceAndTheMarkSurvivesARescan)
{
    const auto favourites = presets.getChildFile ("favorite.txt");
    // One favourite of a preset that is not in the library right now (e.g. on an unplugged drive).
    favourites.replaceWithText ("Away Bank Gone");
    scan();

    clickCell (*list, rowOf ("Wide"), ZelPresetListBox::favouriteColumn);
    EXPECT_TRUE (list->displayedEntries.getReference (rowOf ("Wide")).favourite);
    EXPECT_EQ (favourites.loadFileAsString(), "User Strings Pads Wide\r\nAway Bank Gone");

    scan();
    EXPECT_TRUE (list->displayedEntries.getReference (rowOf ("Wide")).favourite);

    // A click on a name cell selects the row and marks nothing.
    clickCell (*list, rowOf ("Alpha"), ZelPresetListBox::nameColumn);
    EXPECT_FALSE (list->displayedEntries.getReference (rowOf ("Alpha")).favourite);
    EXPECT_EQ (list->getSelectedEntry()->name, "Alpha");

    // Unmarking works on filtered rows too: the full list follows the displayed entry.
    list->favouritesOnly = true;
    list->applyFilter ({});
    ASSERT_EQ (rowNames(), juce::StringArray ({ "Wide" }));
    clickCell (*list, 0, ZelPresetListBox::favouriteColumn);
    EXPECT_FALSE (list->allEntries.getReference (list->displayedEntries.getReference (0).index).favourite);
    EXPECT_EQ (favourites.loadFileAsString(), "Away Bank Gone");
}

TEST_F (PresetListTest, VanishedFilesAndAnUnusableFavouritesFileNeitherCrashNorLoseData)
{
    // A folder where the favourites file should be: read as no favourites, never replaced.
    presets.getChildFile ("favorite.txt").createDirectory();

    auto files = presetFiles();
    files.add (presets.getChildFile ("Gone/Bank/Vanished.halvane"));   // listed, then deleted
    scan (files);

    const auto& vanished = list->allEntries.getLast();
    EXPECT_EQ (vanished.name, "Vanished");
    EXPECT_EQ (vanished.bank, "Gone");
    EXPECT_EQ (joined (vanished.tags), joined ({ "Bank" }));

    clickCell (*list, rowOf ("Alpha"), ZelPresetListBox::favouriteColumn);
    EXPECT_FALSE (list->saveFavourites());
    EXPECT_TRUE (presets.getChildFile ("favorite.txt").isDirectory());

    // The whole presets folder deleted while the browser is open: a rescan shows what exists.
    presets.deleteRecursively();
    scan (files);
    EXPECT_EQ (list->allEntries.size(), files.size());
    list->entriesLoaded = false;
    list->loadList ({});
    ASSERT_TRUE (pumpUntil ([this] { return list->entriesLoaded; }));
    EXPECT_EQ (list->getNumRows(), 0);
}

TEST_F (PresetListTest, SelectFileMatchesThePathExactly)
{
    scan();
    const auto wide = presets.getChildFile ("User/Strings/Pads/Wide.halvane").getFullPathName();

    list->selectFile (wide.toUpperCase());
    EXPECT_EQ (list->table.getNumSelectedRows(), 0);

    list->selectFile (wide);
    ASSERT_NE (list->getSelectedEntry(), nullptr);
    EXPECT_EQ (list->getSelectedEntry()->name, "Wide");

    list->selectFile (presets.getChildFile ("Nope.halvane").getFullPathName());
    EXPECT_EQ (list->getSelectedEntry()->name, "Wide") << "no match leaves the selection";
}
