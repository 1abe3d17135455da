#include "common/TempHome.h"
#include "files/DocumentReader.h"
#include "files/FileWriter.h"
#include "presets/PresetLibrary.h"

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <dirent.h>
#endif

namespace
{
/** Every name in the folder, temporaries and hidden ones included. */
juce::StringArray everyName (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& entry : DocumentReader::readFolder (folder, true, true))
        names.add (entry.file.getFileName());
    names.sort (false);
    return names;
}

/** A listing of a folder held open, as another process's listing is while it reads: on Windows
    the folder cannot be removed meanwhile. */
class OpenListing
{
public:
    explicit OpenListing (const juce::File& folder)
    {
       #ifdef _WIN32
        WIN32_FIND_DATAW data;
        handle = FindFirstFileW ((folder.getFullPathName() + "\\*").toWideCharPointer(), &data);
        open = handle != INVALID_HANDLE_VALUE;
       #else
        handle = opendir (folder.getFullPathName().toRawUTF8());
        open = handle != nullptr;
       #endif
    }

    ~OpenListing() { close(); }

    bool isOpen() const { return open; }

    void close()
    {
        if (! std::exchange (open, false))
            return;

       #ifdef _WIN32
        FindClose (handle);
       #else
        closedir (handle);
       #endif
    }

private:
   #ifdef _WIN32
    HANDLE handle;
   #else
    DIR* handle;
   #endif
    bool open = false;
};

/** The same path in a string of its own. A juce::String that several threads pass to Windows
    at once is not safe: its wide-character copy is written into the string's shared buffer. */
juce::File ownCopy (const juce::File& file)
{
    return juce::File (juce::String::fromUTF8 (file.getFullPathName().toRawUTF8()));
}

/** A staging folder such as the factory installation builds: a file and a folder. */
juce::File makeStaging (const juce::File& beside)
{
    const auto staging = FileWriter::temporarySibling (beside.getChildFile ("factory-presets"));
    staging.getChildFile ("ZEL").createDirectory();
    staging.getChildFile ("Default.halvane").replaceWithText ("<zel/>");
    return staging;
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

TEST_F (TempHomeTest, FoldersThatOthersMakeAtTheSameMomentCountAsMade)
{
    // Instances starting at once on a new machine all make the same presets folder and the
    // folders above it.
    for (int round = 0; round < 20; ++round)
    {
        const auto folder = temp.home().getChildFile ("round" + juce::String (round) + "/a/b/c/d");
        std::atomic<bool> go { false };
        std::atomic<int> made { 0 };
        std::vector<std::thread> makers;

        for (int i = 0; i < 8; ++i)
            makers.emplace_back ([&go, &made, mine = ownCopy (folder)]
            {
                while (! go)
                    std::this_thread::yield();

                made += FileWriter::createFolder (mine) ? 1 : 0;
            });

        go = true;
        for (auto& maker : makers)
            maker.join();

        EXPECT_EQ (made.load(), 8) << "round " << round;
        EXPECT_TRUE (folder.isDirectory());
    }

    // A file in the way.
    const auto file = temp.home().getChildFile ("file");
    ASSERT_TRUE (file.replaceWithText ("x"));
    EXPECT_FALSE (FileWriter::createFolder (file));
    EXPECT_FALSE (FileWriter::createFolder (file.getChildFile ("below")));
}

TEST_F (TempHomeTest, AnEmptyFolderIsReplacedOnceAnotherProcessStopsListingIt)
{
    const auto parent = temp.home().getChildFile ("replace");
    const auto target = parent.getChildFile ("presets");
    ASSERT_TRUE (target.createDirectory());
    const auto staging = makeStaging (parent);

    OpenListing listing (target);
    ASSERT_TRUE (listing.isOpen());
    std::thread release ([&] { juce::Thread::sleep (100); listing.close(); });

    EXPECT_TRUE (FileWriter::replaceEmptyFolder (staging, target));
    release.join();

    EXPECT_FALSE (staging.exists());
    EXPECT_EQ (everyName (target), (juce::StringArray { "Default.halvane", "ZEL" }));
}

TEST_F (TempHomeTest, AFolderThatHoldsAnythingIsNeitherReplacedNorHiddenFromListings)
{
    // Another instance's library arrived first; this one's attempts must not make the library
    // unreadable to those listing it at that moment (every instance starting, a host's indexer).
    const auto parent = temp.home().getChildFile ("replace");
    const auto target = parent.getChildFile ("presets");
    ASSERT_TRUE (target.getChildFile ("ZEL").createDirectory());
    target.getChildFile ("Default.halvane").replaceWithText ("<zel/>");
    const auto staging = makeStaging (parent);

    std::atomic<bool> done { false };
    std::atomic<int> listings { 0 }, incomplete { 0 };
    std::thread lister ([&done, &listings, &incomplete, listed = ownCopy (target)]
    {
        while (! done)
        {
            ++listings;
            if (DocumentReader::readFolder (listed, true, true).size() != 2)
                ++incomplete;
        }
    });

    // As many attempts as listings at the least, so that the two overlap.
    int replaced = 0;
    for (int attempt = 0; attempt < 200 || listings < 200; ++attempt)
        replaced += FileWriter::replaceEmptyFolder (staging, target) ? 1 : 0;

    done = true;
    lister.join();

    EXPECT_EQ (replaced, 0);
    EXPECT_EQ (incomplete.load(), 0) << "of " << listings.load() << " listings";
    EXPECT_EQ (everyName (target), (juce::StringArray { "Default.halvane", "ZEL" }));
    EXPECT_EQ (everyName (staging), (juce::StringArray { "Default.halvane", "ZEL" }));
}
