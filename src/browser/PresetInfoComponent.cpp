/*
 * Fills four text fields from the list's selected entry and records which of them the user edits.
 * update() copies the entry into shown, and revertField() restores from that copy without asking
 * the list again. Typing arrives in textEditorTextChanged(), which sets one flag per field and
 * puts the SAVE button on the panel, while text set by the code is sent without notification and
 * so raises no flag. The layout and the static size functions share the same row and column
 * arithmetic and have to change together.
 */
#include "browser/PresetInfoComponent.h"

#include "browser/ZelFileBrowserTextButtonComponent.h"
#include "browser/ZelPresetListBox.h"

PresetInfoComponent::PresetInfoComponent (ZelPresetListBox& presetList, juce::Font textFont, float zoom,
                                          ZelFileBrowserTextButtonComponent& save, juce::Component& browserPanel)
    : list (presetList), font (textFont), scale (zoom), saveButton (save), panel (browserPanel)
{
    for (auto* label : { &authorLabel, &soundbankLabel, &tagsLabel, &descriptionLabel })
    {
        label->setJustificationType (juce::Justification::centredLeft);
        addAndMakeVisible (label);
    }

    for (auto* field : { &authorField, &soundbankField, &tagsField, &descriptionField })
    {
        field->setJustification (juce::Justification::topLeft);
        field->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x66121212));
        field->addListener (this);
        addAndMakeVisible (field);
    }

    for (auto* field : { &authorField, &soundbankField, &tagsField })
        field->setBorder (juce::BorderSize<int> (0));

    // Line breaks are allowed and long lines wrap in the description; the other three fields stay
    // single-line.
    descriptionField.setMultiLine (true, true);
    setScaleAndFont (scale, font);
}

PresetInfoComponent::~PresetInfoComponent()
{
    for (auto* field : { &authorField, &soundbankField, &tagsField, &descriptionField })
        field->removeListener (this);
}

void PresetInfoComponent::setScaleAndFont (float zoom, juce::Font textFont)
{
    scale = zoom;
    font = textFont;

    // Text already in a field keeps its old font unless it is applied to all of it, which is why
    // the fields are treated differently from the labels. The layout follows last because its row
    // heights and label widths come from the new scale.
    for (auto* label : { &authorLabel, &soundbankLabel, &tagsLabel, &descriptionLabel })
        label->setFont (font);

    for (auto* field : { &authorField, &soundbankField, &tagsField, &descriptionField })
        field->applyFontToAllText (font, true);

    resized();
}

void PresetInfoComponent::clearChangedFlags()
{
    authorChanged = soundbankChanged = tagsChanged = descriptionChanged = false;
}

void PresetInfoComponent::update()
{
    panel.removeChildComponent (&saveButton);
    clearChangedFlags();

    const auto* entry = list.getSelectedEntry();
    // A copy, so the values to revert to do not depend on the list keeping this entry. With
    // nothing selected, a default PresetEntry takes its place and the fields show its values.
    shown = entry != nullptr ? *entry : PresetEntry();

    path = shown.path;
    authorField.setText (shown.author, juce::dontSendNotification);
    soundbankField.setText (shown.bank, juce::dontSendNotification);
    tagsField.setText (shown.tags.joinIntoString (" "), juce::dontSendNotification);
    descriptionField.setText (shown.description, juce::dontSendNotification);
}

// Restores one field and clears its flag alone; edits in the other fields stay marked, and the
// SAVE button is left as it is.
void PresetInfoComponent::revertField (juce::TextEditor& field)
{
    if (&field == &authorField)
    {
        authorField.setText (shown.author, juce::dontSendNotification);
        authorChanged = false;
    }
    else if (&field == &soundbankField)
    {
        soundbankField.setText (shown.bank, juce::dontSendNotification);
        soundbankChanged = false;
    }
    else if (&field == &tagsField)
    {
        tagsField.setText (shown.tags.joinIntoString (" "), juce::dontSendNotification);
        tagsChanged = false;
    }
    else if (&field == &descriptionField)
    {
        descriptionField.setText (shown.description, juce::dontSendNotification);
        descriptionChanged = false;
    }
}

void PresetInfoComponent::textEditorTextChanged (juce::TextEditor& field)
{
    const auto* entry = list.getSelectedEntry();

    // Edits count just for an entry whose file is on disk. The absolute path test comes first
    // because juce::File expects an absolute path. When a test fails the typed text stays in the
    // field, but no flag is set and SAVE is not shown.
    if (entry == nullptr || ! juce::File::isAbsolutePath (entry->path) || ! juce::File (entry->path).existsAsFile())
        return;

    if (&field == &authorField)           authorChanged = true;
    else if (&field == &soundbankField)   soundbankChanged = true;
    else if (&field == &tagsField)        tagsChanged = true;
    else if (&field == &descriptionField) descriptionChanged = true;
    else return;

    // Runs on each counted change; adding a button that is already the panel's child changes
    // nothing.
    panel.addAndMakeVisible (saveButton);
}

void PresetInfoComponent::resized()
{
    const int w = getWidth();
    const float s = scale;
    const int rowHeight = (int) (32.0f * s);
    const int gap = (int) (2.0f * s);
    const int labelW = (int) (labelWidth * s);
    const bool wide = isWide (w, s);
    // At scale 1 and width 404 there are two columns, and each field gets (404 - 4) / 2 - 110 =
    // 90. At width 403 there is one column and the field gets 403 - 110 = 293.
    const int fieldWidth = wide ? (w - (int) (4.0f * s)) / 2 - labelW : w - labelW;

    const auto placeRow = [&] (juce::Label& label, juce::TextEditor& field, int x, int row)
    {
        const int y = row * (rowHeight + gap);
        label.setBounds (x, y, labelW, rowHeight);
        field.setBounds (x + labelW, y, fieldWidth, rowHeight);
    };

    placeRow (soundbankLabel, soundbankField, 0, 0);
    placeRow (tagsLabel, tagsField, 0, 1);

    if (wide)
    {
        const int secondColumn = soundbankField.getRight() + (int) (4.0f * s);
        placeRow (authorLabel, authorField, secondColumn, 0);
        placeRow (descriptionLabel, descriptionField, secondColumn, 1);
    }
    else
    {
        placeRow (authorLabel, authorField, 0, 2);
        placeRow (descriptionLabel, descriptionField, 0, 3);
    }
}

int PresetInfoComponent::getContentBottom() const
{
    // The description is in the last row of both layouts, so its bottom is the lowest.
    return descriptionField.getBottom();
}

bool PresetInfoComponent::isWide (int width, float scale)
{
    return (float) width >= 2.0f * (labelWidth + minFieldWidth) * scale + 4.0f * scale;
}

int PresetInfoComponent::getContentHeight (int width, float scale)
{
    const int rows = isWide (width, scale) ? 2 : 4;
    const int rowHeight = (int) (32.0f * scale), gap = (int) (2.0f * scale);
    // Gaps lie between rows and not after the last. At scale 1, two rows take 2 * 32 + 2 = 66 and
    // four take 4 * 32 + 3 * 2 = 134.
    return rows * rowHeight + (rows - 1) * gap;
}

int PresetInfoComponent::getMinimumWidth (float scale)
{
    // Rounded up so that the width never falls short: at scale 0.333 the sum is 66.6 and the
    // result 67.
    return (int) std::ceil ((labelWidth + minFieldWidth) * scale);
}
