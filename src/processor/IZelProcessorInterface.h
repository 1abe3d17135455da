#pragma once

#include <juce_core/juce_core.h>

/** What the preset browser needs of the processor: load and save by path, and the current
    preset's path and name. Pure interface; the first six slots of the processor interface. */
class IZelLoadPresetBrowser
{
public:
    virtual ~IZelLoadPresetBrowser() = default;

    virtual void loadPreset (const juce::String& path) = 0;
    virtual void savePreset (const juce::String& path) = 0;
    virtual juce::String getCurrentPresetPath() = 0;
    virtual juce::String getCurrentPresetName() = 0;
    virtual void setCurrentPresetPath (const juce::String& path) = 0;
    virtual void setCurrentPresetName (const juce::String& name) = 0;
};

/** Everything the editor, the preset bar and the preset menu reach of the processor. */
class IZelProcessorInterface : public IZelLoadPresetBrowser
{
public:
    /** The presets folder, always with a trailing separator. */
    virtual juce::String getPresetsDirectory() = 0;

    /** Steps the parameter edit history; true when a transaction was undone or redone. */
    virtual bool undo() = 0;
    virtual bool redo() = 0;
};
