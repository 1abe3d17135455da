/*
 * Checks the library calls that act on presets: stepping to a neighbour, proposing and completing
 * save names, renaming, and editing metadata. The tests write real files below a temporary home,
 * and a fake processor shows which path was loaded or made current. Rename and metadata edits must
 * keep the file on disk and the entries in memory in agreement; rename must also carry the
 * processor and the favourites file along. Several tests check that a refused or failed call
 * leaves things as they were.
 */
#include "common/TempHome.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTestFiles.h"

namespace
{
class PresetLibraryTest : public TempHomeTest
{
protected:
    juce::File presets = temp.home().getChildFile ("presets");
    // Built from presets, so it must stay declared after it: members are initialised in
    // declaration order.
    FakePresetProcessor processor { presets };

    void SetUp() override { presets.createDirectory(); }

    juce::String pathOf (const char* relativePath) const
    {
        return presets.getChildFile (relativePath).getFullPathName();
    }
};
} // namespace

//==================================================================================================
TEST_F (PresetLibraryTest, StepsThroughSubfoldersInFileOrderWithoutWrapping)
{
    for (auto* path : { "Default.halvane", "ZEL/FX/Kick.halvane", "ZEL/FX/Sub/Deep.halvane", "ZEL/Long/Hall.halvane" })
        writePresetFile (presets, path);

    struct Case
    {
        juce::String current;
        int delta;
        juce::String expectedLoad;   // empty: nothing loads
    };

    // The files sort as Default, Kick, Deep, Hall at positions 0 to 3, so +1 from Kick loads Deep
    // at position 2. A path outside the list, or an empty one, acts like a place just before the
    // first file: +1 loads Default, -1 loads nothing.
    const Case cases[] = {
        { pathOf ("Default.halvane"), +1, pathOf ("ZEL/FX/Kick.halvane") },
        { pathOf ("ZEL/FX/Kick.halvane"), +1, pathOf ("ZEL/FX/Sub/Deep.halvane") },
        { pathOf ("ZEL/FX/Sub/Deep.halvane"), -1, pathOf ("ZEL/FX/Kick.halvane") },
        { pathOf ("ZEL/FX/KICK.HALVANE"), +1, pathOf ("ZEL/FX/Sub/Deep.halvane") },   // letter case ignored
        { pathOf ("Default.halvane"), -1, {} },                                         // first: no wrap
        { pathOf ("ZEL/Long/Hall.halvane"), +1, {} },                                   // last: no wrap
        { "/elsewhere/Outside.halvane", +1, pathOf ("Default.halvane") },
        { "/elsewhere/Outside.halvane", -1, {} },
        { {}, +1, pathOf ("Default.halvane") },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.current + " by " + juce::String (c.delta));
        // The fake's loadPreset moves currentPath, so the path and the load record are set anew
        // for each case.
        processor.currentPath = c.current;
        processor.loaded.clear();

        const bool stepped = PresetLibrary::stepPreset (processor, "halvane", c.delta);

        EXPECT_EQ (stepped, c.expectedLoad.isNotEmpty());
        EXPECT_EQ (processor.loaded, c.expectedLoad.isEmpty() ? juce::StringArray() : juce::StringArray (c.expectedLoad));
    }
}

TEST_F (PresetLibraryTest, StepsNowhereInAnEmptyLibrary)
{
    presets.getChildFile ("Empty").createDirectory();

    EXPECT_FALSE (PresetLibrary::stepPreset (processor, "halvane", +1));
    EXPECT_FALSE (PresetLibrary::stepPreset (processor, "halvane", -1));
    EXPECT_TRUE (processor.loaded.isEmpty());
    EXPECT_EQ (processor.currentName, "Default");
}

//==================================================================================================
TEST_F (PresetLibraryTest, ProposesTheCurrentNameBesideTheCurrentFile)
{
    const auto existing = writePresetFile (presets, "ZEL/FX/Kick.halvane");

    EXPECT_EQ (PresetLibrary::proposedSaveFile (presets, existing.getFullPathName(), "Kick", "halvane"),
               existing);
    // ZEL/Gone was never created, so the proposal falls back to the presets folder and keeps the
    // name. An empty path falls back the same way.
    EXPECT_EQ (PresetLibrary::proposedSaveFile (presets, pathOf ("ZEL/Gone/Was.halvane"), "Was", "halvane"),
               presets.getChildFile ("Was.halvane"));
    EXPECT_EQ (PresetLibrary::proposedSaveFile (presets, {}, "Default", "halvane"),
               presets.getChildFile ("Default.halvane"));
}

TEST_F (PresetLibraryTest, ChosenFileGetsThePresetExtensionUnlessItHasIt)
{
    // The extension is appended, never swapped: Pad.txt becomes Pad.txt.halvane. Only the end of
    // the name counts, and its letter case is ignored, so Pad.HALVANE stays as it is.
    const std::pair<const char*, const char*> cases[] = {
        { "Pad", "Pad.halvane" },
        { "Pad.halvane", "Pad.halvane" },
        { "Pad.HALVANE", "Pad.HALVANE" },
        { "Pad.txt", "Pad.txt.halvane" },
        { "Pad.halvane.bak", "Pad.halvane.bak.halvane" },
    };

    for (const auto& [chosen, expected] : cases)
        EXPECT_EQ (PresetLibrary::withPresetExtension (presets.getChildFile (chosen), "halvane"),
                   presets.getChildFile (expected)) << chosen;
}

//==================================================================================================
namespace
{
// Two presets in one folder: Kick, which gets renamed, and its neighbour Snare. Sorting puts Kick
// at index 0 and Snare at index 1 in both lists, and the processor has Kick as its current preset.
class RenameTest : public PresetLibraryTest
{
protected:
    juce::File original, other;
    juce::String otherText;
    juce::Array<PresetEntry> all, displayed;

    void SetUp() override
    {
        PresetLibraryTest::SetUp();
        original = writePresetFile (presets, "ZEL/FX/Kick.halvane", "author=\"Ann\" tags=\"Punchy\"");
        other = writePresetFile (presets, "ZEL/FX/Snare.halvane");
        otherText = other.loadFileAsString();

        all = PresetLibrary::buildEntries (PresetLibrary::findPresetFiles (presets, "halvane", true), presets, {});
        // Marked only in memory: no favourites file is written here, so one that appears later
        // must come from renamePreset. Copying to displayed after this line gives both lists the
        // mark.
        all.getReference (0).favourite = true;
        displayed = all;

        processor.currentPath = original.getFullPathName();
        processor.currentName = "Kick";
    }

    PresetLibrary::RenameResult rename (const juce::String& oldPath, const juce::String& newName)
    {
        return PresetLibrary::renamePreset (oldPath, newName, presets, all, &displayed, processor);
    }

    // The state a refused or failed rename must leave behind. The original has to be at its own
    // path when this is called.
    void expectNothingChanged()
    {
        EXPECT_TRUE (original.existsAsFile());
        EXPECT_EQ (other.loadFileAsString(), otherText);
        EXPECT_EQ (all[0].path, original.getFullPathName());
        EXPECT_EQ (displayed[0].path, original.getFullPathName());
        EXPECT_EQ (processor.currentPath, original.getFullPathName());
        EXPECT_EQ (processor.currentName, "Kick");
        EXPECT_FALSE (presets.getChildFile ("favorite.txt").exists());
        // Catches a leftover copy under another name, which the checks by path would miss.
        EXPECT_EQ (PresetLibrary::findPresetFiles (presets, "halvane", true).size(), 2);
    }
};
} // namespace

TEST_F (RenameTest, MovesTheFileAndEverythingThatNamesIt)
{
    // Outer spaces are trimmed and the extension is added, so the target is Big Kick.halvane in
    // the same folder.
    ASSERT_EQ (rename (original.getFullPathName(), "  Big Kick "), PresetLibrary::RenameResult::renamed);

    const auto renamed = presets.getChildFile ("ZEL/FX/Big Kick.halvane");
    EXPECT_TRUE (renamed.existsAsFile());
    EXPECT_FALSE (original.exists());

    for (const auto* entries : { &all, &displayed })
    {
        const auto& entry = entries->getReference (0);
        EXPECT_EQ (entry.path, renamed.getFullPathName());
        EXPECT_EQ (entry.name, "Big Kick");
        EXPECT_EQ (entry.folder, juce::String ("ZEL/FX").replaceCharacter ('/', juce::File::getSeparatorChar()));
        EXPECT_EQ (entry.author, "Ann");               // metadata and tags stay with the entry
        EXPECT_EQ (entry.tags, juce::StringArray ("Punchy"));
        EXPECT_EQ (entries->getReference (1).path, other.getFullPathName());
    }

    // The key contains the name, so the old key would no longer match after the rename and the
    // file has to be rewritten. Bank ZEL comes from the folder, tag Punchy from the metadata.
    EXPECT_EQ (presets.getChildFile ("favorite.txt").loadFileAsString(), "ZEL Punchy Big Kick");
    EXPECT_EQ (processor.currentPath, renamed.getFullPathName());
    EXPECT_EQ (processor.currentName, "Big Kick");
}

TEST_F (RenameTest, RefusesNamesThatLeaveTheFolderOrSayNothing)
{
    // Blank names come to nothing once trimmed. Both kinds of slash are refused on every platform,
    // and a leading dot would make a file that scans skip.
    for (auto* name : { "", "   ", "../Kick", "..", "Sub/Kick", "Sub\\Kick", ".hidden" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (rename (original.getFullPathName(), name), PresetLibrary::RenameResult::refused);
        expectNothingChanged();
    }
}

TEST_F (RenameTest, WithoutASelectionLeavesTheCurrentPresetAlone)
{
    // An empty path names no entry. The processor still has Kick as its current preset, and that
    // must not be taken as the target.
    EXPECT_EQ (rename ({}, "Renamed"), PresetLibrary::RenameResult::refused);
    expectNothingChanged();
}

TEST_F (RenameTest, FailedMoveKeepsTheOldPathEverywhere)
{
    // Onto an existing preset: that preset must survive untouched.
    EXPECT_EQ (rename (original.getFullPathName(), "Snare"), PresetLibrary::RenameResult::failed);
    expectNothingChanged();

    // A name the file system refuses (longer than any file name may be).
    EXPECT_EQ (rename (original.getFullPathName(), juce::String::repeatedString ("k", 300)),
               PresetLibrary::RenameResult::failed);
    expectNothingChanged();

    // The file vanished since the scan.
    const auto moved = presets.getChildFile ("aside.bin");
    ASSERT_TRUE (original.moveFileTo (moved));
    EXPECT_EQ (rename (original.getFullPathName(), "Big Kick"), PresetLibrary::RenameResult::failed);
    // Moved back before the check, which expects the original on disk and two presets in the
    // folder.
    ASSERT_TRUE (moved.moveFileTo (original));
    expectNothingChanged();
}

//==================================================================================================
TEST (PresetTags, AreCleanedIntoSingleSpacedUniqueWords)
{
    // Commas and semicolons turn into single spaces, and of words differing only in letter case
    // the first is kept: "  Dark;;Wide,Dark  , wide " comes to "Dark Wide". Separators alone come
    // to an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "Pad, pad; Warm  ", "Pad Warm" },
        { "  Dark;;Wide,Dark  , wide ", "Dark Wide" },
        { "one", "one" },
        { " ,; ", "" },
        { "", "" },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (PresetLibrary::cleanTags (text), juce::String (expected)) << text;
}

TEST_F (PresetLibraryTest, WritesOnlyTheEditedMetadataAttributes)
{
    const auto file = writePresetFile (presets, "ZEL/FX/Kick.halvane",
                                       "author=\"Ann\" soundbank=\"Drums\" tags=\"Old\" description=\"Keep me\"");

    // Only fields that are set count as edited. Soundbank and description stay unset here, so
    // their attributes must keep their old values.
    PresetLibrary::MetadataEdit edit;
    edit.tags = "Pad, pad; Warm  ";
    edit.author = "  Bob ";
    ASSERT_TRUE (PresetLibrary::writeMetadata (file, edit));

    const auto root = juce::XmlDocument::parse (file);
    ASSERT_NE (root, nullptr);
    EXPECT_EQ (root->getStringAttribute ("tags"), "Pad Warm");
    EXPECT_EQ (root->getStringAttribute ("author"), "Bob");
    EXPECT_EQ (root->getStringAttribute ("soundbank"), "Drums");
    EXPECT_EQ (root->getStringAttribute ("description"), "Keep me");
    // The rest of the document has to survive the rewrite, nested program values included, as the
    // edit concerns root attributes only.
    EXPECT_EQ (root->getStringAttribute ("version"), "3.0");
    ASSERT_NE (root->getChildByName ("programs"), nullptr);
    EXPECT_EQ (root->getChildByName ("programs")->getChildElement (0)->getStringAttribute ("effectreverbamount"), "0.5");

    // Re-reading the entry shows the new values; an edit to empty text is still written.
    auto entry = PresetEntry::build (0, file, presets, {});
    EXPECT_EQ (entry.tags, juce::StringArray ({ "Pad", "Warm" }));
    EXPECT_EQ (entry.author, "Bob");

    // A field set to blank text is an edit, unlike one left unset: description and tags become
    // empty, while author keeps Bob.
    PresetLibrary::MetadataEdit clear;
    clear.description = "   ";
    clear.tags = ",";
    ASSERT_TRUE (PresetLibrary::writeMetadata (file, clear));
    entry.readMetadata();
    EXPECT_EQ (entry.description, "");
    EXPECT_TRUE (entry.tags.isEmpty());
    EXPECT_EQ (entry.author, "Bob");
    // The empty attribute has to stay in the file. Without it the folder's tag FX would come back
    // the next time an entry is built.
    EXPECT_TRUE (file.loadFileAsString().contains ("tags=\"\""));
}

TEST_F (PresetLibraryTest, MetadataEditReachesTheDisplayedAndTheFullList)
{
    writePresetFile (presets, "ZEL/FX/Kick.halvane");
    writePresetFile (presets, "ZEL/FX/Snare.halvane");
    auto all = PresetLibrary::buildEntries (PresetLibrary::findPresetFiles (presets, "halvane", true), presets, {});
    // A separate copy, so the edit has to reach the matching entry in all as well as this one.
    auto displayed = all[1];

    PresetLibrary::MetadataEdit edit;
    edit.soundbank = " Drums ";
    edit.tags = "Tight, Dry";
    ASSERT_TRUE (PresetLibrary::applyMetadataEdit (displayed, all, edit));

    for (const auto* entry : { &displayed, &all.getReference (1) })
    {
        EXPECT_EQ (entry->bank, "Drums");
        EXPECT_EQ (entry->category, "Drums");
        EXPECT_EQ (entry->tags, juce::StringArray ({ "Tight", "Dry" }));
    }

    EXPECT_EQ (all[0].bank, "ZEL");
    EXPECT_EQ (all[0].tags, juce::StringArray ("FX"));
}

TEST_F (PresetLibraryTest, MetadataIsNotWrittenIntoFilesThatDoNotParse)
{
    const auto broken = presets.getChildFile ("Broken.halvane");
    // The elements are never closed, so the text does not parse. The call must return false and
    // leave the text as it was.
    broken.replaceWithText ("<zel><programs>");
    const auto folder = presets.getChildFile ("Folder.halvane");
    folder.createDirectory();

    PresetLibrary::MetadataEdit edit;
    edit.author = "Bob";

    EXPECT_FALSE (PresetLibrary::writeMetadata (broken, edit));
    EXPECT_EQ (broken.loadFileAsString(), "<zel><programs>");
    EXPECT_FALSE (PresetLibrary::writeMetadata (folder, edit));
    EXPECT_TRUE (folder.isDirectory());
    // A failed write must not create the file either.
    EXPECT_FALSE (PresetLibrary::writeMetadata (presets.getChildFile ("Missing.halvane"), edit));
    EXPECT_FALSE (presets.getChildFile ("Missing.halvane").exists());
}
