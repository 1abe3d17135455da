#include "presets/PresetLibrary.h"

#include "files/DocumentReader.h"
#include "files/FileWriter.h"
#include "processor/IZelProcessorInterface.h"

namespace PresetLibrary
{
namespace
{
juce::String dottedExtension (const juce::String& extension)
{
    return "." + extension;
}

/** juce::File insists on absolute paths; an empty or relative text names no file. */
std::optional<juce::File> fileFromPath (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return std::nullopt;

    return juce::File (path);
}
} // namespace

//==================================================================================================
void sortInFileOrder (juce::Array<juce::File>& files)
{
    juce::File::NaturalFileComparator order { false };
    files.sort (order);
}

juce::Array<juce::File> findPresetFiles (const juce::File& folder,
                                         const juce::String& extension,
                                         bool includeSubfolders)
{
    if (! includeSubfolders)
        return listFolder (folder, extension).presetFiles;

    // A symbolic link back up the tree is followed once, not until the path gets too long.
    const auto pattern = "*" + dottedExtension (extension);
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    auto files = DocumentReader::findRegularFiles (folder, true, false, [&] (const juce::String& name)
    {
        return name.matchesWildcard (pattern, ignoreCase);
    });

    sortInFileOrder (files);
    return files;
}

FolderContents listFolder (const juce::File& folder, const juce::String& extension)
{
    // One pass over the folder for both lists: every entry costs a stat.
    const auto pattern = "*" + dottedExtension (extension);
    const bool ignoreCase = ! juce::File::areFileNamesCaseSensitive();
    FolderContents contents;

    for (const auto& entry : DocumentReader::readFolder (folder, false))
    {
        if (entry.isFolder)
            contents.subfolders.add (entry.file);
        else if (entry.isRegularFile && entry.file.getFileName().matchesWildcard (pattern, ignoreCase))
            contents.presetFiles.add (entry.file);
    }

    sortInFileOrder (contents.presetFiles);
    sortInFileOrder (contents.subfolders);
    return contents;
}

juce::Array<juce::File> findSubfolders (const juce::File& folder)
{
    return listFolder (folder, {}).subfolders;
}

juce::Array<PresetEntry> buildEntries (const juce::Array<juce::File>& files,
                                       const juce::File& presetsFolder,
                                       const juce::StringArray& favourites)
{
    juce::Array<PresetEntry> entries;
    entries.ensureStorageAllocated (files.size());

    for (int i = 0; i < files.size(); ++i)
        entries.add (PresetEntry::build (i, files.getReference (i), presetsFolder, favourites));

    return entries;
}

//==================================================================================================
juce::StringArray readFavourites (const juce::File& presetsFolder)
{
    juce::StringArray keys;
    juce::MemoryBlock data;

    // Only a regular file of sane size: a pipe or a link to a device must not stall a scan.
    if (DocumentReader::readFile (presetsFolder.getChildFile (favouritesFileName), data, maxFavouritesBytes)
        != DocumentReader::Status::ok || data.isEmpty())
        return keys;

    // Split at every CR and every LF (the empty token between a CR and its LF is kept), line by
    // line as bytes: a line of junk (a zero byte, broken UTF-8) spoils only itself.
    const auto* bytes = static_cast<const char*> (data.getData());
    const auto* end = bytes + data.getSize();

    if (data.getSize() >= 3 && juce::CharPointer_UTF8::isByteOrderMark (bytes))
        bytes += 3;

    for (auto* start = bytes;; ++bytes)
    {
        if (bytes == end || *bytes == '\r' || *bytes == '\n')
        {
            const auto length = (size_t) (bytes - start);

            // A line that is not UTF-8 names no preset; it must not become a broken string.
            keys.add (DocumentReader::isValidUtf8 (start, length) ? juce::String::fromUTF8 (start, (int) length)
                                                                 : juce::String());
            start = bytes + 1;
        }

        if (bytes == end)
            break;
    }

    return keys;
}

bool writeFavourites (const juce::File& presetsFolder, const juce::Array<PresetEntry>& entries,
                      const juce::StringArray& keptKeys)
{
    juce::StringArray keys;

    for (const auto& entry : entries)
        if (entry.favourite)
            keys.add (entry.favouriteKey());

    keys.addArray (keptKeys);

    // Whatever stands there in place of a file is not ours to replace.
    const auto file = presetsFolder.getChildFile (favouritesFileName);

    if (file.exists() && ! file.existsAsFile())
        return false;

    return FileWriter::writeText (file, keys.joinIntoString ("\r\n"));
}

//==================================================================================================
bool stepPreset (IZelProcessorInterface& processor, const juce::String& extension, int delta)
{
    const auto presetsFolder = fileFromPath (processor.getPresetsDirectory());

    if (! presetsFolder)
        return false;

    const auto files = findPresetFiles (*presetsFolder, extension, true);
    const auto currentPath = processor.getCurrentPresetPath();

    int current = -1;

    for (int i = 0; i < files.size(); ++i)
    {
        if (files.getReference (i).getFullPathName().equalsIgnoreCase (currentPath))
        {
            current = i;
            break;
        }
    }

    // A file the processor refuses (broken, hostile) does not become the current preset; step
    // over it rather than stopping in front of it at every press.
    for (int target = current + delta; target >= 0 && target < files.size(); target += delta)
    {
        const auto path = files.getReference (target).getFullPathName();
        processor.loadPreset (path);

        if (processor.getCurrentPresetPath() == path)
            return true;
    }

    return false;
}

//==================================================================================================
juce::File proposedSaveFile (const juce::File& presetsFolder,
                             const juce::String& currentPresetPath,
                             const juce::String& currentPresetName,
                             const juce::String& extension)
{
    auto startFolder = presetsFolder;

    if (const auto current = fileFromPath (currentPresetPath); current && current->exists())
        startFolder = current->getParentDirectory();

    return juce::File (juce::File::addTrailingSeparator (startFolder.getFullPathName())
                       + currentPresetName + dottedExtension (extension));
}

juce::File withPresetExtension (const juce::File& chosen, const juce::String& extension)
{
    if (chosen.getFileExtension().equalsIgnoreCase (dottedExtension (extension)))
        return chosen;

    return juce::File (chosen.getFullPathName() + dottedExtension (extension));
}

//==================================================================================================
bool isValidPresetName (const juce::String& newName)
{
    const auto name = newName.trim();

    // Dots inside a name ("Big Hall...") are fine; a name of nothing but dots and spaces names
    // no file (or the folder itself, or its parent), and a leading dot would hide the file from
    // every listing. Control characters (tabs, line ends) are not for file names.
    for (auto p = name.getCharPointer(); ! p.isEmpty();)
        if (const auto c = p.getAndAdvance(); c < 0x20 || (c >= 0x7F && c < 0xA0))
            return false;

    return name.isNotEmpty()
        && ! name.containsAnyOf ("/\\")
        && ! name.containsOnly (". ")
        && ! name.startsWithChar ('.');
}

RenameResult renamePreset (const juce::String& oldPath,
                           const juce::String& newName,
                           const juce::File& presetsFolder,
                           juce::Array<PresetEntry>& allEntries,
                           juce::Array<PresetEntry>* displayedEntries,
                           IZelLoadPresetBrowser& processor)
{
    const auto oldFile = fileFromPath (oldPath);

    if (! oldFile || ! isValidPresetName (newName))
        return RenameResult::refused;

    const auto newFile = oldFile->getSiblingFile (newName.trim() + oldFile->getFileExtension());

    // juce::File::moveFileTo deletes whatever is at the target first: never let a rename
    // destroy another preset. Renaming a file to itself (or, on a case-insensitive file system,
    // to another spelling of itself) is allowed.
    if (newFile.exists() && newFile != *oldFile)
        return RenameResult::failed;

    if (! oldFile->moveFileTo (newFile))
        return RenameResult::failed;

    const auto newPath = newFile.getFullPathName();

    for (auto* entries : { &allEntries, displayedEntries })
        if (entries != nullptr)
            for (auto& entry : *entries)
                if (entry.path == oldPath)
                    entry.setFile (newPath, presetsFolder);

    writeFavourites (presetsFolder, allEntries);
    processor.setCurrentPresetPath (newPath);
    processor.setCurrentPresetName (newFile.getFileNameWithoutExtension());
    return RenameResult::renamed;
}

//==================================================================================================
juce::String cleanTags (const juce::String& text)
{
    const auto spaced = text.replaceCharacters (",;", "  ").trim();

    juce::StringArray words;
    words.addTokens (spaced, " ", {});
    words.trim();
    words.removeDuplicates (true);
    words.removeEmptyStrings();
    return words.joinIntoString (" ");
}

bool writeMetadata (const juce::File& presetFile, const MetadataEdit& edit)
{
    // Only into a preset document of ours.
    const auto root = DocumentReader::parseFile (presetFile, "zel").document;

    if (root == nullptr)
        return false;

    if (edit.author)
        root->setAttribute ("author", edit.author->trim());

    if (edit.soundbank)
        root->setAttribute ("soundbank", edit.soundbank->trim());

    if (edit.tags)
        root->setAttribute ("tags", cleanTags (*edit.tags));

    if (edit.description)
        root->setAttribute ("description", edit.description->trim());

    return FileWriter::writeDocument (presetFile, *root);
}

bool applyMetadataEdit (PresetEntry& displayedEntry,
                        juce::Array<PresetEntry>& allEntries,
                        const MetadataEdit& edit)
{
    const auto file = fileFromPath (displayedEntry.path);
    const bool written = file && writeMetadata (*file, edit);

    displayedEntry.readMetadata();

    for (auto& entry : allEntries)
    {
        if (entry.path == displayedEntry.path)
        {
            entry.readMetadata();
            break;
        }
    }

    return written;
}
} // namespace PresetLibrary
