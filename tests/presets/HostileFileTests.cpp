/*
 * Confronts the preset library, the popup menu, the processor and the settings store with
 * unreadable contents, special file nodes, out-of-range stored values and file names that are not
 * UTF-8. HostileLibraryTest lays the samples out between good presets in one folder, so that
 * listing, metadata and stepping all face the same set. The expected outcome is alike throughout:
 * the bad item is passed over, clamped or set aside, the current state stays, and its good
 * neighbours still work. PipeWatch objects, created before the first read and asked after the
 * last, tell whether a read got stuck.
 */
#include "browser/ZelPresetPopupMenu.h"
#include "common/TempHome.h"
#include "editor/ZelComponent.h"
#include "presets/PresetLibrary.h"
#include "presets/PresetTestFiles.h"
#include "presets/ZelProperties.h"
#include "processor/HostileDocuments.h"
#include "processor/ZelCore.h"

#ifndef _WIN32
 #include <fcntl.h>
 #include <unistd.h>
#endif

namespace
{
// Turns a description into a file name by replacing each space, comma and slash with an
// underscore, so "a, b/c" becomes "a__b_c". A slash left in would be taken for a subfolder.
juce::String fileNameFor (const char* what)
{
    return juce::String (what).replaceCharacters (" ,/", "___");
}

/** A presets folder holding good presets, a link to one, and one file or node of every hostile
    kind, all named like presets. */
class HostileLibraryTest : public TempHomeTest
{
protected:
    HostileLibraryTest()
    {
        // A subfolder: no factory installation, so the folder holds only what is written here.
        presets.getChildFile ("mine").createDirectory();
        // The first letters fix the order: A, B, then the M and N files, then Z. The hostile files
        // thus lie between the link and the last good preset, which the stepping test relies on.
        first = writePresetFile (presets, "A Good.halvane");
        last = writePresetFile (presets, "Z Good.halvane");
        link = presets.getChildFile ("B Link.halvane");
       #ifdef _WIN32
        // Symbolic links need a privilege there that programs do not have by default: a copy.
        EXPECT_TRUE (first.copyFileTo (link));
       #else
        // The link is listed and loaded under its own path, as a preset in its own right.
        EXPECT_TRUE (first.createSymbolicLink (link, false));
       #endif

        for (const auto& content : hostile::contentCases())
        {
            const auto file = presets.getChildFile ("M " + fileNameFor (content.what) + ".halvane");
            EXPECT_TRUE (hostile::write (file, content.bytes));
            refused.add (file);
        }

        // The 2 GB sparse file is created along with the special kinds but is a regular file, so
        // it goes into refused: listings show it, and loading it must fail.
        for (const auto kind : hostile::specialKinds)
        {
            const auto file = presets.getChildFile (juce::String ("N ") + fileNameFor (hostile::describe (kind)) + ".halvane");
            EXPECT_TRUE (hostile::create (kind, file));
            (kind == hostile::Special::sparse2GB ? refused : special).add (file);
        }
    }

    // Initialised before the constructor's body runs, which already writes into this folder.
    juce::File presets = temp.defaultPresetsFolder();
    juce::File first, last, link;
    juce::Array<juce::File> refused;   // regular files whose content no reader may take
    juce::Array<juce::File> special;   // not regular files: never listed, never read
};
} // namespace

// Being listed and being loadable are separate matters here: refused files do appear in listings
// and in the menu, and are turned down when chosen. Special nodes do not appear at all.
TEST_F (HostileLibraryTest, ListingsTouchOnlyRegularFiles)
{
    auto expected = refused;
    expected.addArray ({ first, link, last });
    // The arrays are compared element by element, so the expected files need the library's own
    // order.
    PresetLibrary::sortInFileOrder (expected);

    EXPECT_EQ (PresetLibrary::findPresetFiles (presets, "halvane", false), expected);
    EXPECT_EQ (PresetLibrary::findPresetFiles (presets, "halvane", true), expected);
    EXPECT_EQ (PresetLibrary::listFolder (presets, "halvane").presetFiles, expected);

    // The menu lists the same files and loads none of the refused ones.
    ZelCore core;
    ZelPresetPopupMenu menu (&core);
    menu.getPopupMenu();

    juce::StringArray menuPaths;
    for (const auto& [id, path] : menu.getItemPaths())
        menuPaths.add (path);

    for (const auto& file : special)
        EXPECT_FALSE (menuPaths.contains (file.getFullPathName())) << file.getFileName();

    // Picks each refused file as a user would, by its menu id.
    for (const auto& [id, path] : menu.getItemPaths())
    {
        if (! refused.contains (juce::File (path)))
            continue;

        SCOPED_TRACE (path);
        // Set again in each pass to a path that belongs to no file here. If choosing the item
        // loaded anything, this path would be replaced.
        core.setCurrentPresetPath ("/kept.halvane");
        menu.menuItemSelected (id);
        EXPECT_EQ (core.getCurrentPresetPath(), "/kept.halvane");
    }
}

// Takes the regular and the special files alike, since an entry may be asked for without a listing
// having filtered the file first.
TEST_F (HostileLibraryTest, EntriesAndMetadataSurviveEveryFile)
{
    auto all = refused;
    all.addArray (special);

    for (const auto& file : all)
    {
        SCOPED_TRACE (file.getFileName());
        // Opening a pipe for reading normally blocks until someone opens it for writing, so a
        // careless read would hang the test instead of failing it.
        hostile::PipeWatch watch (file);

        // With nothing readable inside, the entry falls back on what the path gives: the name
        // without its extension, and "." for a file directly in the presets folder.
        const auto entry = PresetEntry::build (0, file, presets, {});
        EXPECT_EQ (entry.name, file.getFileNameWithoutExtension());
        EXPECT_EQ (entry.folder, ".");
        EXPECT_TRUE (entry.author.isEmpty());
        // One empty tag, not an empty list; code that tests for untagged presets has to expect
        // this form.
        EXPECT_EQ (entry.tags, juce::StringArray (""));

        // Nothing is written into a file that cannot be read.
        const auto sizeBefore = file.getSize();
        PresetLibrary::MetadataEdit edit;
        edit.author = "someone";
        // The edit has to be refused as a whole: writing metadata needs a document that parses,
        // and the unchanged size shows that nothing was appended or cut.
        EXPECT_FALSE (PresetLibrary::writeMetadata (file, edit));
        EXPECT_EQ (file.getSize(), sizeBefore);

        EXPECT_FALSE (watch.hadToUnblock()) << "a read blocked on the pipe";
    }
}

// Stepping tries one file after another in list order until one loads, in either direction.
TEST_F (HostileLibraryTest, SteppingPassesOverFilesTheProcessorRefuses)
{
    ZelCore core;

    core.loadPreset (first.getFullPathName());
    ASSERT_EQ (core.getCurrentPresetPath(), first.getFullPathName());

    EXPECT_TRUE (PresetLibrary::stepPreset (core, "halvane", +1));
    EXPECT_EQ (core.getCurrentPresetPath(), link.getFullPathName());

    // From B this step crosses all the M and N files and arrives at Z.
    EXPECT_TRUE (PresetLibrary::stepPreset (core, "halvane", +1));
    EXPECT_EQ (core.getCurrentPresetPath(), last.getFullPathName()) << "every hostile file lies between";

    // The way back crosses the same files from the other end.
    EXPECT_TRUE (PresetLibrary::stepPreset (core, "halvane", -1));
    EXPECT_EQ (core.getCurrentPresetPath(), link.getFullPathName());

    // Nothing readable after the last: nothing loads, the current preset stays.
    core.loadPreset (last.getFullPathName());
    // The search ends with the list: going round to the start would have loaded the first good
    // preset and returned true.
    EXPECT_FALSE (PresetLibrary::stepPreset (core, "halvane", +1));
    EXPECT_EQ (core.getCurrentPresetPath(), last.getFullPathName());
}

//==================================================================================================
using HostileSettingsTest = TempHomeTest;

// First puts each special kind in place of the favourites file, then a regular file with good and
// bad lines mixed.
TEST_F (HostileSettingsTest, FavouritesFileOfAnyKindNeverStallsAScanAndBadLinesLoseNothing)
{
    const auto presets = temp.defaultPresetsFolder();
    presets.createDirectory();
    const auto favourites = presets.getChildFile (PresetLibrary::favouritesFileName);

    for (const auto kind : hostile::specialKinds)
    {
        SCOPED_TRACE (hostile::describe (kind));
        // Clears away what the pass before left under this name, so that the next kind can take
        // it.
        favourites.deleteRecursively();
        ASSERT_TRUE (hostile::create (kind, favourites));

        hostile::PipeWatch watch (favourites);
        EXPECT_TRUE (PresetLibrary::readFavourites (presets).isEmpty());
        EXPECT_FALSE (watch.hadToUnblock());
    }

    // Junk between good keys: the good keys still match.
    favourites.deleteRecursively();
    // The file is built from a good key, binary junk, an overlong line and a last key with no line
    // break after it.
    const auto junk = hostile::binaryJunk();
    juce::MemoryOutputStream text;
    text << "ZEL FX Kick Boom\r\n";
    text.write (junk.getData(), junk.getSize());
    text << "\r\n" << hostile::repeated ("y", 100000) << "\r\n  Default";
    favourites.replaceWithData (text.getData(), text.getDataSize());

    const auto keys = PresetLibrary::readFavourites (presets);
    EXPECT_TRUE (keys.contains ("ZEL FX Kick Boom", true));
    // The two leading spaces belong to the key, so a reader that trims its lines would lose this
    // match. The second argument makes the comparison ignore case.
    EXPECT_TRUE (keys.contains ("  Default", true));
}

// Each case writes one unusable settings file and then starts the processor on it. Afterwards the
// old file must exist under the .unreadable name and a new, valid one in its place.
TEST_F (HostileSettingsTest, AnUnreadableSettingsFileIsSetAsideAndThePluginOpens)
{
    const auto settings = temp.settingsFile();
    const auto aside = settings.getSiblingFile ("Halvane.xml.unreadable");

    struct Case { std::string what; std::function<bool()> make; };
    std::vector<Case> cases;

    // The bytes are captured by copy because content is out of scope by the time the cases run;
    // settings outlives them, so a reference will do.
    for (const auto& content : hostile::contentCases())
        cases.push_back ({ content.what, [&settings, bytes = content.bytes] { return hostile::write (settings, bytes); } });

    for (const auto kind : hostile::specialKinds)
        cases.push_back ({ hostile::describe (kind), [&settings, kind] { return hostile::create (kind, settings); } });

    // JUCE's binary settings format, gzipped: it would be inflated unchecked.
    cases.push_back ({ "binary settings format", [&settings] { return settings.replaceWithText ("CPRPjunk"); } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        settings.getParentDirectory().createDirectory();
        settings.deleteRecursively();
        // Removed as well, or the copy set aside in an earlier pass would satisfy the check below.
        aside.deleteRecursively();
        ASSERT_TRUE (c.make());

        {
            // The inner scope destroys the core before the files are checked, so whatever it
            // writes up to then is already on disk.
            hostile::PipeWatch watch (settings);
            ZelCore core;
            // Getting the fallback of 99 back shows that no value was taken from the bad file.
            EXPECT_EQ (core.getProperties().getValue ("BrowserScale", "99"), "99");
            EXPECT_EQ (juce::File (core.getPresetsDirectory()), temp.defaultPresetsFolder());
            EXPECT_FALSE (watch.hadToUnblock());
        }

        EXPECT_TRUE (aside.exists()) << "kept for the user";
        EXPECT_TRUE (DocumentReader::parseFile (settings, "PROPERTIES").ok()) << "a fresh settings file";
    }
}

TEST_F (HostileSettingsTest, StoredValuesAreClampedAndOneBadValueLosesNoOther)
{
    const auto chosen = temp.home().getChildFile ("my presets");
    // A subfolder, so that the chosen folder counts as a library and receives no factory presets.
    chosen.getChildFile ("mine").createDirectory();

    // A scale of 1.5 gives 963, so the unscaled width is 642. 3.2 would give about 2054 and is
    // held at 2000, while zero and negative scales end at the lower limit of 64.
    struct Case { const char* scale; int expectedWidth; };
    const Case cases[] = { { "40", 2000 }, { "3.2", 2000 }, { "1e30", 2000 },
                           { "-5", 64 }, { "0", 64 }, { "1.5", 963 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.scale);
        temp.settingsFile().getParentDirectory().createDirectory();
        // The value with invalid bytes stands between the two others, so a reader that gave up
        // there would lose the folder that follows.
        temp.settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                                             "  <VALUE name=\"scale\" val=\"" + juce::String (c.scale) + "\"/>\n"
                                             "  <VALUE name=\"BrowserScale\" val=\"\xff\xfe junk\"/>\n"
                                             "  <VALUE name=\"specialPresetsDirectory\" val=\"" + chosen.getFullPathName() + "\"/>\n"
                                             "</PROPERTIES>\n");
        ZelCore core;
        EXPECT_EQ (juce::File (core.getPresetsDirectory()), chosen) << "the other settings are read";

        // The caller owns the editor. Declared after the core, it is destroyed first, as JUCE
        // requires of an editor and its processor.
        std::unique_ptr<juce::AudioProcessorEditor> editor (core.createEditor());
        EXPECT_EQ (editor->getWidth(), c.expectedWidth);
        EXPECT_LE (editor->getHeight(), 2000);
    }
}

// The second argument is the fallback for unusable values; -1 lies outside the range of zooms, so
// a fallback cannot be mistaken for a clamped result.
TEST (BrowserScaleTest, StoredTextBecomesAZoomTheBrowserCanUse)
{
    struct Case { const char* stored; float expected; };
    // Values from 0.41 to 1.5 pass unchanged and nearby ones are clamped, so 0.1 becomes 0.41 and
    // 9.5 becomes 1.5. Far too large values, an overflow to infinity and nan give the fallback
    // instead: 10 is already beyond that limit, -3 is merely raised.
    const Case cases[] = { { "1.0", 1.0f }, { "0.75", 0.75f }, { "0.1", 0.41f }, { "-3", 0.41f }, { "9.5", 1.5f },
                           { "99", -1.0f }, { "10", -1.0f }, { "1e400", -1.0f }, { "nan", -1.0f },
                           { "", 0.41f }, { "wide", 0.41f }, { " 1.2 ", 1.2f } };   // no number reads as 0

    for (const auto& c : cases)
        EXPECT_EQ (ZelPropertiesBase::usableBrowserScale (c.stored, -1.0f), c.expected) << c.stored;
}

// File names are bytes on Linux: names that are not UTF-8 (a stray byte, a sequence cut short
// by the extension or by the end, an overlong form) are passed over by every listing, the
// processor's start-up included, and a good name beside them keeps its accents.
TEST_F (TempHomeTest, FileNamesThatAreNotUtf8AreHandledWithoutHarm)
{
   #ifdef _WIN32
    GTEST_SKIP() << "Windows file names are UTF-16: no name can hold bytes that are not text";
   #else
    const auto presets = temp.defaultPresetsFolder();
    presets.getChildFile ("mine").createDirectory();
    // A plain char literal given to juce::String must be ASCII; CharPointer_UTF8 says how to read
    // these two bytes.
    const juce::String cafe (juce::CharPointer_UTF8 ("Caf\xc3\xa9"));
    const auto good = writePresetFile (presets, cafe + ".halvane");
    const auto folder = presets.getFullPathName().toStdString() + "/";
    // The badly named files get the contents of a valid preset, so their names are the sole reason
    // to pass them over.
    const auto bytes = writePresetFile (presets, "bytes.halvane").loadFileAsString().toStdString();

    for (const char* name : { "\xff\xfe.halvane", "cut\xe2\x82.halvane", "end.halvane\xe2", "\xc0\xaf.halvane" })
    {
        const auto path = folder + name;
        // Created with the POSIX calls, because a path in a juce::String could not carry these
        // bytes unchanged.
        const int fd = open (path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE (fd, 0) << path;
        ASSERT_EQ (write (fd, bytes.data(), bytes.size()), (ssize_t) bytes.size());
        close (fd);
    }

    // Only the names that are text: the others could not be named again to be read.
    const auto files = PresetLibrary::findPresetFiles (presets, "halvane", true);
    EXPECT_EQ (files, juce::Array<juce::File> ({ presets.getChildFile ("bytes.halvane"), good }));
    EXPECT_EQ (PresetLibrary::listFolder (presets, "halvane").presetFiles, files);
    for (const auto& entry : PresetLibrary::buildEntries (files, presets, {}))
        EXPECT_TRUE (entry.name.isNotEmpty());

    ZelCore core;
    // The accented name must survive the whole way, from the directory listing to opening the file
    // and naming the preset.
    EXPECT_TRUE (core.loadPresetFile (good.getFullPathName()));
    EXPECT_EQ (core.getCurrentPresetName(), cafe);
    for (const auto& file : files)
        core.loadPresetFile (file.getFullPathName());   // may be refused; must not misbehave

    ZelPresetPopupMenu menu (&core);
    menu.getPopupMenu();
    // The two well-named presets have to be there.
    EXPECT_GE (menu.getItemPaths().size(), 2u);
   #endif
}
