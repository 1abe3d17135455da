#include "browser/ZelPresetBrowserComponent.h"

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
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}

/** "0.75", "1.5", "0.41": the zoom as the settings file keeps it. */
juce::String scaleText (float scale)
{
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
    setLookAndFeel (&lookAndFeel);
    setName ("preset browser");
    setWantsKeyboardFocus (false);

    for (auto* button : { &closeButton, &openFolderButton, &reloadButton, &saveButton, &zoomInButton, &zoomOutButton })
    {
        button->momentaryFlash = true;
        button->scale = scale;
        button->setClickingTogglesState (true);
        button->setWantsKeyboardFocus (false);
        button->setToggleState (false, juce::dontSendNotification);
        button->setName (button->text);
    }

    zoomInButton.onClick = [this] { if (zoomInButton.getToggleState()) setScale (scale * 1.05f); };
    zoomOutButton.onClick = [this] { if (zoomOutButton.getToggleState()) setScale (scale * 0.95f); };
    addAndMakeVisible (zoomOutButton);
    addAndMakeVisible (zoomInButton);

    for (auto* button : { &closeButton, &openFolderButton, &reloadButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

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

    list = std::make_unique<ZelPresetListBox> (presetsFolder, scale);
    addAndMakeVisible (*list);
    list->addChangeListener (this);
    needsReload = true;

    info = std::make_unique<PresetInfoComponent> (*list, juce::Font (22.0f * scale, juce::Font::bold), scale, saveButton, *this);
    addAndMakeVisible (*info);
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

    startTimer (filterRefreshMs);
    needsReload = true;
}

ZelPresetBrowserComponent::~ZelPresetBrowserComponent()
{
    stopTimer();
    saveDialog.reset();
    list->removeChangeListener (this);

    // The list stops its scan before anything else goes.
    bankChips.reset();
    tagChips.reset();
    info.reset();
    list.reset();
    setLookAndFeel (nullptr);
}

//==================================================================================================
void ZelPresetBrowserComponent::setScale (float newScale)
{
    const float c = juce::jlimit (minScale, maxScale, newScale);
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

    settings.setValue (scaleKey, scaleText (c));

    resized();
    repaint();
}

void ZelPresetBrowserComponent::reload()
{
    list->favouritesOnly = false;
    favouritesSwitch->setToggleState (false, juce::sendNotification);

    for (auto* field : { &info->authorField, &info->soundbankField, &info->tagsField, &info->descriptionField })
        field->setText ({}, juce::dontSendNotification);

    info->clearChangedFlags();
    removeChildComponent (&saveButton);
    showStatus ({});

    bankChips->getList().setItems ({}, {});
    tagChips->setItems ({});

    list->loadFolder (fileFromPath (presetsFolder), presetExtension);
}

void ZelPresetBrowserComponent::updateFilters()
{
    list->favouritesOnly = favouritesOnly;

    list->selectedBanks.clear();
    bankChips->getList().getSelectedItems (list->selectedBanks);
    list->selectedTags.clear();
    tagChips->getList().getSelectedItems (list->selectedTags);

    list->applyFilter (searchField->getText());
    list->selectFile (presets.getCurrentPresetPath());
}

void ZelPresetBrowserComponent::close()
{
    if (auto* holder = getParentComponent())
        holder->removeChildComponent (this);
}

void ZelPresetBrowserComponent::showCurrentPresetName()
{
    // Follows loads from elsewhere (a host restoring its project, a save under a new name),
    // but never overwrites a name the user is typing.
    const bool editing = saveButton.getParentComponent() == this;
    const auto name = presets.getCurrentPresetName();

    if (! editing && nameField.getText() != name)
        nameField.setText (name, juce::dontSendNotification);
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
    if (! isShownInEditor())
        return;

    showCurrentPresetName();

    if (! list->entriesLoaded)
        return;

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
        if (entry.bank.length() > 1 && takenBanks.insert (entry.bank.toLowerCase()).second)
            banks.push_back ({ entry.bank, entry.category });

        for (const auto& tag : entry.tags)
            if (tag.length() > 1 && takenTags.insert (tag.toLowerCase()).second)
                tags.add (tag);
    }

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
    resized();
}

//==================================================================================================
void ZelPresetBrowserComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (! list->isVisible())
        return;

    if (source != list.get())
    {
        if (dynamic_cast<FilterComponent*> (source) != nullptr)
            updateFilters();

        return;
    }

    const auto* selected = list->getSelectedEntry();
    const auto path = selected != nullptr ? selected->path : juce::String();

    if (path.isNotEmpty())
    {
        // A preset that is gone (or a folder in its place) loads nothing; a pending double
        // click stays pending.
        if (! fileFromPath (path).existsAsFile())
            return;

        if (path != presets.getCurrentPresetPath())
            presets.loadPreset (path);

        info->update();
        nameField.setText (presets.getCurrentPresetName(), juce::dontSendNotification);
    }

    if (list->doubleClicked)
    {
        list->doubleClicked = false;
        close();
    }
}

void ZelPresetBrowserComponent::textEditorTextChanged (juce::TextEditor& field)
{
    if (&field == searchField.get())
    {
        list->applyFilter (searchField->getText());
        list->selectFile (presets.getCurrentPresetPath());
    }
    else if (&field == &nameField)
        addAndMakeVisible (saveButton);
}

void ZelPresetBrowserComponent::textEditorReturnKeyPressed (juce::TextEditor& field)
{
    // Return in the name field saves the rename, as the SAVE button would.
    if (&field == &nameField && saveButton.getParentComponent() == this)
    {
        saveChanges();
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
        favouritesOnly = favouritesSwitch->getToggleState();
        updateFilters();
        return;
    }

    if (! button->getToggleState())
        return;

    if (button == &closeButton)
        close();
    else if (button == &reloadButton)
        reload();
    else if (button == &saveButton)
        saveChanges();
    else if (button == &openFolderButton)
    {
        if (const auto folder = fileFromPath (presetsFolder); folder.isDirectory())
            folder.startAsProcess();
    }
}

void ZelPresetBrowserComponent::saveChanges()
{
    auto* selected = list->getSelectedEntry();
    const auto shown = selected != nullptr ? *selected : PresetEntry();
    juce::StringArray problems;

    // The name field names the current preset: that is the file to rename, also when its row is
    // not shown (saved under a new name since the last scan, or filtered away). Selecting a row
    // loads it, so otherwise the two are the same.
    const auto currentFile = fileFromPath (presets.getCurrentPresetPath());
    const bool currentExists = currentFile.existsAsFile();
    const auto renamedPath = currentExists ? currentFile.getFullPathName() : shown.path;
    const auto oldName = currentExists ? currentFile.getFileNameWithoutExtension() : shown.name;
    const auto newName = nameField.getText().trim();

    if (newName != oldName.trim())
    {
        const auto result = PresetLibrary::renamePreset (renamedPath, newName, fileFromPath (presetsFolder),
                                                         list->allEntries, &list->displayedEntries, presets);

        if (result != PresetLibrary::RenameResult::renamed)
        {
            // The file kept its name: so does the field.
            nameField.setText (presets.getCurrentPresetName(), juce::dontSendNotification);
            problems.add (result == PresetLibrary::RenameResult::refused
                              ? "\"" + newName + "\" is not a usable preset name"
                              : "could not rename the preset to \"" + newName + "\"");
        }
    }

    PresetLibrary::MetadataEdit edit;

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

            if (! juce::isPositiveAndBelow (row, list->displayedEntries.size()))
                continue;

            ++total;

            if (! PresetLibrary::applyMetadataEdit (list->displayedEntries.getReference (row), list->allEntries, edit))
                ++failed;
        }

        if (failed > 0)
            problems.add ("could not write " + juce::String (failed) + " of " + juce::String (total) + " presets");
    }

    list->saveFavourites();
    info->clearChangedFlags();
    info->update();
    list->repaint();
    showStatus (problems.joinIntoString ("; "));
}

void ZelPresetBrowserComponent::showStatus (const juce::String& message)
{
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

    saveDialog = std::make_unique<juce::FileChooser> ("Save preset.", proposed, "*." + presetExtension, true);

    const auto chooserFlags = juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                            | juce::FileBrowserComponent::warnAboutOverwriting;

    juce::Component::SafePointer<ZelPresetBrowserComponent> safeThis (this);
    const auto extension = presetExtension;

    saveDialog->launchAsync (chooserFlags, [safeThis, extension] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();

        if (safeThis == nullptr || chosen == juce::File())
            return;

        safeThis->presets.savePreset (PresetLibrary::withPresetExtension (chosen, extension).getFullPathName());
    });
}

//==================================================================================================
void ZelPresetBrowserComponent::resized()
{
    const float s = scale;
    const auto* holder = &parent;
    setBounds (0, 0, holder->getWidth(), holder->getHeight());

    const float W = (float) getWidth(), H = (float) getHeight();
    const int hh = list->table.getHeaderHeight();

    margin = 20.0f * s;
    leftPanelWidth = juce::jmax (10.0f * s + W / 2.2f + margin, 360.0f * s);
    const float L = leftPanelWidth;

    info->setBounds ((int) margin, (int) ((float) hh + margin / 2.0f), (int) (L - 2.0f * margin), 10);
    info->setSize (info->getWidth(), info->getContentBottom() + (int) (20.0f * s));

    searchField->setBounds ((int) (64.0f * s), (int) ((float) info->getBottom() + margin / 2.0f),
                            (int) (L - 138.0f * s), (int) (36.0f * s));

    bankChipsTop = (float) searchField->getBottom() + margin + 40.0f * s;
    tagChipsTop = bankChipsTop + (H - bankChipsTop) / 2.0f;
    const float B = bankChipsTop, T = tagChipsTop;

    bankChips->setBounds ((int) margin, (int) B, (int) (L - margin), (int) (T - B - 2.0f * margin));
    tagChips->setBounds ((int) margin, (int) T, (int) (L - margin), (int) (H - T - 8.0f * s));

    list->setBounds ((int) L, 0, (int) (W - L), (int) (H - 40.0f * s));

    const int barY = (int) (H - 40.0f * s - 1.0f);
    const int barHeight = (int) (40.0f * s);
    const int small = (int) (40.0f * s);
    const int third = (int) ((W - L - 80.0f * s - 2.0f) / 3.0f);

    zoomOutButton.setBounds ((int) L, barY, small, barHeight);
    zoomInButton.setBounds (zoomOutButton.getRight() + 1, barY, small, barHeight);
    reloadButton.setBounds (zoomInButton.getRight() + 1, barY, third, barHeight);
    openFolderButton.setBounds (reloadButton.getX() + third + 1, barY, third, barHeight);
    closeButton.setBounds (openFolderButton.getX() + third + 1, barY, third, barHeight);

    favouritesSwitch->setBounds ((int) ((float) searchField->getRight() + margin), searchField->getY(),
                                 (int) (34.0f * s), (int) (34.0f * s));

    searchIcon->setTransformToFit (juce::Rectangle<float> (12.0f, (float) searchField->getY(), 38.0f * s, 38.0f * s),
                                   juce::RectanglePlacement::centred);

    saveButton.setBounds ((int) (L - 100.0f * s), 0, (int) (100.0f * s), hh);

    const auto nameFont = browserFont.withHeight ((float) hh * 0.6f);
    nameField.setFont (nameFont);
    nameField.applyFontToAllText (nameFont, true);
    nameField.setBounds (0, 0, (int) L, (int) ((float) hh - 2.0f * s));

    statusLabel.setBounds ((int) margin, (int) (H - 40.0f * s), (int) (L - 2.0f * margin), (int) (32.0f * s));

    juce::StringArray ignored;
    bankChips->getList().getSelectedItems (ignored);
    tagChips->getList().getSelectedItems (ignored);
}

void ZelPresetBrowserComponent::paint (juce::Graphics& g)
{
    const float s = scale;
    const float W = (float) getWidth(), H = (float) getHeight();
    const float L = leftPanelWidth;
    const int hh = list->table.getHeaderHeight();

    g.fillAll (panelColour);
    g.setColour (panelColour);
    g.fillRect (juce::Rectangle<float> (0.0f, 0.0f, L, H));

    g.setColour (bandColour);
    g.fillRect (juce::Rectangle<float> (0.0f, (float) hh, L, (float) info->getHeight()));
    g.fillRect (juce::Rectangle<float> (0.0f, (float) searchField->getY() - margin / 2.0f, L, margin + (float) searchField->getHeight()));

    g.setColour (textColour);
    g.setFont (browserFont.withHeight ((float) hh * 0.6f));
    g.drawText ("SOUNDBANKS:", juce::Rectangle<float> (margin, bankChipsTop - 36.0f * s, W, 30.0f * s),
                juce::Justification::centredLeft, true);
    g.drawText ("TAGS:", juce::Rectangle<float> (margin, tagChipsTop - 36.0f * s, W, 30.0f * s),
                juce::Justification::centredLeft, true);
}
