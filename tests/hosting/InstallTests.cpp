// Installing as a producer does (make install, make install PREFIX=/usr, the Debian package),
// into temporary folders, and loading the installed copies the way hosts find them: the CLAP
// module through our CLAP host's standard search folders, the LV2 and VST3 bundles through
// JUCE's plug-in host and its default search folders.

#include "ClapHost.h"
#include "common/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <set>

namespace
{
const juce::String lv2Uri = "https://quillfen.com/plugins/halvane";

/** Runs a shell command with its output in `log`; returns the exit status. */
int run (const juce::String& command, const juce::File& log)
{
    const auto status = std::system ((command + " > " + log.getFullPathName().quoted() + " 2>&1").toRawUTF8());
    return WIFEXITED (status) ? WEXITSTATUS (status) : -1;
}

juce::String cmake() { return juce::String (HALVANE_CMAKE_COMMAND).quoted(); }

/** make install / make uninstall, as the Makefile runs them. */
int install (const juce::String& prefix, const juce::File& log)
{
    return run (cmake() + " --install " + juce::String (HALVANE_BUILD_DIR).quoted() + " --prefix " + prefix.quoted(), log);
}

int uninstall (const juce::String& prefix, const juce::File& log)
{
    return run (cmake() + " -DPREFIX=" + prefix.quoted() + " -P "
                    + juce::String (HALVANE_SOURCE_DIR "/cmake/HalvaneUninstall.cmake").quoted(),
                log);
}

/** Every file below `folder`, as paths relative to it, leaving out the subfolders named in
    `skip` (the plug-in's own settings and presets are the user's, not installed files). */
std::set<juce::String> filesBelow (const juce::File& folder, const juce::StringArray& skip = {})
{
    std::set<juce::String> files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto relative = entry.getFile().getRelativePathFrom (folder);
        bool skipped = false;
        for (const auto& s : skip)
            skipped = skipped || relative == s || relative.startsWith (s + "/");
        if (! skipped)
            files.insert (relative + (entry.isDirectory() ? "/" : ""));
    }
    return files;
}

/** Where hosts look: the standard folders, with the system ones (absolute, outside the home
    folder) moved below `root` when a staging root is given. */
struct SearchPaths
{
    std::vector<std::string> clap;
    juce::FileSearchPath lv2, vst3;
};

juce::String rebased (const juce::String& folder, const juce::File& root)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    if (root == juce::File() || folder.startsWith ("~") || folder.startsWith (home))
        return folder;
    return root.getFullPathName() + folder;
}

SearchPaths searchPaths (const juce::File& root = {})
{
    SearchPaths paths;
    for (const auto& folder : halvane::clap_host::standardSearchPaths())
        paths.clap.push_back (rebased (folder, root).toStdString());

    const auto move = [&] (const juce::FileSearchPath& standard)
    {
        juce::FileSearchPath result;
        for (int i = 0; i < standard.getNumPaths(); ++i)
            result.add (juce::File (rebased (standard[i].getFullPathName(), root)));
        return result;
    };
    paths.lv2 = move (juce::LV2PluginFormat().getDefaultLocationsToSearch());
    paths.vst3 = move (juce::VST3PluginFormat().getDefaultLocationsToSearch());
    return paths;
}

std::vector<std::string> halvaneModules (const SearchPaths& paths)
{
    std::vector<std::string> found;
    for (const auto& module : halvane::clap_host::findModules (paths.clap))
        if (juce::File (module).getFileName() == "Halvane.clap")
            found.push_back (module);
    return found;
}

juce::StringArray halvaneVst3s (const SearchPaths& paths)
{
    juce::StringArray found;
    for (const auto& file : juce::VST3PluginFormat().searchPathsForPlugins (paths.vst3, true, false))
        if (file.contains ("Halvane.vst3"))
            found.add (file);
    return found;
}

/** JUCE's LV2 host reads its default folders when it starts; the others are added. */
void addLv2Paths (juce::LV2PluginFormat& format, const SearchPaths& paths)
{
    const auto defaults = format.getDefaultLocationsToSearch();
    juce::FileSearchPath extra;
    for (int i = 0; i < paths.lv2.getNumPaths(); ++i)
    {
        bool known = false;
        for (int j = 0; j < defaults.getNumPaths(); ++j)
            known = known || defaults[j] == paths.lv2[i];
        if (! known)
            extra.add (paths.lv2[i]);
    }
    if (extra.getNumPaths() > 0)
        format.searchPathsForPlugins (extra, true, false);
}

bool lv2Finds (const SearchPaths& paths)
{
    juce::LV2PluginFormat format;
    addLv2Paths (format, paths);
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, lv2Uri);
    return ! found.isEmpty();
}

/** Reverberates an impulse: a finite output with a tail well after the input. */
void expectReverberates (juce::AudioPluginInstance& plugin)
{
    plugin.enableAllBuses();
    plugin.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (std::max ({ 2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels() }), 512);
    juce::MidiBuffer midi;
    float tail = 0.0f;
    bool finite = true;
    for (int block = 0; block < 40; ++block)
    {
        buffer.clear();
        if (block == 2)
            buffer.setSample (0, 0, 1.0f);
        plugin.processBlock (buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                finite = finite && std::isfinite (buffer.getSample (c, i));
        if (block > 10)
            tail = std::max (tail, buffer.getMagnitude (0, 0, 512));
    }
    plugin.releaseResources();
    EXPECT_TRUE (finite);
    EXPECT_GT (tail, 1e-5f);
}

void expectJuceLoads (juce::AudioPluginFormat& format, const juce::String& identifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    ASSERT_EQ (found.size(), 1) << identifier;
    EXPECT_EQ (found[0]->name, "Halvane");

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
    ASSERT_NE (instance, nullptr) << error;
    EXPECT_EQ (instance->getParameters().size(), 21);   // ours and the wrapper's bypass
    expectReverberates (*instance);
}

void expectClapLoads (const std::string& path)
{
    halvane::clap_host::Module module (path);
    ASSERT_TRUE (module.isLoaded()) << module.error();
    halvane::clap_host::Host host;
    halvane::clap_host::Plugin plugin (module, host, "com.quillfen.halvane");
    ASSERT_TRUE (plugin.isCreated());
    ASSERT_TRUE (plugin.init());
    EXPECT_EQ (plugin.paramCount(), 20u);
    ASSERT_TRUE (plugin.activate (48000.0, 1, 512));
    ASSERT_TRUE (plugin.startProcessing());

    std::vector<float> left (512), right (512);
    float* channels[] = { left.data(), right.data() };
    float tail = 0.0f;
    bool finite = true;
    for (int block = 0; block < 40; ++block)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        if (block == 2)
            left[0] = 1.0f;
        halvane::clap_host::Host::AudioThreadScope audio;
        plugin.process (channels, channels, 512);
        for (int i = 0; i < 512; ++i)
            finite = finite && std::isfinite (left[(size_t) i]) && std::isfinite (right[(size_t) i]);
        if (block > 10)
            for (int i = 0; i < 512; ++i)
                tail = std::max (tail, std::abs (left[(size_t) i]));
    }
    plugin.stopProcessing();
    plugin.deactivate();
    EXPECT_TRUE (finite);
    EXPECT_GT (tail, 1e-5f);
}

/** Loads each installed format from where the hosts' search finds it; `where` is the folder
    each found copy must lie in. */
void expectHostsFindAndLoad (const SearchPaths& paths, const juce::File& where)
{
    const auto modules = halvaneModules (paths);
    ASSERT_EQ (modules.size(), 1u);
    EXPECT_TRUE (juce::File (modules[0]).isAChildOf (where)) << modules[0];
    {
        SCOPED_TRACE ("CLAP");
        expectClapLoads (modules[0]);
    }

    const auto vst3s = halvaneVst3s (paths);
    ASSERT_EQ (vst3s.size(), 1);
    EXPECT_TRUE (juce::File (vst3s[0]).isAChildOf (where)) << vst3s[0];
    {
        SCOPED_TRACE ("VST3");
        juce::VST3PluginFormat format;
        expectJuceLoads (format, vst3s[0]);
    }

    ASSERT_TRUE (lv2Finds (paths));
    {
        SCOPED_TRACE ("LV2");
        juce::LV2PluginFormat format;
        addLv2Paths (format, paths);
        expectJuceLoads (format, lv2Uri);
    }
}

/** The files an installation's manifest lists. */
juce::StringArray manifestFiles (const juce::File& manifest)
{
    juce::StringArray files;
    for (const auto& line : juce::StringArray::fromLines (manifest.loadFileAsString()))
        if (line.startsWith ("file "))
            files.add (line.substring (5));
    return files;
}

class Install : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests find the installed copies by the standard search folders; a Halvane already
        // installed in the system folders would be found as well.
        const auto standard = searchPaths();
        ASSERT_TRUE (halvaneModules (standard).empty() && halvaneVst3s (standard).isEmpty() && ! lv2Finds (standard))
            << "Halvane is installed in this machine's plug-in folders; these tests need them free of it";
    }

    TempHome temp;
    juce::File log = temp.home().getSiblingFile (temp.home().getFileName() + ".log");

    void TearDown() override { log.deleteFile(); }
    std::string logText() const { return log.loadFileAsString().toStdString(); }
};
} // namespace

TEST_F (Install, IntoTheHomeFolderWhereHostsLookAndOutAgain)
{
    const auto home = temp.home();

    // Someone else's plug-in and program, already there.
    home.getChildFile (".lv2/Other.lv2/manifest.ttl").create();
    home.getChildFile (".local/bin/other-tool").create();
    const auto before = filesBelow (home);

    ASSERT_EQ (install (home.getFullPathName(), log), 0) << logText();
    for (const char* path : { ".clap/Halvane.clap", ".lv2/Halvane.lv2/manifest.ttl", ".lv2/Halvane.lv2/libHalvane.so",
                              ".vst3/Halvane.vst3/Contents/x86_64-linux/Halvane.so", ".local/bin/Halvane",
                              ".local/bin/halvane-render" })
        EXPECT_TRUE (home.getChildFile (path).existsAsFile()) << path;
    const auto mode = std::filesystem::status (home.getChildFile (".local/bin/halvane-render").getFullPathName().toStdString()).permissions();
    EXPECT_NE (mode & std::filesystem::perms::owner_exec, std::filesystem::perms::none);

    expectHostsFindAndLoad (searchPaths(), home);

    const auto manifest = home.getChildFile (".local/share/halvane/install-manifest.txt");
    const auto installed = manifestFiles (manifest);
    EXPECT_EQ (installed.size(), 9);

    // Installing again over the first installation is harmless, and uninstalling removes
    // exactly what was installed: the other plug-in and program stay, so do their folders;
    // the folders the installation created go.
    ASSERT_EQ (install (home.getFullPathName(), log), 0) << logText();
    ASSERT_EQ (uninstall (home.getFullPathName(), log), 0) << logText();
    for (const auto& file : installed)
        EXPECT_FALSE (juce::File (file).exists()) << file;
    EXPECT_EQ (filesBelow (home, { ".config" }), before);

    // Nothing left to uninstall is an error that says so.
    EXPECT_NE (uninstall (home.getFullPathName(), log), 0);
    EXPECT_TRUE (log.loadFileAsString().contains ("Nothing to uninstall"));
}

TEST_F (Install, SystemLayoutUnderAStagingRoot)
{
    const auto root = temp.home().getChildFile ("root");
    root.createDirectory();

    setenv ("DESTDIR", root.getFullPathName().toRawUTF8(), 1);
    const auto installed = install ("/usr", log);
    unsetenv ("DESTDIR");
    ASSERT_EQ (installed, 0) << logText();

    for (const char* path : { "usr/lib/clap/Halvane.clap", "usr/lib/lv2/Halvane.lv2/dsp.ttl",
                              "usr/lib/vst3/Halvane.vst3/Contents/x86_64-linux/Halvane.so", "usr/bin/Halvane",
                              "usr/bin/halvane-render", "usr/share/halvane/install-manifest.txt" })
        EXPECT_TRUE (root.getChildFile (path).existsAsFile()) << path;

    // The hosts' own system folders, moved below the staging root, find every format there.
    expectHostsFindAndLoad (searchPaths (root), root);

    setenv ("DESTDIR", root.getFullPathName().toRawUTF8(), 1);
    const auto removed = uninstall ("/usr", log);
    unsetenv ("DESTDIR");
    ASSERT_EQ (removed, 0) << logText();
    EXPECT_TRUE (filesBelow (root).empty()) << filesBelow (root).begin()->toStdString();
}

TEST_F (Install, DebianPackageHasTheSystemLayoutAndTheRunTimeDependencies)
{
    const auto work = temp.home().getChildFile ("package");
    ASSERT_TRUE (work.createDirectory());

    ASSERT_EQ (run ("cd " + juce::String (HALVANE_BUILD_DIR).quoted() + " && " + juce::String (HALVANE_CPACK_COMMAND).quoted()
                        + " -G DEB -B " + work.getFullPathName().quoted(),
                    log),
               0)
        << logText();
    const auto packages = work.findChildFiles (juce::File::findFiles, false, "*.deb");
    ASSERT_EQ (packages.size(), 1);
    const auto deb = packages[0].getFullPathName().quoted();

    // The same files as a system installation, without the manifest (dpkg keeps its own list).
    const auto root = work.getChildFile ("root"), staged = work.getChildFile ("staged");
    ASSERT_EQ (run ("dpkg-deb -x " + deb + " " + root.getFullPathName().quoted(), log), 0) << logText();
    setenv ("DESTDIR", staged.getFullPathName().toRawUTF8(), 1);
    const auto installed = install ("/usr", log);
    unsetenv ("DESTDIR");
    ASSERT_EQ (installed, 0) << logText();
    staged.getChildFile ("usr/share/halvane/install-manifest.txt").deleteFile();
    staged.getChildFile ("usr/share/halvane").deleteFile();

    const auto files = [] (const juce::File& folder)
    {
        std::set<juce::String> regular;
        for (const auto& f : filesBelow (folder))
            if (! f.endsWith ("/"))
                regular.insert (f);
        return regular;
    };
    EXPECT_EQ (files (root), files (staged));
    EXPECT_FALSE (files (root).empty());

    // Depends: the run-time packages of the bootstrap list, and the linked libraries.
    const auto control = work.getChildFile ("depends.txt");
    ASSERT_EQ (run ("dpkg-deb -f " + deb + " Depends", control), 0);
    const auto depends = control.loadFileAsString();

    juce::StringArray runtime;
    for (const auto& line : juce::StringArray::fromLines (juce::File (HALVANE_SOURCE_DIR "/scripts/bootstrap").loadFileAsString()))
        if (line.startsWith ("runtime_packages=("))
            runtime.addTokens (line.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false), " ", "");
    runtime.removeEmptyStrings();
    ASSERT_FALSE (runtime.isEmpty());
    for (const auto& package : runtime)
        EXPECT_TRUE (depends.contains (package)) << package.toStdString() << " missing from " << depends.toStdString();
    for (const char* linked : { "libc6", "libstdc++6", "libasound2", "libfreetype6" })
        EXPECT_TRUE (depends.contains (linked)) << linked;

    // And the unpacked copies load where the hosts' system folders point.
    expectHostsFindAndLoad (searchPaths (root), root);
}
