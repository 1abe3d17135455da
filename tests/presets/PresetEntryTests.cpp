/*
 * Checks how a presets folder becomes a list of entries: what a scan returns and in what order,
 * what an entry takes from its path and its metadata, and how favourites are stored. The tests
 * write a small tree below a temporary home and pass it to PresetLibrary or PresetEntry. An entry
 * starts from values given by its folder names, which attributes in the file can replace. Bank,
 * first tag and name form the favourite key, and the favourites file holds those keys rather than
 * paths.
 */
#include "common/TempHome.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTestFiles.h"

#include <thread>

namespace
{
class PresetEntryTest : public TempHomeTest
{
protected:
    juce::File presets = temp.home().getChildFile ("presets");

    void SetUp() override { presets.createDirectory(); }

    PresetEntry entryFor (const juce::File& file, const juce::StringArray& favourites = {}) const
    {
        return PresetEntry::build (7, file, presets, favourites);
    }

    // Uses '/' on every platform, so one expected list serves them all. The order is kept, so
    // comparisons check sorting too.
    juce::StringArray relativePaths (const juce::Array<juce::File>& files) const
    {
        juce::StringArray paths;
        for (const auto& file : files)
            paths.add (file.getRelativePathFrom (presets).replaceCharacter (juce::File::getSeparatorChar(), '/'));
        return paths;
    }
};

// Keeps empty strings: tagsOf ({ "" }) has size 1. The folder cases rely on this, since a preset
// without a tag folder is expected to have one empty tag.
juce::StringArray tagsOf (std::initializer_list<const char*> tags)
{
    juce::StringArray array;
    for (auto* tag : tags)
        array.add (tag);
    return array;
}
} // namespace

//==================================================================================================
TEST_F (PresetEntryTest, ListsInNaturalOrderWithoutPuttingFoldersFirst)
{
    for (auto* path : { "Pad 10.halvane", "Pad 2.halvane", "Pad 1.halvane", "Zone.halvane", "A.halvane",
                        "B/Inner.halvane", "Bank 10/x.halvane", "Bank 2/x.halvane", "notes.txt" })
        writePresetFile (presets, path);

    // Natural order compares digit runs as numbers, so Pad 2 comes before Pad 10, where a plain
    // text sort would put Pad 10 first. The final false keeps files in subfolders out.
    EXPECT_EQ (relativePaths (PresetLibrary::findPresetFiles (presets, "halvane", false)),
               juce::StringArray ({ "A.halvane", "Pad 1.halvane", "Pad 2.halvane", "Pad 10.halvane", "Zone.halvane" }));

    // Subfolder files sit among the others by full path, not before them.
    EXPECT_EQ (relativePaths (PresetLibrary::findPresetFiles (presets, "halvane", true)),
               juce::StringArray ({ "A.halvane", "B/Inner.halvane", "Bank 2/x.halvane", "Bank 10/x.halvane",
                                    "Pad 1.halvane", "Pad 2.halvane", "Pad 10.halvane", "Zone.halvane" }));

    EXPECT_EQ (relativePaths (PresetLibrary::findSubfolders (presets)),
               juce::StringArray ({ "B", "Bank 2", "Bank 10" }));
}

TEST_F (PresetEntryTest, ExtensionAndHiddenFilesFollowOneRuleAtEveryDepth)
{
    for (auto* path : { "Top.halvane", "Top.HALVANE", ".Hidden.halvane", "Top.halvane.bak",
                        "Sub/Inner.halvane", "Sub/Inner.Halvane", ".hidden/Secret.halvane" })
        writePresetFile (presets, path);

    // A folder whose name ends in the preset extension must be listed as a subfolder, never as a
    // preset.
    presets.getChildFile ("Folder.halvane").createDirectory();

    const juce::StringArray direct { "Top.halvane" };
    const juce::StringArray everywhere { "Sub/Inner.halvane", "Top.halvane" };
    const auto contents = PresetLibrary::listFolder (presets, "halvane");

    // Elsewhere Top.halvane and Top.HALVANE name one file, so the lists are compared only where
    // both spellings can exist side by side.
    if (juce::File::areFileNamesCaseSensitive())
    {
        EXPECT_EQ (relativePaths (PresetLibrary::findPresetFiles (presets, "halvane", false)), direct);
        EXPECT_EQ (relativePaths (contents.presetFiles), direct);
        EXPECT_EQ (relativePaths (PresetLibrary::findPresetFiles (presets, "halvane", true)), everywhere);
    }

    EXPECT_EQ (relativePaths (contents.subfolders), juce::StringArray ({ "Folder.halvane", "Sub" }));
}

TEST_F (PresetEntryTest, FolderLinkedBackUpTheTreeIsListedOnce)
{
    writePresetFile (presets, "A.halvane");
    writePresetFile (presets, "Sub/B.halvane");
   #ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows that programs do not have by default";
   #endif
    // Sub/Loop points back at the presets folder itself. A scan that followed it would meet
    // A.halvane again as Sub/Loop/A.halvane and could go round without end.
    ASSERT_TRUE (presets.createSymbolicLink (presets.getChildFile ("Sub/Loop"), true));

    EXPECT_EQ (relativePaths (PresetLibrary::findPresetFiles (presets, "halvane", true)),
               juce::StringArray ({ "A.halvane", "Sub/B.halvane" }));
}

TEST_F (PresetEntryTest, MissingFolderListsNothing)
{
    const auto missing = presets.getChildFile ("gone");

    EXPECT_TRUE (PresetLibrary::findPresetFiles (missing, "halvane", true).isEmpty());
    EXPECT_TRUE (PresetLibrary::findSubfolders (missing).isEmpty());
    EXPECT_TRUE (PresetLibrary::readFavourites (missing).isEmpty());
}

//==================================================================================================
TEST_F (PresetEntryTest, FolderPartsGiveBankCategoryTagsAndFavouriteKey)
{
    struct Case
    {
        const char* path;
        const char* folder;
        const char* name;
        const char* bank;
        const char* category;
        const char* tag;
        const char* key;
    };

    // The last folder is the tag, the one before it the category, and all but the last, joined by
    // spaces, the bank: A/B/C/D gives tag D, category C and bank "A B C". A single folder such as
    // Solo is both bank and category, with an empty tag. At the root all three are empty, so the
    // key starts with its two separators.
    const Case cases[] = {
        { "ZEL/FX/Kick Boom.halvane", "ZEL/FX", "Kick Boom", "ZEL", "ZEL", "FX", "ZEL FX Kick Boom" },
        { "Default.halvane", ".", "Default", "", "", "", "  Default" },
        { "User/Strings/Pads/Wide.halvane", "User/Strings/Pads", "Wide", "User Strings", "Strings", "Pads", "User Strings Pads Wide" },
        { "Solo/Lone.halvane", "Solo", "Lone", "Solo", "Solo", "", "Solo  Lone" },
        { "A/B/C/D/Deep.halvane", "A/B/C/D", "Deep", "A B C", "C", "D", "A B C D Deep" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto file = writePresetFile (presets, c.path);
        const auto entry = entryFor (file);

        EXPECT_EQ (entry.index, 7);
        EXPECT_EQ (entry.path, file.getFullPathName());
        // A preset directly in the presets folder has "." as its folder, not an empty string.
        EXPECT_EQ (entry.folder, juce::String (c.folder).replaceCharacter ('/', juce::File::getSeparatorChar()));
        EXPECT_EQ (entry.name, c.name);
        EXPECT_EQ (entry.bank, c.bank);
        EXPECT_EQ (entry.category, c.category);
        EXPECT_EQ (entry.tags, tagsOf ({ c.tag }));
        EXPECT_EQ (entry.favouriteKey(), c.key);
        EXPECT_TRUE (entry.author.isEmpty() && entry.description.isEmpty());
        EXPECT_FALSE (entry.favourite);
    }
}

TEST_F (PresetEntryTest, MetadataOverridesFolderValuesOnlyWherePresent)
{
    const auto full = entryFor (writePresetFile (presets, "User/Strings/Pads/Wide.halvane",
                                                 "author=\"Ann\" soundbank=\"Cinematic\" tags=\"Soft Wide Air\" "
                                                 "description=\"Two&#13;&#10;lines\""));
    EXPECT_EQ (full.author, "Ann");
    EXPECT_EQ (full.bank, "Cinematic");
    // No category attribute is given: soundbank sets the category along with the bank.
    EXPECT_EQ (full.category, "Cinematic");
    EXPECT_EQ (full.tags, tagsOf ({ "Soft", "Wide", "Air" }));
    EXPECT_EQ (full.description, "Two\r\nlines");
    // Only the first tag enters the key, followed by the name, so Air does not appear.
    EXPECT_EQ (full.favouriteKey(), "Cinematic Soft Wide");

    // An empty soundbank keeps the folder's bank; empty tags leave no tag at all.
    const auto empty = entryFor (writePresetFile (presets, "ZEL/FX/Dry.halvane", "soundbank=\"\" tags=\"\""));
    EXPECT_EQ (empty.bank, "ZEL");
    EXPECT_EQ (empty.category, "ZEL");
    EXPECT_TRUE (empty.tags.isEmpty());
    // Without a tag the key still has both separators, hence the two spaces.
    EXPECT_EQ (empty.favouriteKey(), "ZEL  Dry");
}

TEST_F (PresetEntryTest, UnreadableFilesStillBecomeEntriesFromTheirFolder)
{
    const auto broken = presets.getChildFile ("ZEL/FX/Broken.halvane");
    broken.getParentDirectory().createDirectory();
    // The text ends before its elements are closed, so it does not parse. Neither Nobody nor X may
    // reach the entry, although both come before the break.
    broken.replaceWithText ("<zel author=\"Nobody\" soundbank=\"X\"><programs>");

    const auto folderNamedLikeAPreset = presets.getChildFile ("ZEL/Odd.halvane");
    folderNamedLikeAPreset.createDirectory();

    const auto vanished = presets.getChildFile ("ZEL/Short/Gone.halvane");

    for (const auto& file : { broken, folderNamedLikeAPreset, vanished })
    {
        SCOPED_TRACE (file.getFullPathName());
        const auto entry = entryFor (file);

        EXPECT_EQ (entry.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (entry.bank, "ZEL");
        EXPECT_TRUE (entry.author.isEmpty());
        // The tags are FX, an empty one, and Short. Odd sits directly in ZEL, which becomes its
        // bank, and its empty tag still counts as one.
        EXPECT_EQ (entry.tags.size(), 1);
    }
}

TEST_F (PresetEntryTest, BuildingOnAWorkerThreadGivesTheSameEntries)
{
    writePresetFile (presets, "ZEL/FX/Kick Boom.halvane", "author=\"Ann\" tags=\"Kick Boom\"");
    writePresetFile (presets, "User/Strings/Pads/Wide.halvane");
    writePresetFile (presets, "Default.halvane");
    const auto files = PresetLibrary::findPresetFiles (presets, "halvane", true);
    // The key of the root preset Default: two spaces for the empty bank and tag, then the name in
    // lower case.
    const juce::StringArray favourites { "  default" };

    juce::Array<PresetEntry> onWorker;
    // The lambda writes onWorker by reference, so it may be read only after join has returned.
    std::thread worker ([&] { onWorker = PresetLibrary::buildEntries (files, presets, favourites); });
    worker.join();

    const auto here = PresetLibrary::buildEntries (files, presets, favourites);
    ASSERT_EQ (onWorker.size(), 3);
    ASSERT_EQ (here.size(), 3);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (onWorker[i].index, i);
        EXPECT_EQ (onWorker[i].path, here[i].path);
        EXPECT_EQ (onWorker[i].favouriteKey(), here[i].favouriteKey());
        EXPECT_EQ (onWorker[i].author, here[i].author);
        EXPECT_EQ (onWorker[i].favourite, here[i].favourite);
    }

    EXPECT_TRUE (onWorker[0].favourite);   // Default.halvane, matched ignoring case
    EXPECT_EQ (onWorker[2].author, "Ann");
}

//==================================================================================================
TEST_F (PresetEntryTest, FavouritesFileSplitsAtCrAndLfKeepingEmptyTokens)
{
    // Written byte for byte: a bare LF and a bare CR each end a key too.
    presets.getChildFile ("favorite.txt").replaceWithText ("ZEL FX Kick Boom\r\n  Default\nUser Strings Pads Wide\rLast",
                                                           false, false, nullptr);

    // CR and LF each end a token, so the CRLF after the first key leaves an empty string in
    // between. The spaces before Default must survive, as they belong to that preset's key.
    EXPECT_EQ (PresetLibrary::readFavourites (presets),
               juce::StringArray ({ "ZEL FX Kick Boom", "", "  Default", "User Strings Pads Wide", "Last" }));
}

TEST_F (PresetEntryTest, FavouritesRoundTripAndSharedKeysMarkEveryMatch)
{
    writePresetFile (presets, "ZEL/FX/Kick Boom.halvane");
    // The folders would give the bank "Other ZEL"; soundbank replaces it with ZEL, while the tag
    // FX still comes from the folder.
    writePresetFile (presets, "Other/ZEL/FX/Kick Boom.halvane", "soundbank=\"ZEL\"");   // same key, other folder
    writePresetFile (presets, "ZEL/Short/Room.halvane");
    writePresetFile (presets, "Default.halvane");
    const auto files = PresetLibrary::findPresetFiles (presets, "halvane", true);

    auto entries = PresetLibrary::buildEntries (files, presets, {});
    ASSERT_EQ (entries.size(), 4);

    for (auto& entry : entries)
        entry.favourite = entry.name == "Room" || entry.name == "Default" || entry.path.contains ("Other");

    // Keys are written in entry order, joined by CRLF, with nothing after the last one.
    ASSERT_TRUE (PresetLibrary::writeFavourites (presets, entries));
    EXPECT_EQ (presets.getChildFile ("favorite.txt").loadFileAsString(),
               "  Default\r\nZEL FX Kick Boom\r\nZEL Short Room");

    // Rewritten whole: unmarking removes the key, nothing is appended.
    const auto reread = PresetLibrary::buildEntries (files, presets, PresetLibrary::readFavourites (presets));
    // All four come back marked, including ZEL/FX/Kick Boom, which was not marked before: the file
    // holds keys, so it cannot tell the two apart.
    for (const auto& entry : reread)
        EXPECT_TRUE (entry.favourite) << entry.path;

    // Entry 0 is Default, first in the sorted list. getReference is needed because operator[] on a
    // juce::Array returns a copy.
    entries.getReference (0).favourite = false;
    ASSERT_TRUE (PresetLibrary::writeFavourites (presets, entries));
    EXPECT_EQ (presets.getChildFile ("favorite.txt").loadFileAsString(), "ZEL FX Kick Boom\r\nZEL Short Room");
}
