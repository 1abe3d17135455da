#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** The per-user settings store and the presets folder it resolves.

    Settings live in one XML file per user (Halvane.xml in a "Quillfen" folder of the user's
    application-data folder; on Linux `$XDG_CONFIG_HOME/Quillfen`, by default `~/.config/Quillfen`;
    on Windows `%APPDATA%\Quillfen`, by default the folder the shell names).
    Keys compare without regard to letter case:

        "scale"                     editor zoom (number, default 1.0)
        "BrowserScale"              browser zoom (decimal text, "99" and above mean not set)
        "specialPresetsDirectory"   a user-chosen absolute presets folder

    Every call looks at the file system again; nothing is cached. Message thread only.

    A settings file the plug-in cannot safely read (not a regular file, too large, too deep, not
    a settings document) is moved aside as "Halvane.xml.unreadable" when the store is built, so
    it never stops the plug-in from opening. */
class ZelPropertiesBase
{
public:
    /** With leavePresetsHint the settings file gets the hint for "specialPresetsDirectory"
        (see presetsDirectoryHint) unless it holds a path. Without it nothing is written: for
        readers of the library outside the plug-in's message loop (a host's preset indexer),
        where a change to the settings would post JUCE change messages with no loop to take
        them. */
    ZelPropertiesBase (const juce::String& productName,
                       const juce::String& presetExtension,
                       const char* factoryPresetData,
                       int factoryPresetSize,
                       bool leavePresetsHint = true);
    virtual ~ZelPropertiesBase();

    /** The presets folder as a full path ending with the platform's separator: a "presets"
        folder shipped beside the plug-in module wins, then the user's absolute
        "specialPresetsDirectory" when it names an existing folder, then a "presets" folder
        beside the settings file, created on demand. */
    virtual juce::String getPresetsDirectory();

    /** The folder getPresetsDirectory names, found without creating it: for readers that must
        leave the disk as they found it (a host's preset indexer). */
    juce::String findPresetsDirectory();

    /** Writes the embedded factory presets into the presets folder, but only while that folder
        has no subfolder at all; never overwrites a file and never writes outside the folder.
        The library is built aside and moved into place, so other processes see all of it or
        none, and an install cut short is done again at the next start. */
    virtual void installFactoryPresets();

    /** Stores a user setting and writes the settings file at once. */
    virtual void setValue (const juce::String& key, const juce::String& value);

    /** A user setting, or defaultValue when neither the user nor the all-users file has it. */
    virtual juce::String getValue (const juce::String& key, const juce::String& defaultValue);

    const juce::String scaleKey { "scale" };
    const juce::String presetExtension;
    const juce::String presetsDirectoryKey { "specialPresetsDirectory" };
    juce::PropertiesFile::Options storageOptions;
    juce::ApplicationProperties applicationProperties;
    const char* const factoryPresetData;
    const int factoryPresetSize;
    const float defaultScale = 1.0f;
    const juce::String productName;

    /** The settings key of the browser zoom. */
    static constexpr const char* browserScaleKey = "BrowserScale";

    /** The browser zoom range; a stored value of browserScaleNotSet or more means "not set". */
    static constexpr float minBrowserScale = 0.41f;
    static constexpr float maxBrowserScale = 1.5f;
    static constexpr float browserScaleNotSet = 10.0f;

    /** A stored "BrowserScale" text as a zoom the browser can use: clamped into
        minBrowserScale..maxBrowserScale (text that holds no number reads as 0, so as the
        smallest zoom), or whenNotSet for "not set" (10 and above) and for infinities and NaN. */
    static float usableBrowserScale (const juce::String& stored, float whenNotSet);

    /** The stored "BrowserScale" through usableBrowserScale. */
    float getBrowserScale (float whenNotSet);

    /** What a fresh installation leaves under "specialPresetsDirectory" for the user to edit. */
    static constexpr const char* presetsDirectoryHint = "enter presets directory path here (needs write permissions)!";

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelPropertiesBase)
};

/** The settings store the processor creates; everything else sees ZelPropertiesBase. */
class ZelProperties : public ZelPropertiesBase
{
public:
    using ZelPropertiesBase::ZelPropertiesBase;
};
