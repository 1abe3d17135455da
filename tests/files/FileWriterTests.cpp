/*
 * Tests how files are written and how half-written ones are kept out of sight. The first test
 * writes through FileWriter in both modes, makes it fail, then lists the folder to see that
 * nothing extra is left. The second builds by hand what an interrupted write leaves, using
 * temporarySibling for the names, and asks the listing functions of DocumentReader and
 * PresetLibrary to pass over it.
 */
#include "common/TempHome.h"
#include "files/DocumentReader.h"
#include "files/FileWriter.h"
#include "presets/PresetLibrary.h"

namespace
{
/** Every name in the folder, temporaries and hidden ones included. */
juce::StringArray everyName (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : DocumentReader::readFolder (folder, true, true))
        names.add (entry.file.getFileName());
    // A folder is listed in no fixed order; sorting lets the result be compared with a written
    // list.
    names.sort (false);
    return names;
}
} // namespace

TEST_F (TempHomeTest, WritesAreWholeAndLeaveNothingBeside)
{
    const auto folder = temp.home().getChildFile ("written");   // the home holds AppData on Windows
    ASSERT_TRUE (folder.createDirectory());
    const auto target = folder.getChildFile ("Room.halvane");
    using FileWriter::Mode;

    EXPECT_TRUE (FileWriter::writeText (target, "first"));
    EXPECT_EQ (target.loadFileAsString(), "first");
    EXPECT_TRUE (FileWriter::writeText (target, "second", Mode::replace));
    EXPECT_EQ (target.loadFileAsString(), "second");

    // keepExisting never touches what stands there.
    EXPECT_FALSE (FileWriter::writeText (target, "third", Mode::keepExisting));
    EXPECT_EQ (target.loadFileAsString(), "second");
    EXPECT_TRUE (FileWriter::writeText (folder.getChildFile ("New.halvane"), "new", Mode::keepExisting));

    // The bytes juce::XmlElement::writeTo writes.
    juce::XmlElement document ("zel");
    document.setAttribute ("version", 3.0);
    document.createNewChildElement ("programs");
    const auto reference = folder.getChildFile ("reference.xml");
    ASSERT_TRUE (document.writeTo (reference));
    // The target still holds "second", so this also shows that a document replaces a file by
    // default.
    ASSERT_TRUE (FileWriter::writeDocument (target, document));
    juce::MemoryBlock written, expected;
    target.loadFileAsData (written);
    reference.loadFileAsData (expected);
    EXPECT_EQ (written, expected);
    // Removed so that the listing at the end shows just what FileWriter left.
    reference.deleteFile();

    // Failures: a folder that is not there, a folder at the target.
    EXPECT_FALSE (FileWriter::writeText (folder.getChildFile ("missing/x.halvane"), "x"));
    folder.getChildFile ("Folder.halvane").createDirectory();
    EXPECT_FALSE (FileWriter::writeText (folder.getChildFile ("Folder.halvane"), "x"));

    // Neither the refused nor the failed writes may leave a temporary. "missing" is absent as
    // well: a write does not create its parent folder.
    EXPECT_EQ (everyName (folder), (juce::StringArray { "Folder.halvane", "New.halvane", "Room.halvane" }));
}

TEST_F (TempHomeTest, NoListingTakesAFileOrFolderUnderConstruction)
{
    // What a process that died while writing leaves: a temporary beside a preset, and a factory
    // library still in its staging folder.
    const auto folder = temp.home().getChildFile ("presets");
    ASSERT_TRUE (folder.getChildFile ("Bank").createDirectory());
    folder.getChildFile ("Bank/Pad.halvane").replaceWithText ("<zel/>");

    // Lead.halvane itself never exists, as if the process had died before the finished file took
    // its name.
    const auto temporary = FileWriter::temporarySibling (folder.getChildFile ("Bank/Lead.halvane"));
    EXPECT_TRUE (FileWriter::isTemporaryName (temporary.getFileName()));
    temporary.replaceWithText ("<zel/>");

    // The names inside the staging folder are ordinary, so a recursive search has to stop at the
    // folder's own name to leave out Default.halvane.
    const auto staging = FileWriter::temporarySibling (folder.getChildFile ("factory-presets"));
    ASSERT_TRUE (staging.getChildFile ("ZEL").createDirectory());
    staging.getChildFile ("Default.halvane").replaceWithText ("<zel/>");

    // Near misses: being hidden or having a suffix that looks temporary is not enough, or users'
    // own files would vanish from listings.
    for (const auto* name : { "Pad.halvane", ".hidden.halvane", "Pad.halvane.partial", "x_temp1a2b.halvane" })
        EXPECT_FALSE (FileWriter::isTemporaryName (name)) << name;

    for (const bool hidden : { false, true })
    {
        // The filter accepts every name, so what is left out is left out by findRegularFiles
        // itself, even when hidden files are asked for.
        const auto files = DocumentReader::findRegularFiles (folder, true, hidden, [] (const juce::String&) { return true; });
        ASSERT_EQ (files.size(), 1) << hidden;
        EXPECT_EQ (files[0].getFileName(), "Pad.halvane");
    }

    EXPECT_EQ (PresetLibrary::findPresetFiles (folder, "halvane", true).size(), 1);
    EXPECT_EQ (PresetLibrary::listFolder (folder, "halvane").subfolders.size(), 1);
    EXPECT_TRUE (DocumentReader::hasSubfolder (folder));
    // With Bank gone, the staging folder is the one subfolder left, and it must not count.
    folder.getChildFile ("Bank").deleteRecursively();
    EXPECT_FALSE (DocumentReader::hasSubfolder (folder));
}
