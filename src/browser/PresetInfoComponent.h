#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class ZelFileBrowserTextButtonComponent;
class ZelPresetListBox;

/** The browser's metadata panel: author, soundbank, tags and description of the selected
    preset, editable. Editing a field of a preset that exists on disk marks the field changed
    and shows the browser's SAVE button; SAVE writes only the changed fields.

        wide (> 350 px)                              narrow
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

    /** A new zoom: the font on the labels and all text of the fields, then the layout. */
    void setScaleAndFont (float scale, juce::Font font);

    void resized() override;
    void textEditorTextChanged (juce::TextEditor&) override;

    /** The bottom of the lowest field, where the panel ends. */
    int getContentBottom() const;

    ZelPresetListBox& list;
    juce::Label authorLabel { {}, "Author:" }, soundbankLabel { {}, "Soundbank:" }, tagsLabel { {}, "Tags:" },
        descriptionLabel { {}, "Description:" };
    juce::TextEditor authorField, soundbankField, tagsField, descriptionField;
    juce::String path;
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
