// Scanning a large preset library: building the browser's entries and building the preset menu
// for 10,000 preset files in 200 nested folders, and the preset browser working on it:
//
//   BrowserScanAndPublish    RELOAD until the table and chips are up; max_stall_ms is the most
//                            CPU time the message thread spent on one message meanwhile (the
//                            scan itself runs on the browser's worker), first_stall_ms the same
//                            for the first scan, which also makes the fonts' caches
//   BrowserSearchKeystroke   one keystroke in the search field: the whole list filtered again
//   BrowserChipClick         one bank chip toggled: the filter applied again
//   BrowserSort/C            one click on the header of column C (1 star, 2 name, 3 tags, 4 bank)
//   BrowserReloadDuringScan  RELOAD pressed, then pressed again 30 ms later while the worker is
//                            still listing and reading: reload_ms is the wall time the second
//                            press held the message thread, close_ms the same for closing the
//                            editor (destroying the browser) 30 ms into a third scan; the most of
//                            all iterations. A frame is 16.7 ms.
//
// The library is generated at start into a temporary home folder (HOME points there while the
// benchmark runs, so the processor's settings and presets folder are temporary too) and deleted
// at the end. Every file is a complete state document with metadata, as the plug-in writes it.
// The files are read from the page cache after the first iteration.

#include "browser/ZelPresetBrowserComponent.h"
#include "browser/ZelPresetPopupMenu.h"
#include "editor/ZelLookAndFeel.h"
#include "presets/PresetLibrary.h"
#include "presets/ZelProperties.h"
#include "processor/Params.h"
#include "processor/ZelCore.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdlib>
#include <ctime>

namespace juce
{
// One message of the system queue dispatched (false when none was waiting); the framework
// defines it without declaring it in a header.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
constexpr int numBanks = 20;
constexpr int childrenPerBank = 3;
constexpr int grandchildrenPerChild = 2;
constexpr int filesPerFolder = 50;   // 20 × (1 + 3 + 3 × 2) = 200 folders, 10,000 files

/** A state document as the processor writes it, with the optional metadata on the root. */
std::unique_ptr<juce::XmlElement> makeDocument (const juce::String& name, int serial)
{
    auto root = std::make_unique<juce::XmlElement> ("zel");
    root->setAttribute ("curprogram", 0);
    root->setAttribute ("version", 3.0);
    root->setAttribute ("author", "Author " + juce::String (serial % 37));
    root->setAttribute ("tags", "Tag" + juce::String (serial % 11) + " Tag" + juce::String (serial % 7));
    root->setAttribute ("description", "Preset number " + juce::String (serial) + "\nsecond line of text");

    if (serial % 3 == 0)
        root->setAttribute ("soundbank", "Bank " + juce::String (serial % 5));

    auto* program = root->createNewChildElement ("programs")->createNewChildElement ("program");
    juce::Random random (serial);

    for (const auto& info : Params::table())
        program->setAttribute (info.id, (double) random.nextFloat());

    program->setAttribute ("programname", name);
    return root;
}

void writeFolder (const juce::File& folder, int& serial)
{
    folder.createDirectory();

    for (int i = 0; i < filesPerFolder; ++i)
    {
        const auto name = "Preset " + juce::String (serial);
        makeDocument (name, serial)->writeTo (folder.getChildFile (name + ".halvane"));
        ++serial;
    }
}

juce::File generateLibrary (const juce::File& presets)
{
    int serial = 0;
    int folders = 0;

    for (int b = 0; b < numBanks; ++b)
    {
        const auto bank = presets.getChildFile ("Bank " + juce::String (b));
        writeFolder (bank, serial);
        ++folders;

        for (int c = 0; c < childrenPerBank; ++c)
        {
            const auto child = bank.getChildFile ("Style " + juce::String (c));
            writeFolder (child, serial);
            ++folders;

            for (int g = 0; g < grandchildrenPerChild; ++g)
            {
                writeFolder (child.getChildFile ("Tone " + juce::String (g)), serial);
                ++folders;
            }
        }
    }

    jassert (folders == 200 && serial == 10000);

    juce::StringArray favourites;
    for (int i = 0; i < 10000; i += 97)
        favourites.add ("Bank 1 Tag" + juce::String (i % 11) + " Preset " + juce::String (i));
    presets.getChildFile (PresetLibrary::favouritesFileName).replaceWithText (favourites.joinIntoString ("\r\n"));

    return presets;
}

/** The generated library and the processor that sees it, for the whole run. */
struct Library
{
    juce::File home;
    juce::File presets;
    std::unique_ptr<ZelCore> processor;
};

Library* library = nullptr;

void BM_BuildEntries (benchmark::State& state)
{
    const auto& presets = library->presets;
    const juce::String extension = library->processor->getProperties().presetExtension;
    int count = 0;

    for (auto _ : state)
    {
        const auto files = PresetLibrary::findPresetFiles (presets, extension, true);
        const auto entries = PresetLibrary::buildEntries (files, presets, PresetLibrary::readFavourites (presets));
        count = entries.size();
        benchmark::DoNotOptimize (entries.getRawDataPointer());
    }

    state.counters["entries"] = count;
}

void BM_BuildPresetMenu (benchmark::State& state)
{
    ZelPresetPopupMenu menu (library->processor.get());
    library->processor->setCurrentPresetPath (library->presets.getChildFile ("Bank 7/Style 2/Tone 1/Preset 4321.halvane")
                                                  .getFullPathName());
    int items = 0;

    for (auto _ : state)
    {
        const auto popup = menu.getPopupMenu();
        items = (int) menu.getItemPaths().size();
        benchmark::DoNotOptimize (&popup);
    }

    state.counters["items"] = items;
}

/** The browser over a stand-in for the toolbar, as the browse icon shows it, drawn with the
    editor's look and feel (its embedded fonts) as the default, as while the editor is open. */
struct OpenBrowser
{
    ZelLookAndFeel editorLookAndFeel;
    juce::Component holder;
    std::unique_ptr<ZelPresetBrowserComponent> browser;

    OpenBrowser()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&editorLookAndFeel);
        auto& processor = *library->processor;
        holder.setSize (642, 634);
        holder.setVisible (true);
        browser = std::make_unique<ZelPresetBrowserComponent> (holder, processor, processor.getProperties(),
                                                               processor.getPresetsDirectory(),
                                                               processor.getProperties().presetExtension, 0.0f, 0.0f);
        holder.addAndMakeVisible (*browser);
        browser->resized();
    }

    ~OpenBrowser()
    {
        browser.reset();
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    }

    /** RELOAD, then the message loop until the table is published and the chips are built.
        Returns the most CPU time the message thread spent on one message (RELOAD itself
        included), in milliseconds: the time it was busy, whatever else runs on the machine. */
    double reloadAndWait()
    {
        auto& list = *browser->list;

        auto start = threadCpuMilliseconds();
        browser->reload();
        double longest = threadCpuMilliseconds() - start;

        while (list.isScanning() || list.entriesLoaded)
        {
            start = threadCpuMilliseconds();

            if (! juce::dispatchNextMessageOnSystemQueue (true))
            {
                juce::Thread::sleep (1);
                continue;
            }

            longest = juce::jmax (longest, threadCpuMilliseconds() - start);
        }

        return longest;
    }

    static double threadCpuMilliseconds()
    {
        timespec now {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
        return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
    }
};

void BM_BrowserScanAndPublish (benchmark::State& state)
{
    OpenBrowser open;
    double first = -1.0, longest = 0.0;

    // The first scan also makes the typefaces and glyph caches the browser draws with.
    for (auto _ : state)
    {
        const auto stall = open.reloadAndWait();

        if (first < 0.0)
            first = stall;
        else
            longest = juce::jmax (longest, stall);
    }

    state.counters["first_stall_ms"] = first;
    state.counters["max_stall_ms"] = longest;
    state.counters["rows"] = open.browser->list->getNumRows();
    state.counters["bank_chips"] = open.browser->bankChips->getList().getChips().size();
}

void BM_BrowserSearchKeystroke (benchmark::State& state)
{
    OpenBrowser open;
    open.reloadAndWait();
    auto& search = *open.browser->searchField;
    const juce::String texts[] = { "p", "pr", "preset 1", "preset 12", "preset 1", "" };
    int i = 0;

    for (auto _ : state)
    {
        search.setText (texts[i++ % 6], false);
        open.browser->textEditorTextChanged (search);
    }

    state.counters["rows"] = open.browser->list->getNumRows();
}

void BM_BrowserChipClick (benchmark::State& state)
{
    OpenBrowser open;
    open.reloadAndWait();
    auto& chips = open.browser->bankChips->getList().getChips();
    int i = 0;

    for (auto _ : state)
    {
        auto* chip = chips[(i++ / 2) % chips.size()];   // on, then off again
        chip->selected = ! chip->selected;
        open.browser->updateFilters();
    }
}

void BM_BrowserSort (benchmark::State& state)
{
    OpenBrowser open;
    open.reloadAndWait();
    auto& list = *open.browser->list;
    bool forwards = true;

    for (auto _ : state)
    {
        list.sortOrderChanged ((int) state.range (0), forwards);
        forwards = ! forwards;
    }

    state.counters["rows"] = list.getNumRows();
}

void BM_BrowserReloadDuringScan (benchmark::State& state)
{
    double reloadMs = 0.0, closeMs = 0.0;

    for (auto _ : state)
    {
        auto open = std::make_unique<OpenBrowser>();
        open->browser->reload();
        juce::Thread::sleep (30);

        auto start = juce::Time::getMillisecondCounterHiRes();
        open->browser->reload();
        reloadMs = juce::jmax (reloadMs, juce::Time::getMillisecondCounterHiRes() - start);

        juce::Thread::sleep (30);
        start = juce::Time::getMillisecondCounterHiRes();
        open.reset();
        closeMs = juce::jmax (closeMs, juce::Time::getMillisecondCounterHiRes() - start);

        // The abandoned scans end on the worker before the next round (not timed).
        state.PauseTiming();
        juce::Thread::sleep (1500);
        state.ResumeTiming();
    }

    state.counters["reload_ms"] = reloadMs;
    state.counters["close_ms"] = closeMs;
}

BENCHMARK (BM_BuildEntries)->Unit (benchmark::kMillisecond)->MinTime (3.0);
BENCHMARK (BM_BrowserScanAndPublish)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_BrowserSearchKeystroke)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BrowserChipClick)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_BrowserSort)->Unit (benchmark::kMillisecond)->DenseRange (1, 4);
BENCHMARK (BM_BrowserReloadDuringScan)->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (BM_BuildPresetMenu)->Unit (benchmark::kMillisecond)->MinTime (3.0);
} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    Library lib;
    lib.home = juce::File::createTempFile ("halvane-bench-home");
    lib.home.createDirectory();

    const char* home = std::getenv ("HOME");
    const char* configHome = std::getenv ("XDG_CONFIG_HOME");
    const juce::String previousHome (home != nullptr ? home : "");
    const juce::String previousConfigHome (configHome != nullptr ? configHome : "");
    setenv ("HOME", lib.home.getFullPathName().toRawUTF8(), 1);
    unsetenv ("XDG_CONFIG_HOME");

    {
        // Where the settings store puts the presets folder for this home; laid out before the
        // processor starts, so no factory presets are installed beside it.
        const auto presets = lib.home.getChildFile (".config/Quillfen/Halvane/presets");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        generateLibrary (presets);
        std::printf ("generated 10000 presets in 200 folders in %.0f ms\n",
                     juce::Time::getMillisecondCounterHiRes() - start);

        lib.processor = std::make_unique<ZelCore>();
        lib.presets = juce::File (lib.processor->getPresetsDirectory());

        if (lib.presets != presets)
            std::printf ("warning: the processor uses %s\n", lib.presets.getFullPathName().toRawUTF8());
    }

    library = &lib;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    library = nullptr;

    lib.processor.reset();
    setenv ("HOME", previousHome.toRawUTF8(), 1);

    if (configHome != nullptr)
        setenv ("XDG_CONFIG_HOME", previousConfigHome.toRawUTF8(), 1);

    lib.home.deleteRecursively();
    return 0;
}
