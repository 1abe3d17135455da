/*
 * Lays out the preset bar and four icon buttons, and passes their presses on to the preset browser
 * or the processor. The browser is built hidden along with the toolbar but becomes its child only
 * in showBrowser(), which also does any pending reload. The bar and the browser work on the same
 * processor and preset extension, so a preset loaded through one can be picked up by the other
 * from the processor's current preset.
 */
#include "browser/ToolbarComponent.h"

#include "presets/ZelProperties.h"
#include "processor/IZelProcessorInterface.h"

#include <HalvaneBinaryData.h>

namespace
{
std::unique_ptr<ZelIconButtonComponent> makeIconButton (const char* svg, int size, const juce::String& name)
{
    auto button = std::make_unique<ZelIconButtonComponent> (juce::String::fromUTF8 (svg, size),
                                                            juce::Colour (0xFF797979), juce::Colour (0xFFAAAAAA), true);
    button->setName (name);
    return button;
}
} // namespace

ToolbarComponent::ToolbarComponent (ZelPresetPopupMenu& menu, IZelLookAndFeel& lf, IZelProcessorInterface& processorToUse,
                                    ZelPropertiesBase& settings)
    : lookAndFeel (lf), processor (processorToUse)
{
    setName ("toolbar");

    presetBar = std::make_unique<PresetComponent> (menu, lookAndFeel, processor, settings.presetExtension);
    addAndMakeVisible (*presetBar);

    // Created with zero width and height; showBrowser() calls its resized() before the first
    // reload that is due.
    browser = std::make_unique<ZelPresetBrowserComponent> (*this, processor, settings, processor.getPresetsDirectory(),
                                                           settings.presetExtension, 0.0f, 0.0f);
    browser->setVisible (false);

    browseButton = makeIconButton (HalvaneBinaryData::file_svg, HalvaneBinaryData::file_svgSize, "browse");
    saveButton = makeIconButton (HalvaneBinaryData::save_svg, HalvaneBinaryData::save_svgSize, "save");
    undoButton = makeIconButton (HalvaneBinaryData::undo_svg, HalvaneBinaryData::undo_svgSize, "undo");
    redoButton = makeIconButton (HalvaneBinaryData::redo_svg, HalvaneBinaryData::redo_svgSize, "redo");

    for (auto* button : { browseButton.get(), saveButton.get(), undoButton.get(), redoButton.get() })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }
}

ToolbarComponent::~ToolbarComponent()
{
    for (auto* button : { browseButton.get(), saveButton.get(), undoButton.get(), redoButton.get() })
        button->removeListener (this);
}

void ToolbarComponent::resized()
{
    presetBar->setBounds (14, 6, 272, 26);
    presetBar->getPreviousButton().setBounds (0, 0, 26, 26);
    // The arrows are placed in the bar's own coordinates: 246 + 26 = 272 puts the next arrow flush
    // with the bar's right edge.
    presetBar->getNextButton().setBounds (246, 0, 26, 26);
    browseButton->setBounds (291, 3, 30, 30);
    saveButton->setBounds (321, 2, 30, 33);
    undoButton->setBounds (358, 3, 25, 30);
    redoButton->setBounds (386, 3, 25, 30);

    // Until it has been added as a child, the browser is skipped here.
    if (browser->getParentComponent() == this)
        browser->resized();
}

void ToolbarComponent::showBrowser()
{
    addAndMakeVisible (*browser);

    // Reloading is put off until the browser is opened, and later openings skip it unless
    // needsReload has been set again.
    if (browser->needsReload)
    {
        browser->resized();
        browser->reload();
        browser->needsReload = false;
    }

    // Done after any reload, so the selection is made in the list as it now stands, and on every
    // opening, since the current preset may have changed meanwhile.
    browser->list->selectFile (processor.getCurrentPresetPath());
    browser->showCurrentPresetName();
    browser->setAlwaysOnTop (true);
    browser->toFront (false);

    // Arrow keys, Return and Escape reach the list when the host gives the window the keyboard.
    if (browser->isShowing())
        browser->list->table.grabKeyboardFocus();
}

void ToolbarComponent::buttonClicked (juce::Button* button)
{
    // Momentary icons: on while pressed. Act on the press, not on the release.
    if (! button->getToggleState())
        return;

    if (button == browseButton.get())
        showBrowser();
    else if (button == saveButton.get())
        browser->savePreset();
    else if (button == undoButton.get())
        processor.undo();
    else if (button == redoButton.get())
        processor.redo();
}
