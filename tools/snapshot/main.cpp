// halvane-snapshot: draws the editor of a fresh plug-in instance into a PNG, without a display.
//
//   halvane-snapshot -o OUT.png [--preset NAME|FILE] [--scale S] [--component NAME] [--list]
//                    [--browser [--presets DIR] [--browser-scale S] [--search TEXT] [--chip TEXT ...]]
//
// The processor runs against a temporary home folder, so neither the user's settings nor the
// user's presets are read or written. --scale stores the zoom the editor then opens at (default
// 1.0); --preset applies a factory preset by name or a preset file; --component draws one child
// of the main panel (by name, e.g. SIZE, "MOD AMOUNT", "PEAK FREQ", S-CHAIN, "output meter",
// logo, version, or by parameter id) at the editor's zoom; --list prints those names.
//
// --browser opens the preset browser as the browse icon does and waits for its scan. It shows the
// factory presets, or a copy of the presets in DIR (--presets; the folder itself is never
// written), at the browser zoom S (--browser-scale, 0.41 to 1.5), with TEXT typed into the search
// field (--search) and the bank or tag chips showing TEXT clicked (--chip, repeatable).

#include "browser/ToolbarComponent.h"
#include "editor/ZelComponent.h"
#include "editor/ZelSubComponent.h"
#include "presets/FactoryBundle.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <cstdlib>
#include <functional>
#include <iostream>

#if JUCE_WINDOWS
 #include <windows.h>
#endif

namespace juce
{
// One message of the system queue dispatched (false when none was waiting); the framework
// defines it without declaring it in a header.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);

#if JUCE_WINDOWS
// The hidden window JUCE's other threads post their messages to (null when none could be made).
extern HWND juce_messageWindowHandle;
#endif
} // namespace juce

namespace
{
const char* usage = "usage: halvane-snapshot -o OUT.png [--preset NAME|FILE] [--scale S] [--component NAME] [--list]\n"
                    "                        [--browser [--presets DIR] [--browser-scale S] [--search TEXT] [--chip TEXT ...]]\n";

struct Failure
{
    juce::String message;
};

struct Options
{
    juce::File output;
    juce::String preset;
    double scale = 1.0;
    bool hasScale = false;
    juce::String component;
    bool list = false;

    bool browser = false;
    juce::File presets;
    juce::String browserScale;
    juce::String search;
    juce::StringArray chips;
};

juce::File argumentFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Options parse (int argc, char** argv)
{
    Options options;

    // Arguments are UTF-8, as the system hands them over (a path in Chinese, a name with "ö").
    const auto argument = [argv] (int index) { return juce::String::fromUTF8 (argv[index]); };

    for (int i = 1; i < argc; ++i)
    {
        const auto arg = argument (i);
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure { arg + " needs a value" };
            return argument (++i);
        };

        if (arg == "-o" || arg == "--output")   options.output = argumentFile (value());
        else if (arg == "--preset")             options.preset = value();
        else if (arg == "--component")          options.component = value();
        else if (arg == "--list")               options.list = true;
        else if (arg == "--browser")            options.browser = true;
        else if (arg == "--presets")            options.presets = argumentFile (value());
        else if (arg == "--search")             options.search = value();
        else if (arg == "--chip")               options.chips.add (value());
        else if (arg == "--browser-scale")
        {
            const auto text = value();
            if (! text.containsOnly ("0123456789.") || text.getDoubleValue() <= 0.0)
                throw Failure { "--browser-scale needs a positive number, not \"" + text + "\"" };
            options.browserScale = text;
        }
        else if (arg == "--scale")
        {
            const auto text = value();
            if (! text.containsOnly ("0123456789.") || text.getDoubleValue() <= 0.0)
                throw Failure { "--scale needs a positive number, not \"" + text + "\"" };
            options.scale = text.getDoubleValue();
            options.hasScale = true;
        }
        else
            throw Failure { "unknown argument \"" + arg + "\"" };
    }

    if (options.output == juce::File() && ! options.list)
        throw Failure { "no output file (-o OUT.png)" };

    const bool browserOptions = options.presets != juce::File() || options.browserScale.isNotEmpty()
                             || options.search.isNotEmpty() || ! options.chips.isEmpty();

    if (browserOptions && ! options.browser)
        throw Failure { "--presets, --browser-scale, --search and --chip go with --browser" };

    if (options.presets != juce::File() && ! options.presets.isDirectory())
        throw Failure { "no presets folder " + options.presets.getFullPathName() };

    return options;
}

/** HOME and the settings folder below it (on Windows also the profile and the application-data
    folders, which the plug-in's settings follow) in a fresh temporary folder until destruction. */
class TemporaryHome
{
public:
    TemporaryHome() : folder (juce::File::createTempFile ("halvane-snapshot-home"))
    {
        folder.createDirectory();
       #if JUCE_WINDOWS
        setVariable ("HOME", folder);
        setVariable ("USERPROFILE", folder);
        setVariable ("APPDATA", settingsParent());
        setVariable ("LOCALAPPDATA", folder.getChildFile ("AppData/Local"));
       #else
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
       #endif
    }

    ~TemporaryHome() { folder.deleteRecursively(); }

    /** The folder that holds the plug-in's "Quillfen" settings folder. */
    juce::File settingsParent() const
    {
       #if JUCE_WINDOWS
        return folder.getChildFile ("AppData/Roaming");
       #else
        return folder.getChildFile (".config");
       #endif
    }

private:
   #if JUCE_WINDOWS
    static void setVariable (const char* name, const juce::File& value)
    {
        value.createDirectory();
        _wputenv_s (juce::String (name).toWideCharPointer(), value.getFullPathName().toWideCharPointer());
    }
   #endif

    juce::File folder;
};

void applyPreset (ZelCore& core, const juce::String& preset)
{
    if (auto document = FactoryBundle::findPreset (preset))
    {
        core.applyStateXml (document.get());
        core.setCurrentPresetName (document->getStringAttribute ("presetName", preset));
        return;
    }

    const auto file = argumentFile (preset);

    if (! file.exists())
        throw Failure { "unknown preset \"" + preset + "\": neither a factory preset nor a preset file" };

    // The plug-in's own reader: pipes, devices and hostile documents are refused with a reason.
    if (const auto read = ZelCore::readPresetFile (file); ! read.ok())
        throw Failure { "cannot use " + file.getFullPathName() + ": " + DocumentReader::describe (read.status) };

    core.loadPresetFile (file.getFullPathName());
}

void runMessagesUntil (const std::function<bool()>& done)
{
   #if JUCE_WINDOWS
    // Without a desktop (Wine with no display) no window can be made, JUCE's message window
    // neither: what the browser's scan and JUCE's timers post from their threads then goes to
    // those threads' own message queues and never arrives here.
    if (juce::juce_messageWindowHandle == nullptr)
        throw Failure { "no desktop to run the preset browser's messages on (under Wine, give it a display, e.g. with xvfb-run)" };
   #endif

    const auto end = juce::Time::getMillisecondCounter() + 30000;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            throw Failure { "the preset browser did not finish its scan" };

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (2);
    }
}

/** Opens the browser as the browse icon does, then applies the search text and the chips. */
void showBrowser (ZelComponent& window, const Options& options)
{
    window.setVisible (true);
    auto& toolbar = window.getPanel().getToolbar();
    toolbar.showBrowser();

    auto& browser = toolbar.getBrowser();
    auto& list = *browser.list;
    runMessagesUntil ([&] { return ! list.isScanning() && ! list.entriesLoaded; });

    if (options.search.isNotEmpty())
    {
        browser.searchField->setText (options.search, false);
        browser.textEditorTextChanged (*browser.searchField);
    }

    for (const auto& text : options.chips)
    {
        FilterComponent* found = nullptr;

        for (auto* view : { browser.bankChips.get(), browser.tagChips.get() })
            for (auto* chip : view->getList().getChips())
                if (found == nullptr && chip->displayText == text)
                    found = chip;

        if (found == nullptr)
            throw Failure { "no chip \"" + text + "\"" };

        found->selected = true;
        browser.updateFilters();
    }
}

void writePng (const juce::Image& image, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    file.deleteFile();

    juce::FileOutputStream stream (file);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        throw Failure { "cannot write " + file.getFullPathName() };
}

int run (const Options& options)
{
    TemporaryHome home;

    // A copy of the folder to show, where the temporary settings look for presets; with a
    // subfolder in it no factory presets are added.
    if (options.presets != juce::File())
    {
        const auto presets = home.settingsParent().getChildFile ("Quillfen/Halvane/presets");
        presets.getParentDirectory().createDirectory();

        if (! options.presets.copyDirectoryTo (presets))
            throw Failure { "cannot copy " + options.presets.getFullPathName() };
    }

    auto core = std::make_unique<ZelCore>();
    auto& settings = core->getProperties();

    if (options.hasScale)
        settings.applicationProperties.getUserSettings()->setValue (settings.scaleKey, options.scale);

    if (options.browserScale.isNotEmpty())
        settings.setValue (ZelPresetBrowserComponent::scaleKey, options.browserScale);

    if (options.preset.isNotEmpty())
        applyPreset (*core, options.preset);

    std::unique_ptr<juce::AudioProcessorEditor> editor (core->createEditorIfNeeded());
    auto* window = dynamic_cast<ZelComponent*> (editor.get());

    if (window == nullptr)
        throw Failure { "the processor made no Halvane editor" };

    auto& panel = window->getPanel();
    int status = 0;

    if (options.browser)
        showBrowser (*window, options);

    if (options.list)
    {
        for (auto* child : panel.getChildren())
            if (child->getName().isNotEmpty())
                std::cout << child->getName() << (child->getComponentID().isNotEmpty() ? "  (" + child->getComponentID() + ")" : juce::String())
                          << "  " << child->getBounds().toString() << "\n";
    }
    else if (options.component.isNotEmpty())
    {
        auto* child = panel.findChild (options.component);

        if (child == nullptr)
            throw Failure { "no component \"" + options.component + "\" (--list shows the names)" };

        const float zoom = (float) window->getWidth() / (float) ZelSubComponent::panelWidth;
        writePng (child->createComponentSnapshot (child->getLocalBounds(), true, zoom), options.output);
    }
    else
    {
        writePng (window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f), options.output);
    }

    core->editorBeingDeleted (editor.get());
    editor.reset();
    core.reset();
    return status;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;

    try
    {
        return run (parse (argc, argv));
    }
    catch (const Failure& failure)
    {
        std::cerr << "halvane-snapshot: " << failure.message << "\n" << usage;
        return 1;
    }
}
