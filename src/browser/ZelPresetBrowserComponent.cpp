/*
 * Runs the preset browser panel: choosing, filtering, renaming, tagging and saving presets, with
 * its zoom and layout. A scan started by reload fills the list, the timer notices the finished
 * scan and builds the chips, and selecting a row loads that preset and fills the fields. Typed
 * changes bring up the SAVE button, whose presence as a child marks pending edits, and saveChanges
 * writes them to disk. All positions come from computeLayout, which is also used to find the
 * largest zoom that fits, so drawing and fitting agree.
 */
#include "browser/ZelPresetBrowserComponent.h"

#include "browser/FolderOpener.h"
#include "editor/ZelSubComponent.h"
#include "presets/PresetLibrary.h"
#include "presets/ZelProperties.h"
#include "processor/IZelProcessorInterface.h"

#include <HalvaneBinaryData.h>

#include <unordered_set>

namespace
{
const juce::Colour panelColour (0xFF181818);
const juce::Colour bandColour (0xFF202020);
const juce::Colour textColour (0xFFAAAAAA);
const juce::Colour statusColour (0xFFE0A050);

juce::String svgText (const char* data, int size)
{
    return juce::String::fromUTF8 (data, size);
}

juce::File fileFromPath (const juce::String& path)
{
    // juce::File expects an absolute path. An empty or relative one gives an empty File here, for
    // which existsAsFile() is false.
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** "0.75", "1.5", "0.41": the zoom as the settings file keeps it. */
juce::String scaleText (float scale)
{
    // Four decimals, then the padding goes: 0.7500 becomes 0.75, and 1.0000 becomes "1." and then
    // "1". The test for a point protects the zeros of a whole number such as 10.
    auto text = juce::String (scale, 4);

    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}
} // namespace

ZelPresetBrowserComponent::ZelPresetBrowserComponent (juce::Component& owner, IZelLoadPresetBrowser& presetInterface,
                                                      ZelPropertiesBase& settingsStore, juce::String folder,
                                                      juce::String extension, float, float)
    : presets (presetInterface),
      parent (owner),
      settings (settingsStore),
      presetsFolder (std::move (folder)),
      presetExtension (std::move (extension)),
      browserFont (16.5f, juce::Font::bold)
{
    // The look and feel is a member, so the destructor has to detach it again.
    setLookAndFeel (&lookAndFeel);
    setName ("preset browser");
    setWantsKeyboardFocus (false);

    for (auto* button : { &closeButton, &openFolderButton, &reloadButton, &saveButton, &zoomInButton, &zoomOutButton })
    {
        // Momentary buttons are on while a click is handled and drop back by themselves, which is
        // why the handlers test for the on state.
        button->momentaryFlash = true;
        button->scale = scale;
        button->setClickingTogglesState (true);
        button->setWantsKeyboardFocus (false);
        button->setToggleState (false, juce::dontSendNotification);
        button->setName (button->text);
    }

    // Each step multiplies the present zoom, so in and out do not cancel exactly: 1.0 goes to 1.05
    // and then to 0.9975. setScale does the clamping.
    zoomInButton.onClick = [this] { if (zoomInButton.getToggleState()) setScale (scale * 1.05f); };
    zoomOutButton.onClick = [this] { if (zoomOutButton.getToggleState()) setScale (scale * 0.95f); };
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);

    for (auto* button : { &closeButton, &openFolderButton, &reloadButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // Listened to but not added: SAVE becomes a child only once something has been edited.
    saveButton.addListener (this);

    searchField = std::make_unique<juce::TextEditor> ("search");
    searchField->addListener (this);
    searchField->setTextToShowWhenEmpty ("Search...", juce::Colour (0x80AAAAAA));
    searchField->setFont (juce::Font (22.0f * scale, juce::Font::bold));
    searchField->applyFontToAllText (juce::Font (22.0f * scale, juce::Font::bold), true);
    searchField->setJustification (juce::Justification::centredLeft);
    searchField->setBorder (juce::BorderSize<int> (0));
    addAndMakeVisible (*searchField);

    favouritesSwitch = std::make_unique<ZelIconButtonComponent> (svgText (HalvaneBinaryData::star_svg, HalvaneBinaryData::star_svgSize),
                                                                 juce::Colour (0xFF0BA9E3), juce::Colour (0xFF3D3D3D), false);
    favouritesSwitch->setName ("favourites");
    favouritesSwitch->addListener (this);
    addAndMakeVisible (*favouritesSwitch);

    // Built before the info panel and the chip views, as their constructors take a reference to
    // it.
    list = std::make_unique<ZelPresetListBox> (presetsFolder, scale);
    addAndMakeVisible (*list);
    list->addChangeListener (this);
    needsReload = true;

    info = std::make_unique<PresetInfoComponent> (*list, juce::Font (22.0f * scale, juce::Font::bold), scale, saveButton, *this);
    addAndMakeVisible (*info);

    // Escape in a metadata field reaches the panel too (the info panel handles the typing).
    for (auto* field : { &info->authorField, &info->soundbankField, &info->tagsField, &info->descriptionField })
        field->addListener (this);
    // JUCE runs onClick after the listeners, so saveChanges has finished by the time the button is
    // taken away.
    saveButton.onClick = [this] { if (saveButton.getToggleState()) removeChildComponent (&saveButton); };

    searchIcon = createRecolouredIcon (svgText (HalvaneBinaryData::search_svg, HalvaneBinaryData::search_svgSize), textColour);
    searchIcon->setInterceptsMouseClicks (false, false);
    addAndMakeVisible (*searchIcon);
    favouritesOnly = false;

    bankChips = std::make_unique<ZelFilterView> (*list, *this, scale);
    bankChips->setName ("bank chips");
    tagChips = std::make_unique<ZelFilterView> (*list, *this, scale);
    tagChips->setName ("tag chips");
    addAndMakeVisible (*bankChips);
    addAndMakeVisible (*tagChips);

    nameField.setName ("name");
    nameField.setJustification (juce::Justification::centred);
    nameField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x66121212));
    nameField.setBorder (juce::BorderSize<int> (0));
    nameField.addListener (this);
    addAndMakeVisible (nameField);

    statusLabel.setName ("status");
    statusLabel.setColour (juce::Label::textColourId, statusColour);
    statusLabel.setColour (juce::Label::backgroundColourId, panelColour);
    statusLabel.setJustificationType (juce::Justification::centredLeft);
    statusLabel.setInterceptsMouseClicks (false, false);
    addChildComponent (statusLabel);

    // "99" (and anything from 10 up) means the zoom was never set.
    setScale (settings.getBrowserScale (defaultScale));

    // The timer polls for a finished scan and for a preset name changed elsewhere.
    startTimer (filterRefreshMs);
    needsReload = true;
}

ZelPresetBrowserComponent::~ZelPresetBrowserComponent()
{
    stopTimer();
    // Dropping the chooser ends a dialog that is still open.
    saveDialog.reset();
    list->removeChangeListener (this);

    // The list stops its scan before anything else goes.
    bankChips.reset();
    // The chip views hold a reference to the list, so they go before it.
    tagChips.reset();
    info.reset();
    list.reset();
    // JUCE requires that no component still uses a look and feel when it is destroyed.
    setLookAndFeel (nullptr);
}

//==================================================================================================
void ZelPresetBrowserComponent::setScale (float newScale)
{
    // Beyond the largest zoom that fits, controls would leave the panel: "+" stops there.
    const float c = juce::jlimit (minScale, juce::jmax (minScale, getLargestFittingScale()), newScale);
    // Stored before the layout below, which reads it. The inner maximum keeps the upper limit from
    // falling under the lower one when no zoom fits.
    scale = c;
    browserFont = juce::Font (22.0f * c, juce::Font::bold);
    searchField->setFont (browserFont);
    searchField->applyFontToAllText (browserFont, true);

    for (auto* button : { &closeButton, &openFolderButton, &reloadButton, &saveButton, &zoomInButton, &zoomOutButton })
    {
        button->scale = c;
        button->repaint();
    }

    list->setScale (c);
    info->setScaleAndFont (c, juce::Font (22.0f * c, juce::Font::bold));
    bankChips->setScale (c);
    tagChips->setScale (c);
    statusLabel.setFont (juce::Font (18.0f * c, juce::Font::bold));

    // The clamped value is stored, not the requested one, so an oversized zoom from the settings
    // is replaced by the one in use.
    settings.setValue (scaleKey, scaleText (c));

    // Called directly because a new zoom leaves the panel's own size unchanged, and JUCE would
    // then not call it.
    resized();
    repaint();
}

void ZelPresetBrowserComponent::reload()
{
    list->favouritesOnly = false;
    // If the switch was on, this notification runs buttonClicked, which clears favouritesOnly and
    // refilters. If it was already off nothing is sent, hence the direct assignment above.
    favouritesSwitch->setToggleState (false, juce::sendNotification);

    // Typed but unsaved metadata is discarded. Without notification the clearing does not count as
    // typing.
    for (auto* field : { &info->authorField, &info->soundbankField, &info->tagsField, &info->descriptionField })
        field->setText ({}, juce::dontSendNotification);

    info->clearChangedFlags();
    shownPath.clear();   // the fields are filled again when the rescan selects a row
    removeChildComponent (&saveButton);
    showStatus ({});

    // The chips stay empty until the timer sees the new scan finished and rebuilds them.
    bankChips->getList().setItems ({}, {});
    tagChips->setItems ({});

    list->loadFolder (fileFromPath (presetsFolder), presetExtension);
}

void ZelPresetBrowserComponent::updateFilters()
{
    list->favouritesOnly = favouritesOnly;

    // getSelectedItems appends, so each list is emptied first or deselected chips would go on
    // filtering.
    list->selectedBanks.clear();
    bankChips->getList().getSelectedItems (list->selectedBanks);
    list->selectedTags.clear();
    tagChips->getList().getSelectedItems (list->selectedTags);

    list->applyFilter (searchField->getText());
    // Filtering changes which rows exist, so the current preset is looked up again by its path.
    list->selectFile (presets.getCurrentPresetPath());
}

void ZelPresetBrowserComponent::close()
{
    // Only detaches the panel. The object keeps its list, filters and zoom for the next opening,
    // and the timer does nothing meanwhile.
    if (auto* holder = getParentComponent())
        holder->removeChildComponent (this);
}

void ZelPresetBrowserComponent::showCurrentPresetName()
{
    // Follows loads from elsewhere (a host restoring its project, a save under a new name),
    // but never overwrites a name the user is typing. The field tells its listeners of typing
    // only through a posted message, so text other than what was put there counts as typing
    // even before the SAVE button shows.
    const bool editing = saveButton.getParentComponent() == this || nameField.getText() != nameShown;

    // If "Pad" was put in the field and the host loads "Bass", the text still equals nameShown and
    // is replaced. Had the user typed "Pad 2", it would differ from nameShown and stay.
    if (! editing && nameField.getText() != presets.getCurrentPresetName())
        showNameInField();
}

void ZelPresetBrowserComponent::showNameInField()
{
    // Remembering the text is what lets showCurrentPresetName recognise typing, so preset names
    // should enter the field through here. Without notification, SAVE does not appear.
    nameShown = presets.getCurrentPresetName();
    nameField.setText (nameShown, juce::dontSendNotification);
}

bool ZelPresetBrowserComponent::isShownInEditor() const
{
    // Visible all the way up the component tree (the editor window may be drawn off-screen).
    if (getParentComponent() == nullptr)
        return false;

    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;

    return true;
}

//==================================================================================================
void ZelPresetBrowserComponent::timerCallback()
{
    // While the panel is hidden the loaded flag stays set, so a scan that ends then is picked up
    // on the first tick after it shows.
    if (! isShownInEditor())
        return;

    showCurrentPresetName();

    if (! list->entriesLoaded)
        return;

    // Cleared so that one finished scan rebuilds the chips once and not on every tick.
    list->entriesLoaded = false;
    rebuildChips();
    list->selectFile (presets.getCurrentPresetPath());
}

void ZelPresetBrowserComponent::rebuildChips()
{
    struct Bank
    {
        juce::String key, text;
    };

    std::vector<Bank> banks;
    std::unordered_set<juce::String> takenBanks, takenTags;
    juce::StringArray tags;

    for (const auto& entry : list->allEntries)
    {
        // Banks and tags are compared without case and the first spelling wins: "Pads" and "pads"
        // give one chip. Empty and one-character names get none.
        if (entry.bank.length() > 1 && takenBanks.insert (entry.bank.toLowerCase()).second)
            banks.push_back ({ entry.bank, entry.category });

        for (const auto& tag : entry.tags)
            if (tag.length() > 1 && takenTags.insert (tag.toLowerCase()).second)
                tags.add (tag);
    }

    // Sorted by the visible text. Two banks may share a category, such as "Strings" and "User
    // Strings" both showing "Strings"; the stable sort keeps those in scan order.
    std::stable_sort (banks.begin(), banks.end(),
                      [] (const Bank& a, const Bank& b) { return a.text.compareIgnoreCase (b.text) < 0; });

    juce::StringArray keys, texts;

    for (const auto& bank : banks)
    {
        keys.add (bank.key);
        texts.add (bank.text);
    }

    tags.sort (true);

    bankChips->getList().setItems (keys, texts);
    tagChips->setItems (tags);
    // Gives the new chips the current width and lays them out.
    resized();
}

//==================================================================================================
void ZelPresetBrowserComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! list->isVisible())
        return;

    if (source != list.get())
    {
        // A chip was toggled: only the filter changes here, and a preset is loaded only if the
        // list then reports another selection.
        if (dynamic_cast<FilterComponent*> (source) != nullptr)
            updateFilters();

        return;
    }

    // Without a selected row the path is empty, which skips loading but still lets a double click
    // close the panel.
    const auto* selected = list->getSelectedEntry();
    const auto path = selected != nullptr ? selected->path : juce::String();

    if (path.isNotEmpty())
    {
        // A preset that is gone (or a folder in its place) loads nothing; a pending double
        // click stays pending.
        if (! fileFromPath (path).existsAsFile())
            return;

        // Refiltering or rescanning selects the current preset again; this test keeps that from
        // loading it a second time.
        if (path != presets.getCurrentPresetPath())
            presets.loadPreset (path);

        // The same preset selected again (after a sort, a filter, a rescan) keeps what the
        // user has typed and not saved yet.
        if (path != shownPath)
            showSelectedPreset();
    }

    if (list->doubleClicked)
    {
        // Reset before closing, otherwise the next plain selection would close the browser too.
        list->doubleClicked = false;
        close();
    }
}

void ZelPresetBrowserComponent::showSelectedPreset()
{
    // Refills the metadata fields and the name, then records the path. changeListenerCallback
    // compares against that path to leave typed text alone when the same row is selected again.
    info->update();
    showNameInField();

    const auto* selected = list->getSelectedEntry();
    shownPath = selected != nullptr ? selected->path : juce::String();
}

void ZelPresetBrowserComponent::textEditorTextChanged (juce::TextEditor& field)
{
    if (&field == searchField.get())
    {
        // Each change in the search text filters at once and then looks for the current preset
        // among the remaining rows.
        list->applyFilter (searchField->getText());
        list->selectFile (presets.getCurrentPresetPath());
    }
    else if (&field == &nameField)
        addAndMakeVisible (saveButton);
}

void ZelPresetBrowserComponent::textEditorEscapeKeyPressed (juce::TextEditor& field)
{
    // Escape drops what was typed into the name or a metadata field and leaves the field;
    // Escape in the search field only leaves it. The next Escape closes the browser.
    if (&field == &nameField)
        showNameInField();
    else if (&field != searchField.get())
        info->revertField (field);

    // SAVE stays while another field still holds an edit: undoing the name alone does not hide it
    // if a tag was changed. Spaces around the name do not count.
    if (! info->anyChanged() && nameField.getText().trim() == presets.getCurrentPresetName().trim())
        removeChildComponent (&saveButton);

    // Focus goes to the table, from where an unhandled Escape travels up to this panel's
    // keyPressed. A table that is not on screen cannot take focus, so the field just lets go.
    if (list->table.isShowing())
        list->table.grabKeyboardFocus();
    else
        field.giveAwayKeyboardFocus();
}

void ZelPresetBrowserComponent::textEditorReturnKeyPressed (juce::TextEditor& field)
{
    // Return in the name field saves the rename, as the SAVE button would.
    if (&field == &nameField && saveButton.getParentComponent() == this)
    {
        saveChanges();
        // Return does not run the button's onClick, so SAVE has to be removed here.
        removeChildComponent (&saveButton);
    }
}

bool ZelPresetBrowserComponent::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        close();
        return true;
    }

    return false;
}

void ZelPresetBrowserComponent::buttonClicked (juce::Button* button)
{
    if (button == favouritesSwitch.get())
    {
        // Handled ahead of the on-state test below because switching the favourites filter off
        // matters as much as switching it on.
        favouritesOnly = favouritesSwitch->getToggleState();
        updateFilters();
        return;
    }

    // The remaining buttons act only while on, the state a momentary click leaves them in.
    if (! button->getToggleState())
        return;

    if (button == &closeButton)
        close();
    else if (button == &reloadButton)
        reload();
    else if (button == &saveButton)
        saveChanges();
    else if (button == &openFolderButton)
        FolderOpener::show (fileFromPath (presetsFolder));
}

void ZelPresetBrowserComponent::saveChanges()
{
    auto* selected = list->getSelectedEntry();
    // A copy, because the rename below is handed the lists that hold this entry.
    const auto shown = selected != nullptr ? *selected : PresetEntry();
    juce::StringArray problems;

    // The name field names the current preset: that is the file to rename, also when its row is
    // not shown (saved under a new name since the last scan, or filtered away). Selecting a row
    // loads it, so otherwise the two are the same.
    const auto currentFile = fileFromPath (presets.getCurrentPresetPath());
    const bool currentExists = currentFile.existsAsFile();
    // If the current preset has no file, the selected row is used instead. Path and old name come
    // from the same source, so the comparison below concerns the file being renamed.
    const auto renamedPath = currentExists ? currentFile.getFullPathName() : shown.path;
    const auto oldName = currentExists ? currentFile.getFileNameWithoutExtension() : shown.name;
    const auto newName = nameField.getText().trim();

    // Both sides are trimmed: "Pad " against "Pad" is no rename.
    if (newName != oldName.trim())
    {
        const auto result = PresetLibrary::renamePreset (renamedPath, newName, fileFromPath (presetsFolder),
                                                         list->allEntries, &list->displayedEntries, presets);

        if (result != PresetLibrary::RenameResult::renamed)
        {
            // The file kept its name: so does the field.
            showNameInField();
            problems.add (result == PresetLibrary::RenameResult::refused
                              ? "\"" + newName + "\" is not a usable preset name"
                              : "could not rename the preset to \"" + newName + "\"");
        }
    }

    PresetLibrary::MetadataEdit edit;

    // Only fields the user changed go into the edit. With several rows selected, a new author
    // reaches them all without copying one preset's tags or description to the others.
    if (info->authorChanged)      edit.author = info->authorField.getText();
    if (info->soundbankChanged)   edit.soundbank = info->soundbankField.getText();
    if (info->tagsChanged)        edit.tags = info->tagsField.getText();
    if (info->descriptionChanged) edit.description = info->descriptionField.getText();

    if (info->anyChanged())
    {
        const auto rows = list->table.getSelectedRows();
        int failed = 0, total = 0;

        for (int i = 0; i < rows.size(); ++i)
        {
            const int row = rows[i];

            // Row numbers beyond the filtered entries are skipped and not counted in the total.
            if (! juce::isPositiveAndBelow (row, list->displayedEntries.size()))
                continue;

            ++total;

            // A failed write does not stop the others. With one failure among five rows the
            // message reads "could not write 1 of 5 presets".
            if (! PresetLibrary::applyMetadataEdit (list->displayedEntries.getReference (row), list->allEntries, edit))
                ++failed;
        }

        if (failed > 0)
            problems.add ("could not write " + juce::String (failed) + " of " + juce::String (total) + " presets");
    }

    list->saveFavourites();
    // Called outright, since the selection has not changed and no list message will refresh the
    // fields after the save.
    showSelectedPreset();
    list->repaint();
    // With no problems the text is empty, which hides the message of an earlier save.
    showStatus (problems.joinIntoString ("; "));
}

void ZelPresetBrowserComponent::showStatus (const juce::String& message)
{
    // Problems are worded to be joined with semicolons, so just the first letter of the whole line
    // is raised. A message that opens with a quotation mark stays as it is.
    statusLabel.setText (message.isEmpty() ? juce::String() : message.substring (0, 1).toUpperCase() + message.substring (1),
                         juce::dontSendNotification);
    statusLabel.setVisible (message.isNotEmpty());
}

void ZelPresetBrowserComponent::savePreset()
{
    // Without any display a dialog has nowhere to go; asking for one would only fail later.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return;

    const auto proposed = PresetLibrary::proposedSaveFile (fileFromPath (presetsFolder),
                                                           presets.getCurrentPresetPath(),
                                                           presets.getCurrentPresetName(), presetExtension);

    // Kept in a member because launchAsync returns at once and the chooser must live until the
    // dialog ends.
    saveDialog = std::make_unique<juce::FileChooser> ("Save preset.", proposed, "*." + presetExtension, true);

    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::warnAboutOverwriting;

    // The callback may run after the browser is gone. The safe pointer then reads as null, and the
    // extension is captured by value so the lambda needs no access to the panel for it.
    juce::Component::SafePointer<ZelPresetBrowserComponent> safeThis (this);
    const auto extension = presetExtension;

    saveDialog->launchAsync (chooserFlags, [safeThis, extension] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();

        // A cancelled dialog yields an empty File.
        if (safeThis == nullptr || chosen == juce::File())
            return;

        safeThis->presets.savePreset (PresetLibrary::withPresetExtension (chosen, extension).getFullPathName());
    });
}

//==================================================================================================
struct ZelPresetBrowserComponent::Layout
{
    // Cleared when the columns, the text buttons or the chip areas lack room. The rectangles are
    // filled in regardless.
    bool fits = true;
    float margin = 0.0f;
    int left = 0;
    int headerHeight = 0;
    juce::Rectangle<int> nameField, save, info, search, favourites, bankChips, tagChips, list, status;
    juce::Rectangle<float> searchIcon;
    juce::Rectangle<int> zoomOut, zoomIn, reload, openFolder, close;
    // Unrounded tops of the chip areas, from which paint places the two headings.
    float bankChipsTop = 0.0f, tagChipsTop = 0.0f;
};

namespace
{
/** The width a text button needs to show its whole text at zoom s. */
int textButtonWidth (const juce::String& text, float s)
{
    // Measures with the same font size and weight that the button paints with; if the two drift
    // apart, texts get cut off. The extra 16 x s is padding.
    return (int) std::ceil (juce::Font (22.0f * s, juce::Font::bold).getStringWidthFloat (text) + 16.0f * s);
}
} // namespace

ZelPresetBrowserComponent::Layout ZelPresetBrowserComponent::computeLayout (float s, int width, int height) const
{
    // Works from its arguments and the SAVE button's presence and moves nothing, so
    // getLargestFittingScale can try many zooms without disturbing the screen.
    Layout layout;
    const float W = (float) width;
    const float m = 20.0f * s;
    const int hh = (int) (50.0f * s);
    layout.margin = m;
    layout.headerHeight = hh;

    // The left column and the list share the width: the list gets the larger share, and
    // neither goes below the width its controls need.
    const int leftMinimum = PresetInfoComponent::getMinimumWidth (s) + (int) std::ceil (2.0f * m);
    const int listMinimum = ZelPresetListBox::getMinimumWidth (s);
    // For a width of 1000, a left minimum of 300 and a list minimum of 550, 40 % gives 400. A list
    // minimum of 650 lowers that to 350. At 750 the left minimum wins, 300 + 750 exceeds 1000, and
    // the zoom does not fit.
    const int L = juce::jmax (leftMinimum, juce::jmin ((int) (W * 0.4f), width - listMinimum));
    layout.left = L;
    layout.fits = L + listMinimum <= width;

    // The bar of text buttons along the whole bottom edge; each text button at least as wide
    // as its text, the room left over shared equally.
    const int barHeight = (int) (40.0f * s);
    const int barY = height - barHeight;
    const int small = (int) (40.0f * s);
    layout.zoomOut = { 0, barY, small, barHeight };
    layout.zoomIn = { layout.zoomOut.getRight() + 1, barY, small, barHeight };

    const int needed[] = { textButtonWidth (reloadButton.text, s), textButtonWidth (openFolderButton.text, s),
                           textButtonWidth (closeButton.text, s) };
    // The 3 stands for the one-pixel gaps before the three text buttons. At width 1000 and zoom 1,
    // zoom-in ends at 81; texts needing 300 together leave 616, so each gets 205 extra, and CLOSE
    // takes the odd pixel by running to the right edge.
    const int spare = width - layout.zoomIn.getRight() - 3 - (needed[0] + needed[1] + needed[2]);
    layout.fits = layout.fits && spare >= 0;
    const int extra = juce::jmax (0, spare) / 3;
    layout.reload = { layout.zoomIn.getRight() + 1, barY, needed[0] + extra, barHeight };
    layout.openFolder = { layout.reload.getRight() + 1, barY, needed[1] + extra, barHeight };
    layout.close = { layout.openFolder.getRight() + 1, barY, width - layout.openFolder.getRight() - 1, barHeight };

    // The right: the list down to the bar.
    layout.list = { L, 0, width - L, barY - 1 };

    // The left column, top to bottom.
    const int saveWidth = (int) (100.0f * s);
    layout.save = { L - saveWidth, 0, saveWidth, hh };
    // With L = 400 at zoom 1 the name field is 400 wide, or 299 while SAVE occupies 300 to 400.
    const bool saveShown = saveButton.getParentComponent() == this;
    layout.nameField = { 0, 0, saveShown ? L - saveWidth - 1 : L, (int) ((float) hh - 2.0f * s) };

    const int infoWidth = (int) ((float) L - 2.0f * m);
    // The height follows from the width, so the width has to be settled first. Everything lower in
    // the column hangs from this bottom edge.
    const int infoHeight = PresetInfoComponent::getContentHeight (infoWidth, s) + (int) (20.0f * s);
    layout.info = { (int) m, (int) ((float) hh + m / 2.0f), infoWidth, infoHeight };

    // At zoom 1 the field runs from 64 to L - 74. After a margin of 20 the star starts at L - 54
    // and, being 34 wide, ends at L - 20, in line with the right margin.
    layout.search = { (int) (64.0f * s), (int) ((float) layout.info.getBottom() + m / 2.0f),
                      (int) ((float) L - 138.0f * s), (int) (36.0f * s) };
    layout.favourites = { (int) ((float) layout.search.getRight() + m), layout.search.getY(),
                          (int) (34.0f * s), (int) (34.0f * s) };
    layout.searchIcon = { 12.0f * s, (float) layout.search.getY(), 38.0f * s, 38.0f * s };

    // The status of the last SAVE has its own row above the bar; the chips share the rest.
    const int statusHeight = (int) (28.0f * s);
    layout.status = { (int) m, barY - statusHeight - (int) (2.0f * s), (int) ((float) L - 2.0f * m), statusHeight };

    const float B = (float) layout.search.getBottom() + m + 40.0f * s;
    const float bottom = (float) layout.status.getY() - 2.0f * s;
    // Splits the space so both chip areas come out equally high. With B = 360 and bottom = 700 at
    // zoom 1, T is 360 + 170 + 20 = 550; banks get 550 - 360 - 40 = 150 and tags 700 - 550 = 150.
    // The 40 between them holds the second heading.
    const float T = B + (bottom - B) / 2.0f + m;
    layout.bankChipsTop = B;
    layout.tagChipsTop = T;
    layout.bankChips = { (int) m, (int) B, (int) ((float) L - m), (int) (T - B - 2.0f * m) };
    layout.tagChips = { (int) m, (int) T, (int) ((float) L - m), (int) (bottom - T) };

    // At least one row of chips in each area.
    const int chipRow = (int) (34.0f * s);
    layout.fits = layout.fits && layout.bankChips.getHeight() >= chipRow && layout.tagChips.getHeight() >= chipRow;
    return layout;
}

juce::Rectangle<int> ZelPresetBrowserComponent::panelArea() const
{
    // The owner may have no size yet, as when the constructor sets the zoom, so the standard panel
    // size stands in.
    if (parent.getWidth() > 0 && parent.getHeight() > 0)
        return parent.getLocalBounds();

    return { 0, 0, ZelSubComponent::panelWidth, ZelSubComponent::panelHeight };
}

float ZelPresetBrowserComponent::getLargestFittingScale() const
{
    const auto area = panelArea();

    // Hundredths of a zoom step down from the top of the range: cheap, and exact enough.
    for (int hundredths = (int) std::round (maxScale * 100.0f); hundredths > (int) std::round (minScale * 100.0f); --hundredths)
    {
        // Counting whole hundredths avoids the drift of repeated float subtraction. The first zoom
        // that fits, coming from above, is the largest.
        const float s = (float) hundredths / 100.0f;

        if (computeLayout (s, area.getWidth(), area.getHeight()).fits)
            return s;
    }

    // Returned without a test: if nothing larger fits, the smallest zoom is used even when it does
    // not fit either.
    return minScale;
}

void ZelPresetBrowserComponent::resized()
{
    const auto area = panelArea();
    // May call resized again from inside. That nested call finds the bounds already equal to the
    // area, so it goes no deeper. It has to precede the layout, which reads the new width and
    // height.
    setBounds (area);

    const auto layout = computeLayout (scale, getWidth(), getHeight());
    margin = layout.margin;
    leftPanelWidth = (float) layout.left;
    bankChipsTop = layout.bankChipsTop;
    tagChipsTop = layout.tagChipsTop;

    info->setBounds (layout.info);
    searchField->setBounds (layout.search);
    favouritesSwitch->setBounds (layout.favourites);
    // The icon is a drawable, so it is placed by a transform that scales its artwork, not by
    // bounds.
    searchIcon->setTransformToFit (layout.searchIcon, juce::RectanglePlacement::centred);
    bankChips->setBounds (layout.bankChips);
    tagChips->setBounds (layout.tagChips);
    list->setBounds (layout.list);

    zoomOutButton.setBounds (layout.zoomOut);
    zoomInButton.setBounds (layout.zoomIn);
    reloadButton.setBounds (layout.reload);
    openFolderButton.setBounds (layout.openFolder);
    closeButton.setBounds (layout.close);
    saveButton.setBounds (layout.save);

    const auto nameFont = browserFont.withHeight ((float) layout.headerHeight * 0.6f);
    nameField.setFont (nameFont);
    // setFont affects only text entered later, so the existing text needs this as well.
    nameField.applyFontToAllText (nameFont, true);
    nameField.setBounds (layout.nameField);

    statusLabel.setBounds (layout.status);

    juce::StringArray ignored;
    // Called for its side effect: the views have only stored their new width, and getSelectedItems
    // lays the chips out with it. The keys are thrown away.
    bankChips->getList().getSelectedItems (ignored);
    tagChips->getList().getSelectedItems (ignored);
}

// JUCE also calls this while the constructor is adding children, before the list exists, hence the
// null test.
void ZelPresetBrowserComponent::childrenChanged()
{
    // SAVE comes and goes at the right end of the name field: the field makes room for it.
    if (list != nullptr)
        nameField.setBounds (computeLayout (scale, getWidth(), getHeight()).nameField);
}

void ZelPresetBrowserComponent::paint (juce::Graphics& g)
{
    const float s = scale;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float L = leftPanelWidth;
    // Taken from the table, so the band on the left starts level with the bottom of the list's
    // header.
    const int hh = list->table.getHeaderHeight();

    g.fillAll (panelColour);
    g.setColour (panelColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, H));

    g.setColour (bandColour);
    g.fillRect (juce::Rectangle<float> (0.0f, (float) hh, L, (float) info->getHeight()));
    // The band reaches half a margin above and below the search field: at zoom 1 it is 20 + 36 =
    // 56 high.
    g.fillRect (juce::Rectangle<float> (0.0f, (float) searchField->getY() - margin / 2.0f, L, margin + (float) searchField->getHeight()));

    g.setColour (textColour);
    g.setFont (browserFont.withHeight ((float) hh * 0.6f));
    // The heading starts 36 x s above the chips and is 30 x s high, leaving a gap of 6 x s. Its
    // box is as wide as the panel, but the list, being a child, paints over the right part.
    g.drawText ("SOUNDBANKS:", juce::Rectangle<float> (margin, bankChipsTop - 36.0f * s, W, 30.0f * s),
                juce::Justification::centredLeft, true);
    g.drawText ("TAGS:", juce::Rectangle<float> (margin, tagChipsTop - 36.0f * s, W, 30.0f * s),
                juce::Justification::centredLeft, true);
}
