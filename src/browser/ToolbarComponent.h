#pragma once

#include "browser/PresetComponent.h"
#include "browser/ZelPresetBrowserComponent.h"
#include "editor/ZelButton.h"

class IZelLookAndFeel;
class IZelProcessorInterface;
class ZelPresetPopupMenu;
class ZelPropertiesBase;

/** The transparent overlay on the editor's top edge, as large as the main panel:

        [<]    preset name    [>]  [browse] [save] [undo] [redo]
        (14, 6, 272 x 26)          from x = 291

    It lets clicks through to the panel except on its own children. The browse icon shows the
    preset browser over the whole panel (scanning on the first opening), the save icon opens the
    save dialog, undo and redo walk the parameter edit history. The icons are momentary and act
    on the press only. Message thread only. */
class ToolbarComponent : public juce::Component,
                         public juce::Button::Listener
{
public:
    /** Menu, look and feel, processor and settings are not owned and must outlive the toolbar. */
    ToolbarComponent (ZelPresetPopupMenu& menu, IZelLookAndFeel& lookAndFeel, IZelProcessorInterface& processor,
                      ZelPropertiesBase& settings);
    ~ToolbarComponent() override;

    void resized() override;
    void buttonClicked (juce::Button*) override;

    /** What the browse icon does: the browser over the panel, scanned on its first opening,
        with the current preset's row selected. */
    void showBrowser();

    PresetComponent& getPresetBar() noexcept { return *presetBar; }
    ZelPresetBrowserComponent& getBrowser() noexcept { return *browser; }
    ZelIconButtonComponent& getBrowseButton() noexcept { return *browseButton; }
    ZelIconButtonComponent& getSaveButton() noexcept { return *saveButton; }
    ZelIconButtonComponent& getUndoButton() noexcept { return *undoButton; }
    ZelIconButtonComponent& getRedoButton() noexcept { return *redoButton; }

private:
    std::unique_ptr<ZelIconButtonComponent> browseButton, saveButton, undoButton, redoButton;
    std::unique_ptr<PresetComponent> presetBar;
    std::unique_ptr<ZelPresetBrowserComponent> browser;
    IZelLookAndFeel& lookAndFeel;
    IZelProcessorInterface& processor;

    JUCE_DECLARE_NON_COPYABLE (ToolbarComponent)
};
