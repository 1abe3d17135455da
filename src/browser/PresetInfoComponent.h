#pragma once

#include "presets/PresetEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

class ZelFileBrowserTextButtonComponent;
class ZelPresetListBox;

/** The browser's metadata panel: author, soundbank, tags and description of the selected
    preset, editable. Editing a field of a preset that exists on disk marks the field changed
    and shows the browser's SAVE button; SAVE writes only the changed fields.

        wide (room for two columns)                  narrow
        Soundbank: [.......]  Author:      [.......]  Soundbank:   [.......]
        Tags:      [.......]  Description: [.......]  Tags:        [.......]
                                                      Author:      [.......]
                                                      Description: [.......]

    Message thread only. */
class PresetInfoComponent : public juce::Component,
                            public juce::TextEditor::Listener
{
public:
    PresetInfoComponent (ZelPresetListBox& list, juce::Font font, float scale,
                         ZelFileBrowserTextButtonComponent& saveButton, juce::Component& panel);
    ~PresetInfoComponent() override;

    /** Shows the selected preset's metadata (the bank key, not the category) without notifying,
        clears the changed flags and hides SAVE. */
    void update();

    /** The field shows the selected preset's value again and counts as not edited. */
    void revertField (juce::TextEditor& field);

    /** A new zoom: the font on the labels and all text of the fields, then the layout. */
    void setScaleAndFont (float scale, juce::Font font);

    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    /** The bottom of the lowest field, where the panel ends. */
    int getContentBottom() const;

    /** Two columns of label and field when both fields get their minimum width. */
    static bool isWide (int width, float scale);

    /** The height the fields take in a panel of this width at this zoom. */
    static int getContentHeight (int width, float scale);

    /** The narrowest panel that gives one column of label and field its minimum width. */
    static int getMinimumWidth (float scale);

    static constexpr float labelWidth = 110.0f, minFieldWidth = 90.0f;

    ZelPresetListBox& list;
    juce::Label authorLabel { {}, "Author:" }, soundbankLabel { {}, "Soundbank:" }, tagsLabel { {}, "Tags:" },
        descriptionLabel { {}, "Description:" };
    juce::TextEditor authorField, soundbankField, tagsField, descriptionField;
    juce::String path;
    PresetEntry shown;   // what update() put into the fields
    juce::Font font;
    float scale;
    ZelFileBrowserTextButtonComponent& saveButton;
    juce::Component& panel;
    bool authorChanged = false, soundbankChanged = false, tagsChanged = false, descriptionChanged = false;

    void clearChangedFlags();
    bool anyChanged() const noexcept { return authorChanged || soundbankChanged || tagsChanged || descriptionChanged; }

private:
    JUCE_DECLARE_NON_COPYABLE (PresetInfoComponent)
};
