// halvane-snapshot: draws the editor of a fresh plug-in instance into a PNG, without a display.
//
//   halvane-snapshot -o OUT.png [--preset NAME|FILE] [--scale S] [--component NAME] [--list]
//
// The processor runs against a temporary home folder, so neither the user's settings nor the
// user's presets are read or written. --scale stores the zoom the editor then opens at (default
// 1.0); --preset applies a factory preset by name or a preset file; --component draws one child
// of the main panel (by name, e.g. SIZE, "MOD AMOUNT", "PEAK FREQ", S-CHAIN, "output meter",
// logo, version, or by parameter id) at the editor's zoom; --list prints those names.

#include "editor/ZelComponent.h"
#include "editor/ZelSubComponent.h"
#include "presets/FactoryBundle.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <cstdlib>
#include <iostream>

namespace
{
const char* usage = "usage: halvane-snapshot -o OUT.png [--preset NAME|FILE] [--scale S] [--component NAME] [--list]\n";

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
};

juce::File argumentFile (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path)
                                             : juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Options parse (int argc, char** argv)
{
    Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        const auto value = [&]() -> juce::String
        {
            if (i + 1 >= argc)
                throw Failure { arg + " needs a value" };
            return juce::String (argv[++i]);
        };

        if (arg == "-o" || arg == "--output")   options.output = argumentFile (value());
        else if (arg == "--preset")             options.preset = value();
        else if (arg == "--component")          options.component = value();
        else if (arg == "--list")               options.list = true;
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

    return options;
}

/** HOME (and the settings folder below it) in a fresh temporary folder until destruction. */
class TemporaryHome
{
public:
    TemporaryHome() : folder (juce::File::createTempFile ("halvane-snapshot-home"))
    {
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
    }

    ~TemporaryHome() { folder.deleteRecursively(); }

private:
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
    auto core = std::make_unique<ZelCore>();

    if (options.hasScale)
    {
        auto& settings = core->getProperties();
        settings.applicationProperties.getUserSettings()->setValue (settings.scaleKey, options.scale);
    }

    if (options.preset.isNotEmpty())
        applyPreset (*core, options.preset);

    std::unique_ptr<juce::AudioProcessorEditor> editor (core->createEditorIfNeeded());
    auto* window = dynamic_cast<ZelComponent*> (editor.get());

    if (window == nullptr)
        throw Failure { "the processor made no Halvane editor" };

    auto& panel = window->getPanel();
    int status = 0;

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
