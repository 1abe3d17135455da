/*
 * Checks the factory preset bundle as parsed XML, as files written into a presets folder, and as
 * the preset a newly built ZelCore opens with. The installation tests arrange a temporary presets
 * folder, run the installer and compare what is then on disk. They turn on one rule: a subfolder
 * in the presets folder, unless it is a .partial staging folder, means a library is already there
 * and nothing is installed. Tests that want no factory files therefore create a subfolder first.
 * One test starts this same executable four times and releases the children together through a
 * file, while a thread keeps listing the folder.
 */
#include "common/ChildOutput.h"
#include "common/TempHome.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include "files/DocumentReader.h"
#include "presets/FactoryBundle.h"
#include "presets/PresetLibrary.h"

#include <atomic>
#include <set>
#include <thread>

#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace
{
/** Puts a folder's modification time an hour back. On Windows juce::File opens a folder as a
    file to set its times, which fails; there the folder is opened as a folder. */
bool ageByAnHour (const juce::File& folder)
{
    const auto then = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);
   #ifdef _WIN32
    // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. FILE_WRITE_ATTRIBUTES is
    // all the access SetFileTime needs, and sharing everything keeps this open from clashing with
    // other handles on the folder.
    const auto handle = CreateFileW (folder.getFullPathName().toWideCharPointer(), FILE_WRITE_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // CreateFileW reports failure as INVALID_HANDLE_VALUE, not as null.
    if (handle == INVALID_HANDLE_VALUE)
        return false;

    // 100-nanosecond steps since 1601.
    const auto ticks = (ULONGLONG) (then.toMilliseconds() + 11644473600000LL) * 10000;
    // FILETIME holds the 64-bit count in two halves, the low one first: the cast drops the upper
    // 32 bits, the shift brings them down.
    FILETIME time { (DWORD) ticks, (DWORD) (ticks >> 32) };
    // The null pointers stand for creation and last access time, which stay as they are. The
    // result is kept in a variable so that the handle is closed on failure too.
    const bool ok = SetFileTime (handle, nullptr, nullptr, &time) != 0;
    CloseHandle (handle);
    return ok;
   #else
    return folder.setLastModificationTime (then);
   #endif
}

// Lists the files at any depth, with forward slashes on every platform so that tests can compare
// against literals. Folders do not appear, so a tree of empty folders gives an empty list, as does
// a folder that does not exist.
juce::StringArray relativeFiles (const juce::File& folder)
{
    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files.add (entry.getFile().getRelativePathFrom (folder).replaceCharacter (juce::File::getSeparatorChar(), '/'));
    // Directory iteration has no fixed order; sorting, here without regard to case, makes the
    // result repeatable.
    files.sort (true);
    return files;
}
} // namespace

// Child i of the bundle is compared with row i of the table, so a preset that moves fails here
// even when its document is intact.
TEST (FactoryBundle, HoldsThirtyOneCompleteDocumentsInOrder)
{
    // Each row is a folder with its trailing slash, then a name: 8 in FX, 7 in Short, 10 in
    // Medium, 5 in Long, and Default at the root, 31 in all. Default comes last, at index 30,
    // where the next test looks for it.
    const char* expected[][2] = {
        { "ZEL/FX/", "Kick Boom" }, { "ZEL/FX/", "Detuned Harmonics" }, { "ZEL/FX/", "Wind Verb2" },
        { "ZEL/FX/", "Large Ducking" }, { "ZEL/FX/", "Kick Boom II" }, { "ZEL/FX/", "Harmonic Verb Octave" },
        { "ZEL/FX/", "Slap Back" }, { "ZEL/FX/", "Wind Verb" },
        { "ZEL/Short/", "Short" }, { "ZEL/Short/", "Dark Small" }, { "ZEL/Short/", "Reflection" },
        { "ZEL/Short/", "Short Noisy" }, { "ZEL/Short/", "Reflection Unisono" },
        { "ZEL/Short/", "Dark Small Unisono Ducking" }, { "ZEL/Short/", "Dark Small Unisono" },
        { "ZEL/Medium/", "Noisy One" }, { "ZEL/Medium/", "Crystal Clear Unisono" }, { "ZEL/Medium/", "Drums Mid-Range" },
        { "ZEL/Medium/", "Crystal Clear Harmonic" }, { "ZEL/Medium/", "Crystal Clear Ducking" },
        { "ZEL/Medium/", "Drum Ambience" }, { "ZEL/Medium/", "Crystal Clear" }, { "ZEL/Medium/", "Drum Ambience II" },
        { "ZEL/Medium/", "Unstable Noise" }, { "ZEL/Medium/", "Wobble Plate" },
        { "ZEL/Long/", "Crystal Clear Big" }, { "ZEL/Long/", "Dark Big" }, { "ZEL/Long/", "Crystal Clear Big Octave" },
        { "ZEL/Long/", "Crystal Clear Big Unisono" }, { "ZEL/Long/", "Crystal Clear Big Ducking" },
        { "", "Default" },
    };

    // Checked on the raw text, because the declaration and its CRLF are gone once the XML is
    // parsed.
    const auto text = juce::String::fromUTF8 (FactoryBundle::data(), FactoryBundle::size());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto root = FactoryBundle::parse();
    // These three are assertions rather than expectations because the loop below dereferences the
    // root and 31 children of it.
    ASSERT_NE (root, nullptr);
    ASSERT_TRUE (root->hasTagName ("programs"));
    ASSERT_EQ (root->getNumChildElements(), 31);

    for (int i = 0; i < 31; ++i)
    {
        const auto* zel = root->getChildElement (i);
        const juce::String name = expected[i][1];
        SCOPED_TRACE (name);

        EXPECT_TRUE (zel->hasTagName ("zel"));
        EXPECT_EQ (zel->getStringAttribute ("curprogram"), "0");
        EXPECT_EQ (zel->getStringAttribute ("version"), "3.0");
        EXPECT_EQ (zel->getStringAttribute ("presetName"), name);
        // The path is folder, name and extension joined, so row 0 has to give ZEL/FX/Kick Boom
        // plus the extension.
        EXPECT_EQ (zel->getStringAttribute ("path"), juce::String (expected[i][0]) + name + ".halvane");

        // Each document has a programs element of its own, nested in the bundle's element of the
        // same name. The parameter values are attributes of the first program inside it.
        const auto* program = zel->getChildByName ("programs")->getFirstChildElement();
        // Twenty parameter values and programname. The exact count catches an extra attribute,
        // which the loop over the known ids would not notice.
        ASSERT_EQ (program->getNumAttributes(), 21);
        EXPECT_EQ (program->getStringAttribute ("programname"), name);

        for (const auto& info : Params::table())
        {
            // Must come before the value is read: a missing attribute reads as 0.0, which would
            // pass the range check.
            ASSERT_TRUE (program->hasAttribute (info.id)) << info.id;
            const auto v = program->getDoubleAttribute (info.id);
            EXPECT_TRUE (v >= 0.0 && v <= 1.0) << info.id;
        }
    }
}

// Pins the values of one preset exactly, first as doubles against a literal list, then as floats
// against the declared parameter defaults. Changing a default in the parameter table therefore
// means changing this preset as well.
TEST (FactoryBundle, DefaultHoldsTheListedValues)
{
    const std::pair<const char*, double> values[] = {
        { "effectreverbon", 1.0 }, { "effectreverbamount", 0.2158212810754776 }, { "effectreverbsignalamount", 1.0 },
        { "effectreverbdelay", 0.0 }, { "effectreverbsize", 0.638666033744812 }, { "effectreverblow", 1.0 },
        { "effectreverbhigh", 0.2370103746652603 }, { "effectreverbpeak", 0.5246909856796265 },
        { "effectreverbpeakamount", 0.5 }, { "effectmodaltionspeed", 0.73532634973526 },
        { "effectdepth", 0.3061120510101318 }, { "effectdiffuse", 1.0 }, { "depth", 0.0 }, { "depthamount", 1.0 },
        { "stereo", 1.0 }, { "ducking", 0.0 }, { "sidechain", 0.0 }, { "damp", 0.1956690549850464 },
        { "bits", 1.0 }, { "samplerate", 1.0 },
    };

    // Index 30 is the last of the 31 documents, Default.
    const auto root = FactoryBundle::parse();
    const auto* program = root->getChildElement (30)->getChildByName ("programs")->getFirstChildElement();

    // The fallback of -1.0 lies outside the 0 to 1 range of the values, so a missing attribute
    // cannot pass for a listed 0.0 such as that of ducking.
    for (const auto& [id, v] : values)
        EXPECT_EQ (program->getDoubleAttribute (id, -1.0), v) << id;

    // What every format declares as a parameter's default is this preset's value.
    for (const auto& info : Params::table())
        EXPECT_EQ ((float) program->getDoubleAttribute (info.id, -1.0), info.defaultValue) << info.id;
}

// Runs the installer against the temporary home's presets folder, with the built-in bundle or with
// one written by the test.
class InstallationTest : public TempHomeTest
{
protected:
    juce::File presets() const { return temp.defaultPresetsFolder(); }

    // An empty argument selects the built-in bundle. Each call constructs a ZelProperties of its
    // own, as separate starts of the plug-in would, so a second call works from what the first
    // left on disk.
    void install (const juce::String& xml = {})
    {
        if (xml.isEmpty())
        {
            ZelProperties store ("Halvane", "halvane", FactoryBundle::data(), FactoryBundle::size());
            store.installFactoryPresets();
        }
        else
        {
            // Declared before the store, so the bytes passed as a bare pointer outlive it.
            const auto utf8 = xml.toStdString();
            ZelProperties store ("Halvane", "halvane", utf8.data(), (int) utf8.size());
            store.installFactoryPresets();
        }
    }
};

TEST_F (InstallationTest, EmptyFolderGetsEveryPresetOnceAsWrappedDocuments)
{
    install();

    const auto files = relativeFiles (presets());
    EXPECT_EQ (files.size(), 31);
    EXPECT_TRUE (files.contains ("Default.halvane"));
    EXPECT_TRUE (files.contains ("ZEL/FX/Kick Boom.halvane"));
    // These three folders hold 7 + 10 + 5 = 22 of the 31 files, which leaves 9 for ZEL/FX and the
    // root.
    EXPECT_EQ (presets().getChildFile ("ZEL/Short").getNumberOfChildFiles (juce::File::findFiles), 7);
    EXPECT_EQ (presets().getChildFile ("ZEL/Medium").getNumberOfChildFiles (juce::File::findFiles), 10);
    EXPECT_EQ (presets().getChildFile ("ZEL/Long").getNumberOfChildFiles (juce::File::findFiles), 5);

    const auto text = presets().getChildFile ("Default.halvane").loadFileAsString();
    // The prefix covers the blank line after the declaration and the order of the attributes, so a
    // document written out by a different serialiser would fail here.
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<zel curprogram=\"0\" version=\"3.0\" presetName=\"Default\""));
    EXPECT_TRUE (text.contains ("path=\"Default.halvane\""));

    // A second run writes nothing, even over a deleted file.
    presets().getChildFile ("ZEL/FX/Kick Boom.halvane").deleteFile();
    // The ZEL folder still exists without this one file, and a subfolder is enough to stop the
    // installer. A factory preset the user deletes thus stays deleted: 31 - 1 = 30.
    install();
    EXPECT_EQ (relativeFiles (presets()).size(), 30);
}

// A hidden folder counts as a library just as a visible one does.
TEST_F (InstallationTest, AnySubfolderStopsInstallation)
{
    for (const char* folder : { "mine", ".hidden" })
    {
        SCOPED_TRACE (folder);
        // Without this the folder from the first pass would stop the second one too, and .hidden
        // would prove nothing.
        presets().deleteRecursively();
        presets().getChildFile (folder).createDirectory();
        install();
        EXPECT_TRUE (relativeFiles (presets()).isEmpty());
    }
}

// A file at the root is no subfolder, so installation goes ahead; it just leaves the file whose
// name is taken.
TEST_F (InstallationTest, FilesAtTheRootAreNeverOverwritten)
{
    presets().createDirectory();
    presets().getChildFile ("Default.halvane").replaceWithText ("mine");

    install();

    EXPECT_EQ (presets().getChildFile ("Default.halvane").loadFileAsString(), "mine");
    // 30 files written plus the one that was kept.
    EXPECT_EQ (relativeFiles (presets()).size(), 31);
}

// One entry has no path, three point outside the folder and one is ordinary. For those pointing
// outside, the test asks that nothing appears at the target, not whether they are dropped or
// renamed.
TEST_F (InstallationTest, EntriesWithoutPathOrPointingOutsideStayInTheFolder)
{
    install ("<programs>"
             "<zel presetName=\"Lost\"><programs><program stereo=\"0.5\"/></programs></zel>"
             "<zel path=\"../Escaped.halvane\"/>"
             "<zel path=\"/tmp/halvane-absolute-escape.halvane\"/>"
             "<zel path=\"Sub/../../Escaped2.halvane\"/>"
             "<zel path=\"Fine/Kept.halvane\"/>"
             "</programs>");

    // The entry without a path is written at the root under this name, with no extension.
    EXPECT_TRUE (presets().getChildFile ("Not Saved").existsAsFile());
    EXPECT_TRUE (presets().getChildFile ("Fine/Kept.halvane").existsAsFile());
    // Both dotted paths end one level above the presets folder: the first climbs once, the other
    // goes down into Sub and then climbs twice.
    EXPECT_FALSE (presets().getSiblingFile ("Escaped.halvane").exists());
    EXPECT_FALSE (presets().getSiblingFile ("Escaped2.halvane").exists());
    // On POSIX systems juce::File::getChildFile returns an absolute path as it stands, ignoring
    // the folder it is called on, so this case needs no dots to get out.
    EXPECT_FALSE (juce::File ("/tmp/halvane-absolute-escape.halvane").exists());
}

TEST_F (InstallationTest, BrokenBundlesWriteNothing)
{
    // The first is well-formed but has the wrong root element; the second breaks off inside an
    // attribute and does not parse.
    for (const char* xml : { "<notprograms><zel path=\"a.halvane\"/></notprograms>", "<programs><zel path=" })
    {
        install (xml);
        EXPECT_TRUE (relativeFiles (presets()).isEmpty()) << xml;
    }
}

/** Everything below folder that a listing never shows: files and folders under construction. */
static juce::StringArray temporariesBelow (const juce::File& folder)
{
    juce::StringArray found;
    for (const auto& entry : DocumentReader::readFolder (folder, true, true))
    {
        if (entry.file.getFileName().endsWith (".partial"))
            found.add (entry.file.getRelativePathFrom (folder));
        // Not an else: a folder that itself ends in .partial is searched as well. Paths are
        // relative to the folder of the call that found them, which is enough for a caller that
        // expects an empty list.
        if (entry.isFolder)
            found.addArray (temporariesBelow (entry.file));
    }
    return found;
}

/** Started as a separate process by the test below: waits for the go file, then starts an
    instance as a host would, and checks what it found. */
TEST (FactoryInstallChild, DISABLED_StartsAnInstanceWhenTold)
{
    // When the variable is not set the path is empty, and the assertion ends the test before it
    // starts to wait.
    const juce::File go (juce::SystemStats::getEnvironmentVariable ("HALVANE_TEST_GO", {}));
    ASSERT_TRUE (juce::File::isAbsolutePath (go.getFullPathName()));

    // The first 1000 rounds poll without a real pause, so that the children react to the file
    // almost together. After that each round sleeps at least 1 ms, and the limit of 60000 ends a
    // child that is never released after about a minute.
    for (int waited = 0; ! go.exists(); ++waited)
    {
        ASSERT_LT (waited, 60000);
        std::this_thread::yield();
        juce::Thread::sleep (waited < 1000 ? 0 : 1);
    }

    // Constructing the core installs the library if there is none and loads the start-up preset.
    // Whichever process does the writing, all 31 files must be in place once this constructor
    // returns.
    ZelCore core;
    EXPECT_EQ (core.getCurrentPresetName(), "Default");
    EXPECT_EQ (PresetLibrary::findPresetFiles (juce::File (core.getPresetsDirectory()), "halvane", true).size(), 31);
}

// The order matters: the variable is set, the children start and inherit it, the observer begins
// listing, and only then does the go file appear. The observer stops after the last child has
// ended, so it covers the whole installation.
TEST_F (InstallationTest, InstancesStartingAtOnceInSeveralProcessesSeeNoLibraryOrAllOfIt)
{
    // A host's preset indexer, a plug-in scanner and instances sandboxed in processes of their
    // own all start on a new machine at the same moment.
    const auto go = temp.home().getChildFile ("go");
   #ifdef _WIN32
    // A child process takes a copy of the environment as it starts, so the variable has to be set
    // before the loop below.
    _wputenv_s (L"HALVANE_TEST_GO", go.getFullPathName().toWideCharPointer());
   #else
    setenv ("HALVANE_TEST_GO", go.getFullPathName().toRawUTF8(), 1);
   #endif

    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    std::vector<std::unique_ptr<juce::ChildProcess>> children;

    for (int i = 0; i < 4; ++i)
    {
        children.push_back (std::make_unique<juce::ChildProcess>());
        // The DISABLED_ prefix keeps the child test out of ordinary runs, hence the first flag.
        // The filter limits the child to that one test; otherwise it would run this test as well
        // and start children of its own.
        ASSERT_TRUE (children.back()->start (juce::StringArray { self, "--gtest_also_run_disabled_tests",
                                                                 "--gtest_filter=FactoryInstallChild.*" }));
    }

   #ifdef _WIN32
    _wputenv_s (L"HALVANE_TEST_GO", L"");
   #else
    unsetenv ("HALVANE_TEST_GO");
   #endif

    std::atomic<bool> finished { false };
    // Holds the distinct counts. The observer alone touches it until it is joined, so it needs no
    // lock.
    std::set<int> seen;
    std::thread observer ([&]
    {
        while (! finished)
            seen.insert (PresetLibrary::findPresetFiles (presets(), "halvane", true).size());
    });

    juce::Thread::sleep (300);   // every child is up and waiting
    // The file stays, so a child that is slow to start still finds it and simply joins later.
    ASSERT_TRUE (go.create());

    for (auto& child : children)
    {
        const auto [ended, output] = readOutputUntilExit (*child, 60000);
        EXPECT_TRUE (ended);
        // A failed check inside the child makes its test run return a non-zero exit code; its
        // output is then the only place to see which one.
        EXPECT_EQ (child->getExitCode(), 0u) << output;
    }

    finished = true;
    observer.join();

    // 0 is the folder before the library is in place and 31 the whole of it. Any other count means
    // a listing saw a half-moved library.
    for (const int count : seen)
        EXPECT_TRUE (count == 0 || count == 31) << "a listing saw " << count << " presets";

    // The preset listing passes over staging folders, the plain file listing does not, so a
    // leftover copy would push the second count above 31. The last check also finds staging
    // folders that are empty.
    EXPECT_EQ (PresetLibrary::findPresetFiles (presets(), "halvane", true).size(), 31);
    EXPECT_EQ (relativeFiles (presets()).size(), 31);
    EXPECT_EQ (temporariesBelow (presets()), juce::StringArray());
}

TEST_F (InstallationTest, AnInstallCutShortIsDoneAgainAtTheNextStart)
{
    // What a process killed between its moves leaves: a top-level file in place, the rest still
    // in its staging folder, abandoned an hour ago. Beside it another process's staging folder,
    // still being written.
    presets().createDirectory();
    presets().getChildFile ("Default.halvane").replaceWithText ("the user's own");

    const auto abandoned = presets().getChildFile (".factory-presets.0badf00d.partial");
    ASSERT_TRUE (abandoned.getChildFile ("ZEL/FX").createDirectory());
    // A truncated document: if the installer moved this file into place instead of writing its
    // own, the check for the preset's name further down would fail.
    abandoned.getChildFile ("ZEL/FX/Kick Boom.halvane").replaceWithText ("<zel");
    // Comes after the writes, because creating an entry in a folder renews that folder's
    // modification time.
    for (const auto& folder : { abandoned, abandoned.getChildFile ("ZEL") })
        ASSERT_TRUE (ageByAnHour (folder));

    // Its name follows the same pattern, but its modification time is new, which marks it as
    // possibly still in use.
    const auto busy = presets().getChildFile (".factory-presets.12345678.partial");
    ASSERT_TRUE (busy.createDirectory());

    // Neither folder is a library yet, and nothing in them is listed.
    EXPECT_FALSE (DocumentReader::hasSubfolder (presets()));
    // The one file is Default; the Kick Boom in the staging folder is not counted.
    EXPECT_EQ (PresetLibrary::findPresetFiles (presets(), "halvane", true).size(), 1);

    install();

    // The kept Default plus 30 newly written files.
    EXPECT_EQ (PresetLibrary::findPresetFiles (presets(), "halvane", true).size(), 31);
    EXPECT_EQ (presets().getChildFile ("Default.halvane").loadFileAsString(), "the user's own");
    EXPECT_TRUE (presets().getChildFile ("ZEL/FX/Kick Boom.halvane").loadFileAsString().contains ("Kick Boom"));
    // The hour-old staging folder is removed, the recent one is left to the process that may be
    // filling it.
    EXPECT_FALSE (abandoned.exists());
    EXPECT_TRUE (busy.isDirectory());
}

using StartupPresetTest = TempHomeTest;

// The path is what shows that the file was loaded: the declared defaults equal the preset's
// values, so the values alone would look the same without it.
TEST_F (StartupPresetTest, FreshInstallStartsOnTheDefaultPreset)
{
    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "Default");
    EXPECT_EQ (core.getCurrentPresetPath(), temp.defaultPresetsFolder().getChildFile ("Default.halvane").getFullPathName());
    EXPECT_EQ (core.getParams().idMap["effectreverbamount"]->get(), 0.2158212810754776f);
    EXPECT_EQ (core.getParams().idMap["effectreverbsize"]->get(), 0.638666033744812f);
    EXPECT_EQ (core.getParams().idMap["depthamount"]->get(), 1.0f);
}

// The Banks folder keeps the factory presets out, leaving this file as the one candidate. The
// preset's name comes from the file, not from programname, and 0.25 differs from the default of
// 1.0, so the value must have been read.
TEST_F (StartupPresetTest, FindsDefaultInASubfolderIgnoringCase)
{
    const auto sub = temp.defaultPresetsFolder().getChildFile ("Banks/Mine");
    sub.createDirectory();
    sub.getChildFile ("DEFAULT.halvane").replaceWithText (
        "<zel version=\"3.0\"><programs><program stereo=\"0.25\" programname=\"x\"/></programs></zel>");

    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "DEFAULT");
    EXPECT_EQ (core.getCurrentPresetPath(), sub.getChildFile ("DEFAULT.halvane").getFullPathName());
    EXPECT_EQ (core.getParams().idMap["stereo"]->get(), 0.25f);
}

// The empty subfolder stops installation, so there is nothing to load. The name still reads
// Default; the empty path is what tells this state from a loaded preset.
TEST_F (StartupPresetTest, NoStartupPresetKeepsDefaults)
{
    temp.defaultPresetsFolder().getChildFile ("Empty").createDirectory();

    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "Default");
    EXPECT_TRUE (core.getCurrentPresetPath().isEmpty());
    EXPECT_EQ (core.getParams().idMap["effectreverbamount"]->get(), 0.2158212810754776f);
}

TEST_F (StartupPresetTest, AFreshInstanceStartsAtItsDeclaredDefaults)
{
    // With the factory library installed (and "Default" loaded) and with no start-up preset at
    // all: a host's reset to default never jumps away from the sound the plug-in opened with.
    for (const bool withLibrary : { true, false })
    {
        // A new home for each pass; in a shared one the library installed by the first pass would
        // still be there for the second.
        TempHome home;
        if (! withLibrary)
            home.defaultPresetsFolder().getChildFile ("Empty").createDirectory();

        ZelCore core;
        // Makes sure the pass really tests its case: a path is set exactly when a preset was
        // loaded.
        ASSERT_EQ (core.getCurrentPresetPath().isNotEmpty(), withLibrary);

        for (auto* parameter : core.getParameters())
            EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (100) << " " << withLibrary;
    }
}
