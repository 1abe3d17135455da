#include "presets/PresetEntry.h"

#include "files/DocumentReader.h"

void PresetEntry::setFile (const juce::String& fullPath, const juce::File& presetsFolder)
{
    path = fullPath;

    // juce::File insists on absolute paths; anything else names no file of ours.
    if (! juce::File::isAbsolutePath (fullPath))
    {
        folder = {};
        name = fullPath.fromLastOccurrenceOf (juce::File::getSeparatorString(), false, false)
                       .upToLastOccurrenceOf (".", false, false);
        return;
    }

    const juce::File file (fullPath);
    const auto parent = file.getParentDirectory();
    const auto parentPath = parent.getFullPathName();
    const auto rootPath = juce::File::addTrailingSeparator (presetsFolder.getFullPathName());

    // Files below the presets folder (the usual case) need no file system access here, which
    // matters when thousands are scanned; anything else takes the general route.
    if (parent == presetsFolder)
        folder = ".";
    else if (parentPath.startsWith (rootPath))
        folder = parentPath.substring (rootPath.length());
    else
        folder = parent.getRelativePathFrom (presetsFolder);

    name = file.getFileNameWithoutExtension();
}

void PresetEntry::setFolderFields()
{
    juce::StringArray parts;
    parts.addTokens (folder, juce::File::getSeparatorString(), {});
    const int n = parts.size();

    bank = {};
    category = {};

    if (n == 1 || n == 2)
    {
        bank = parts[0];
        category = parts[0];
    }
    else if (n >= 3)
    {
        // Every level but the last names the bank: "User/Strings/Pads" is bank "User Strings".
        for (int i = 0; i <= n - 2; ++i)
            bank << parts[i] << ' ';

        bank = bank.trim();
        category = parts[n - 2];
    }

    if (bank == ".")
        bank = {};

    if (category == ".")
        category = {};

    // Always exactly one tag, empty for files directly in the presets folder.
    tags.clearQuick();
    tags.add (n >= 2 ? parts[n - 1] : juce::String());
}

void PresetEntry::readMetadata()
{
    if (! juce::File::isAbsolutePath (path))
        return;

    // Scans meet whatever lies in the presets folder: only a regular file of sane size and depth
    // is parsed, from text, so a document cannot pull other files in through external entities.
    const auto root = DocumentReader::parseFile (juce::File (path)).document;

    if (root == nullptr)
        return;

    if (root->hasAttribute ("author"))
        author = root->getStringAttribute ("author");

    const auto soundbank = root->getStringAttribute ("soundbank");

    if (soundbank.isNotEmpty())
    {
        bank = soundbank;
        category = soundbank;
    }

    if (root->hasAttribute ("tags"))
    {
        tags.clear();
        const auto text = root->getStringAttribute ("tags");

        if (text.isNotEmpty())
            tags.addTokens (text, " ", {});
    }

    if (root->hasAttribute ("description"))
        description = root->getStringAttribute ("description");
}

juce::String PresetEntry::favouriteKey() const
{
    return bank + " " + tags[0] + " " + name;
}

PresetEntry PresetEntry::build (int index,
                                const juce::File& file,
                                const juce::File& presetsFolder,
                                const juce::StringArray& favourites)
{
    PresetEntry entry;
    entry.index = index;
    entry.setFile (file.getFullPathName(), presetsFolder);
    entry.setFolderFields();
    entry.readMetadata();
    entry.favourite = favourites.contains (entry.favouriteKey(), true);
    return entry;
}
