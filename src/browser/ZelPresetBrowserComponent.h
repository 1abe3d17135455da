#pragma once

#include "browser/PresetInfoComponent.h"
#include "browser/ZelBrowserLookAndFeel.h"
#include "browser/ZelFileBrowserTextButtonComponent.h"
#include "browser/ZelFilterView.h"
#include "browser/ZelPresetListBox.h"
#include "editor/ZelButton.h"
#include "presets/ZelProperties.h"

class IZelLoadPresetBrowser;

/** The preset browser: covers the whole editor panel when shown.

        +-- name field ------------ [SAVE] --+-- " " | NAME            | TAGS | SOUNDBANK -+
        |  Soundbank: [...]  Author: [...]    |                                            |
        |  Tags:      [...]  Description: ... |   the preset list                          |
        |  (o) [Search...............] (*)    |                                            |
        |  SOUNDBANKS:  [chip] [chip] ...     |                                            |
        |  TAGS:        [chip] [chip] ...     |                                            |
        |  status of the last SAVE            |                                            |
        +-[-][+][ RELOAD ][ OPEN FOLDER... ][ CLOSE ]--------------------------------------+

    The left column and the list share the width, each with a minimum that keeps its controls
    usable; the bar of text buttons runs along the whole bottom edge. The zoom ("+" / "-") goes
    from 0.41 up to 1.5 or to the largest zoom at which all of that still fits the panel, and
    is kept in the settings under "BrowserScale".

    Selecting a row loads that preset; a double click (or Return) also closes the browser, and
    so do CLOSE and Escape. Escape in a text field first leaves the field (in the name field
    and the metadata fields it also drops what was typed there); the next Escape closes. What
    the user types in the name or metadata fields stays until it is saved, dropped with Escape,
    or another preset is selected. The list is scanned on its first opening and at every RELOAD.

    It reaches the processor only through IZelLoadPresetBrowser. Message thread only. */
class ZelPresetBrowserComponent : public juce::Component,
                                  public juce::Button::Listener,
                                  public juce::ChangeListener,
                                  public juce::TextEditor::Listener,
                                  public juce::Timer
{
public:
    /** The two trailing numbers are accepted for the callers' convenience and not used. */
    ZelPresetBrowserComponent (juce::Component& parent, IZelLoadPresetBrowser& presets, ZelPropertiesBase& settings,
                               juce::String presetsFolder, juce::String presetExtension, float, float);
    ~ZelPresetBrowserComponent() override;

    /** Scans the presets folder again: favourites switch off, fields and chips emptied. */
    void reload();

    /** Copies the favourites switch and the selected chips into the list's filter and applies
        it with the search text, then selects the current preset's row. */
    void updateFilters();

    /** Zoom limited to minScale ... getLargestFittingScale(), stored as "BrowserScale". */
    void setScale (float scale);

    /** The largest zoom (at most maxScale) at which every control fits the panel with a usable
        size; the panel is the parent's size, or the editor's panel before it has one. */
    float getLargestFittingScale() const;

    /** The save dialog of the toolbar's save icon. Does nothing where no dialog can be shown
        (no display at all). */
    void savePreset();

    /** Removes the browser from its parent. */
    void close();

    /** The name field follows the current preset unless the user is editing it. */
    void showCurrentPresetName();

    void resized() override;
    void childrenChanged() override;
    void paint (juce::Graphics&) override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void textEditorTextChanged (juce::TextEditor&) override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void buttonClicked (juce::Button*) override;
    bool keyPressed (const juce::KeyPress&) override;

    float getScale() const noexcept { return scale; }

    /** What the last SAVE could not do ("" when it all worked); shown above the button bar. */
    juce::String getStatusText() const { return statusLabel.getText(); }

    static constexpr float minScale = ZelPropertiesBase::minBrowserScale;
    static constexpr float maxScale = ZelPropertiesBase::maxBrowserScale;
    static constexpr float defaultScale = 0.75f;
    static constexpr int filterRefreshMs = 200;
    static constexpr const char* scaleKey = ZelPropertiesBase::browserScaleKey;

    ZelBrowserLookAndFeel lookAndFeel;
    float margin = 0.0f;
    float bankChipsTop = 0.0f, tagChipsTop = 0.0f;
    bool needsReload = true;
    IZelLoadPresetBrowser& presets;
    juce::Component& parent;
    ZelPropertiesBase& settings;
    std::unique_ptr<ZelPresetListBox> list;
    std::unique_ptr<juce::TextEditor> searchField;
    std::unique_ptr<ZelIconButtonComponent> favouritesSwitch;
    ZelFileBrowserTextButtonComponent closeButton { "CLOSE" }, openFolderButton { "OPEN FOLDER..." },
        reloadButton { "RELOAD" }, saveButton { "SAVE" }, zoomInButton { "+" }, zoomOutButton { "-" };
    const juce::String presetsFolder;
    const juce::String presetExtension;
    std::unique_ptr<ZelFilterView> bankChips, tagChips;
    std::unique_ptr<PresetInfoComponent> info;
    std::unique_ptr<juce::Drawable> searchIcon;
    std::unique_ptr<juce::FileChooser> saveDialog;
    juce::TextEditor nameField;
    juce::String nameShown;   // what the browser last put into nameField; other text is the user's

    /** Puts the current preset's name into the name field. */
    void showNameInField();
    juce::Font browserFont;
    float scale = defaultScale;
    float leftPanelWidth = 0.0f;
    bool favouritesOnly = false;

    juce::Label statusLabel;

private:
    juce::String shownPath;   // the preset whose name and metadata the fields show

    /** Where everything goes at zoom s in a panel of width W and height H. */
    struct Layout;
    Layout computeLayout (float s, int W, int H) const;
    juce::Rectangle<int> panelArea() const;

    /** The fields show the selected preset's name and metadata, unsaved typing dropped. */
    void showSelectedPreset();

    /** The name field's rename, then the changed metadata fields into every selected file. */
    void saveChanges();
    void showStatus (const juce::String& message);
    void rebuildChips();
    bool isShownInEditor() const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (ZelPresetBrowserComponent)
    JUCE_DECLARE_NON_COPYABLE (ZelPresetBrowserComponent)
};
