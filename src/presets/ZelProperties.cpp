#include "presets/ZelProperties.h"

#include "files/DocumentReader.h"
#include "files/FileWriter.h"

#include <algorithm>

#include <cmath>

namespace
{
juce::String withSeparator (const juce::String& path)
{
    return juce::File::addTrailingSeparator (path);
}

/** The folder that holds the settings file's folder "Quillfen". On Linux this follows the XDG
    base directory convention, so the file lands where desktop users expect it. */
juce::String settingsFolderName()
{
   #if JUCE_LINUX || JUCE_BSD
    const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

    // An absolute folder name overrides the home-relative default of PropertiesFile.
    if (configHome.startsWithChar ('/'))
        return withSeparator (configHome) + "Quillfen";

    return ".config/Quillfen";
   #elif JUCE_WINDOWS
    // Windows gives every process APPDATA, naming the roaming application-data folder that JUCE
    // asks the shell for. Where it names another folder (a program started with a home of its
    // own, as the snapshot tool and the tests do), the settings follow it, and the all-users
    // file is then looked for there too, as on Linux with XDG_CONFIG_HOME. Otherwise the
    // relative name keeps both files where JUCE puts them.
    const auto appData = juce::SystemStats::getEnvironmentVariable ("APPDATA", {});

    if (juce::File::isAbsolutePath (appData)
        && juce::File (appData) != juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
        return withSeparator (juce::File (appData).getFullPathName()) + "Quillfen";

    return "Quillfen";
   #else
    return "Quillfen";
   #endif
}

/** juce::PropertiesFile reads its file whole and unchecked (as XML, or as its binary format,
    gzipped or not) the first time the settings are used. A settings file that is not a small,
    well-formed settings document (a pipe, a link to a device, a huge or deeply nested file,
    binary junk, a file cut short) is moved aside as "<name>.unreadable" before that happens:
    the plug-in opens on default settings and the file stays there for whoever wants it back. */
void setAsideIfUnreadable (const juce::File& settingsFile)
{
    if (! settingsFile.exists())
        return;

    if (DocumentReader::parseFile (settingsFile, "PROPERTIES").ok())
        return;

    const auto aside = settingsFile.getSiblingFile (settingsFile.getFileName() + ".unreadable").getNonexistentSibling();
    settingsFile.moveFileTo (aside);
}

/** The factory library is built in a temporary folder named after this, beside or inside the
    presets folder (see installFactoryPresets). */
constexpr const char* factoryStagingName = "factory-presets";

/** Writing the library takes milliseconds; a staging folder untouched for ten minutes belongs
    to a process that died while installing. */
void removeAbandonedStaging (const juce::File& dir)
{
    const auto abandonedBefore = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (10);
    const auto prefix = "." + juce::String (factoryStagingName) + ".";

    for (const auto& entry : DocumentReader::readFolder (dir, true, true))
        if (entry.isFolder && FileWriter::isTemporaryName (entry.file.getFileName())
            && entry.file.getFileName().startsWith (prefix) && entry.file.getLastModificationTime() < abandonedBefore)
            entry.file.deleteRecursively();
}
} // namespace

float ZelPropertiesBase::usableBrowserScale (const juce::String& stored, float whenNotSet)
{
    const auto text = stored.trim();
    const auto value = DocumentReader::readNumber (text);   // text that is no number reads as 0

    if (! std::isfinite (value) || value >= browserScaleNotSet)
        return whenNotSet;

    return (float) juce::jlimit ((double) minBrowserScale, (double) maxBrowserScale, value);
}

float ZelPropertiesBase::getBrowserScale (float whenNotSet)
{
    return usableBrowserScale (getValue (browserScaleKey, "99"), whenNotSet);
}

ZelPropertiesBase::ZelPropertiesBase (const juce::String& product,
                                      const juce::String& extension,
                                      const char* presetData,
                                      int presetSize,
                                      bool leavePresetsHint)
    : presetExtension (extension),
      factoryPresetData (presetData),
      factoryPresetSize (presetSize),
      productName (product)
{
    storageOptions.applicationName = productName;
    storageOptions.filenameSuffix = "xml";
    storageOptions.folderName = settingsFolderName();
    storageOptions.osxLibrarySubFolder = "Application Support";
    storageOptions.commonToAllUsers = false;
    storageOptions.ignoreCaseOfKeyNames = true;
    storageOptions.doNotSave = false;
    storageOptions.millisecondsBeforeSaving = 3000;
    storageOptions.storageFormat = juce::PropertiesFile::storeAsXML;
    storageOptions.processLock = nullptr;

    for (const bool allUsers : { false, true })
    {
        auto options = storageOptions;
        options.commonToAllUsers = allUsers;
        setAsideIfUnreadable (options.getDefaultFile());
    }

    applicationProperties.setStorageParameters (storageOptions);

    if (! leavePresetsHint)
        return;

    // Leave a hint where a user looks for the setting, unless it already holds an absolute path.
    const auto special = getValue (presetsDirectoryKey, "enter presets directory path here!");

    if (! juce::File::isAbsolutePath (special))
        setValue (presetsDirectoryKey, presetsDirectoryHint);
}

ZelPropertiesBase::~ZelPropertiesBase() = default;

juce::String ZelPropertiesBase::getPresetsDirectory()
{
    const auto folder = findPresetsDirectory();
    FileWriter::createFolder (juce::File (folder));
    return folder;
}

juce::String ZelPropertiesBase::findPresetsDirectory()
{
    const auto besideModule = withSeparator (juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                                                 .getParentDirectory().getFullPathName())
                            + withSeparator (productName) + withSeparator ("presets");

    if (juce::File (besideModule).exists())
        return besideModule;

    const auto special = getValue (presetsDirectoryKey, {});

    if (juce::File::isAbsolutePath (special))
    {
        const juce::File chosen (special);

        if (chosen.getFullPathName().isNotEmpty() && chosen.isDirectory())
            return withSeparator (chosen.getFullPathName());
    }

    auto* userSettings = applicationProperties.getUserSettings();
    return withSeparator (userSettings->getFile().getParentDirectory().getFullPathName())
         + withSeparator (productName) + withSeparator ("presets");
}

void ZelPropertiesBase::installFactoryPresets()
{
    if (factoryPresetData == nullptr)
        return;

    const juce::File dir (getPresetsDirectory());

    // Any subfolder, hidden ones included, means the library has been set up before. Folders
    // under construction (ours or another process's) do not count.
    if (dir.isDirectory() && DocumentReader::hasSubfolder (dir))
        return;

    const auto bundle = juce::XmlDocument::parse (juce::String::fromUTF8 (factoryPresetData, factoryPresetSize));

    if (bundle == nullptr || ! bundle->hasTagName ("programs"))
        return;

    removeAbandonedStaging (dir);
    removeAbandonedStaging (dir.getParentDirectory());

    // The library is built aside, then put in place. Where the presets folder is still empty
    // (a new user), the staging folder is built beside it and replaces it in one rename. Else
    // it is built inside, and its top-level files are moved in first and its folders last, each
    // in one rename that never replaces anything. Another process (a second instance, a host's
    // preset indexer) therefore sees no library or a whole one, and a process that dies part
    // way leaves only its staging folder, which nobody lists; the next start installs again.
    // A folder that is not there just now (another instance has removed the empty one to put
    // its library there) counts as empty: staging inside would make it again, with something
    // in it, and push that instance onto the moves.
    const bool empty = ! dir.exists() || (dir.isDirectory() && DocumentReader::readFolder (dir, true, true).empty());
    auto staging = FileWriter::temporarySibling ((empty ? dir.getParentDirectory() : dir).getChildFile (factoryStagingName));

    if (! FileWriter::createFolder (staging))
    {
        staging = FileWriter::temporarySibling (dir.getChildFile (factoryStagingName));

        if (! FileWriter::createFolder (staging))
            return;
    }

    for (auto* preset : bundle->getChildIterator())
    {
        if (preset->isTextElement())
            continue;

        const auto relativePath = preset->getStringAttribute ("path", "Not Saved");

        // A bundle entry never writes outside the presets folder.
        if (! dir.getChildFile (relativePath).isAChildOf (dir))
            continue;

        const auto target = staging.getChildFile (relativePath);

        if (target.isAChildOf (staging) && target.getParentDirectory().createDirectory())
            FileWriter::writeDocument (target, *preset, FileWriter::Mode::keepExisting);
    }

    if (! staging.isAChildOf (dir))
    {
        if (FileWriter::replaceEmptyFolder (staging, dir))
            return;

        // Another process was first, or something arrived in the folder meanwhile.
        if (DocumentReader::hasSubfolder (dir))
        {
            staging.deleteRecursively();
            return;
        }
    }

    auto top = DocumentReader::readFolder (staging, true);
    std::stable_partition (top.begin(), top.end(), [] (const auto& entry) { return ! entry.isFolder; });

    // An existing file is never overwritten, and a folder another process moved in first wins.
    for (const auto& entry : top)
        FileWriter::moveIntoPlace (entry.file, dir.getChildFile (entry.file.getFileName()));

    staging.deleteRecursively();
}

void ZelPropertiesBase::setValue (const juce::String& key, const juce::String& value)
{
    auto* userSettings = applicationProperties.getUserSettings();
    userSettings->setValue (key, value);
    userSettings->saveIfNeeded();
}

juce::String ZelPropertiesBase::getValue (const juce::String& key, const juce::String& defaultValue)
{
    return applicationProperties.getUserSettings()->getValue (key, defaultValue);
}
