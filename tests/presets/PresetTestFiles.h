/*
 * Gives the preset tests files with just enough XML to be scanned, read and edited, and a
 * processor that remembers calls instead of loading sound. A test writes files, hands their folder
 * or the fake to PresetLibrary, and then reads the files and the fake's fields to see what
 * happened.
 */
#pragma once

#include "processor/IZelProcessorInterface.h"

#include <juce_core/juce_core.h>

/** Small preset trees for tests: a minimal state document per file, with optional metadata
    attributes on the root element, written below a folder. */
inline juce::File writePresetFile (const juce::File& root,
                                   const juce::String& relativePath,
                                   const juce::String& rootAttributes = {})
{
    const auto file = root.getChildFile (relativePath);
    file.getParentDirectory().createDirectory();
    /* The attributes go in as they are, so the caller supplies quotes and any escaping, as in
       author="Ann". The file name without its extension becomes programname, also unescaped. An
       existing file is replaced. */
    file.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n"
                          "<zel curprogram=\"0\" version=\"3.0\" " + rootAttributes + ">\r\n"
                          "  <programs>\r\n"
                          "    <program effectreverbamount=\"0.5\" programname=\""
                          + file.getFileNameWithoutExtension() + "\"/>\r\n"
                          "  </programs>\r\n"
                          "</zel>\r\n");
    return file;
}

/** A processor that only keeps the current preset's name and path and records the loads. */
class FakePresetProcessor : public IZelProcessorInterface
{
public:
    explicit FakePresetProcessor (const juce::File& presetsFolder)
        : presetsDirectory (juce::File::addTrailingSeparator (presetsFolder.getFullPathName()))
    {
    }

    /* Never opens the file, so the path need not exist. Moving currentPath lets a following step
       start from the new preset. */
    void loadPreset (const juce::String& path) override
    {
        loaded.add (path);
        currentPath = path;
        currentName = juce::File (path).getFileNameWithoutExtension();
    }

    void savePreset (const juce::String& path) override { saved.add (path); }
    juce::String getCurrentPresetPath() override { return currentPath; }
    juce::String getCurrentPresetName() override { return currentName; }
    void setCurrentPresetPath (const juce::String& path) override { currentPath = path; }
    void setCurrentPresetName (const juce::String& name) override { currentName = name; }
    juce::String getPresetsDirectory() override { return presetsDirectory; }
    bool undo() override { return false; }
    bool redo() override { return false; }

    /* Public so that a test can set the current preset directly, without adding to the recorded
       loads. */
    juce::String presetsDirectory;
    juce::String currentPath;
    juce::String currentName { "Default" };
    juce::StringArray loaded, saved;
};
