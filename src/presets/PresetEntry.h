#pragma once

#include <juce_core/juce_core.h>

/** One listed preset file: where it lies, what it is called, and what the browser shows and
    filters by.

    Bank, category and tags come from the folders between the presets folder and the file:

        presets/Default.halvane                bank ""              category ""        tags { "" }
        presets/ZEL/FX/Kick Boom.halvane       bank "ZEL"           category "ZEL"     tags { "FX" }
        presets/User/Strings/Pads/Wide.halvane bank "User Strings"  category "Strings" tags { "Pads" }

    The file's root element may override them with its optional "soundbank" and "tags"
    attributes and adds "author" and "description".

    Nothing here touches the message thread: entries are built on the preset list's worker. */
struct PresetEntry
{
    int index = 0;                 // position of the file in the scanned list; identifies the entry
    juce::String path;             // full path of the file
    juce::String folder;           // parent folder relative to the presets folder, "." for the folder itself
    juce::String name;             // file name without extension
    juce::String bank;             // bank key: sorting, filtering, favourite key
    juce::String category;         // bank text shown to the user
    juce::StringArray tags;
    juce::String author;
    juce::String description;
    bool favourite = false;

    /** Sets path, folder and name from a full path; folder is taken relative to presetsFolder.
        Bank, category, tags and metadata are left as they are. */
    void setFile (const juce::String& fullPath, const juce::File& presetsFolder);

    /** Derives bank, category and tags from folder (see above); the previous values are lost. */
    void setFolderFields();

    /** Refreshes the metadata from the file's root element: "author", "description", a
        non-empty "soundbank" (as bank and category) and "tags" (split at spaces). Attributes
        the file lacks leave their fields as they are; a missing, unreadable or unparsable file
        changes nothing. */
    void readMetadata();

    /** bank + " " + first tag (or nothing) + " " + name: the line stored in the favourites file.
        Two presets with equal bank, first tag and name share it. */
    juce::String favouriteKey() const;

    /** The complete entry for one scanned file: index, file, folder fields, metadata, and the
        favourite flag (favourites holds keys, compared ignoring letter case). */
    static PresetEntry build (int index,
                              const juce::File& file,
                              const juce::File& presetsFolder,
                              const juce::StringArray& favourites);
};
