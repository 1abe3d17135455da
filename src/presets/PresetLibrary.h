#pragma once

#include "presets/PresetEntry.h"

#include <optional>

class IZelLoadPresetBrowser;
class IZelProcessorInterface;

/** The preset library on disk: the tree of preset files below the presets folder. It has no
    index; every listing scans the folders again. These functions hold the rules that the preset
    bar, the preset menu, the browser panel and the preset list share. None of them touches the
    GUI; listing, entry building and the favourites reader may run on any thread. Failures are
    silent: an unreadable folder lists nothing, an unparsable file is still a preset. */
namespace PresetLibrary
{
/** Where presets keep their favourites: one key per line in the presets folder. */
inline constexpr const char* favouritesFileName = "favorite.txt";

/** A favourites file larger than this is not read (a key is about 40 bytes: room for some
    400,000 of them); it is someone else's file or garbage, and must not stall a scan. */
inline constexpr int maxFavouritesBytes = 16 << 20;

//==================================================================================================
/** The one order of the library: full paths compared naturally ("Pad 2" before "Pad 10"),
    folders not put first, letter case as the file system treats it. */
void sortInFileOrder (juce::Array<juce::File>& files);

/** The preset files ("*." + extension, letter case as the file system treats it) in folder,
    or below it with includeSubfolders, in file order. Hidden files and folders are skipped, and
    so is anything that is not a regular file (pipes, devices, sockets, links to them). */
juce::Array<juce::File> findPresetFiles (const juce::File& folder,
                                         const juce::String& extension,
                                         bool includeSubfolders);

/** The direct preset files and subfolders of one folder, each in file order. */
struct FolderContents
{
    juce::Array<juce::File> presetFiles;
    juce::Array<juce::File> subfolders;
};

/** Reads the folder once for both lists (what the preset menu needs at every level). */
FolderContents listFolder (const juce::File& folder, const juce::String& extension);

/** The direct subfolders of folder, in file order. */
juce::Array<juce::File> findSubfolders (const juce::File& folder);

/** One entry per file, index = position in files. Safe on any thread. */
juce::Array<PresetEntry> buildEntries (const juce::Array<juce::File>& files,
                                       const juce::File& presetsFolder,
                                       const juce::StringArray& favourites);

//==================================================================================================
/** The favourite keys stored in the presets folder, split at CR and at LF; the empty tokens
    between a CR and its LF are kept (they match no key). Empty when there is no file. */
juce::StringArray readFavourites (const juce::File& presetsFolder);

/** Rewrites the favourites file whole: the keys of the entries marked favourite, in list
    order, then keptKeys, joined by CR LF without a line end after the last. False when it
    cannot be written. */
bool writeFavourites (const juce::File& presetsFolder, const juce::Array<PresetEntry>& entries,
                      const juce::StringArray& keptKeys = {});

//==================================================================================================
/** Previous (delta -1) or next (delta +1) preset: steps from the processor's current preset
    through every preset file below the presets folder in file order, without wrapping around.
    A current preset outside the library steps to the first file on next and nowhere on
    previous. A file the processor refuses to load (its current path does not change to it) is
    stepped over. Returns true when a preset was loaded. */
bool stepPreset (IZelProcessorInterface& processor, const juce::String& extension, int delta);

//==================================================================================================
/** Where the save dialog starts: the current preset's name, with the extension, in the folder
    of the current preset when that file exists, otherwise in the presets folder. */
juce::File proposedSaveFile (const juce::File& presetsFolder,
                             const juce::String& currentPresetPath,
                             const juce::String& currentPresetName,
                             const juce::String& extension);

/** The file chosen in the save dialog with "." + extension appended unless it already ends
    so (letter case ignored): "Pad" and "Pad.txt" become "Pad.halvane" and "Pad.txt.halvane". */
juce::File withPresetExtension (const juce::File& chosen, const juce::String& extension);

//==================================================================================================
enum class RenameResult
{
    renamed,
    refused,   // nothing selected, or a name that is empty or would leave the preset's folder
    failed     // the file could not be moved there (target exists, no permission, file gone)
};

/** True for a name a preset can be renamed to (after trimming): not empty, no path separator
    ("/" or "\\", either platform's), no control character, not only dots and spaces, and no
    leading dot (which would hide the file). Dots inside a name, "Big Hall..." say, are fine. */
bool isValidPresetName (const juce::String& newName);

/** Renames the preset file at oldPath to the trimmed newName in the same folder, keeping its
    extension. An existing file is never replaced. Only on success: every entry of allEntries
    and of displayedEntries (may be null) whose path equals oldPath follows the file (its bank,
    tags and metadata stay), the favourites file is rewritten from allEntries, and the
    processor's current preset path and name become the new file's. Otherwise nothing changes. */
RenameResult renamePreset (const juce::String& oldPath,
                           const juce::String& newName,
                           const juce::File& presetsFolder,
                           juce::Array<PresetEntry>& allEntries,
                           juce::Array<PresetEntry>* displayedEntries,
                           IZelLoadPresetBrowser& processor);

//==================================================================================================
/** The metadata fields edited in the browser; an empty optional is a field not edited. */
struct MetadataEdit
{
    std::optional<juce::String> author;
    std::optional<juce::String> soundbank;
    std::optional<juce::String> tags;
    std::optional<juce::String> description;
};

/** Tags as stored: commas and semicolons become spaces, words are split at spaces, duplicates
    dropped ignoring letter case (the first kept), joined by single spaces.
    "Pad, pad; Warm  " becomes "Pad Warm". */
juce::String cleanTags (const juce::String& text);

/** Writes the edited fields into the root element of the preset file (author, soundbank and
    description trimmed, tags cleaned; an empty result is still written), leaving every other
    attribute as it was. False, with the file untouched, when it is missing, not a regular
    file, refused by DocumentReader or not a "zel" document, or when it cannot be written. */
bool writeMetadata (const juce::File& presetFile, const MetadataEdit& edit);

/** The browser's SAVE for one selected row: writes the edit into the row's file, then re-reads
    the metadata of that displayed entry and of the first entry of allEntries with the same
    path (letter case significant). Returns what writeMetadata returned. */
bool applyMetadataEdit (PresetEntry& displayedEntry,
                        juce::Array<PresetEntry>& allEntries,
                        const MetadataEdit& edit);
} // namespace PresetLibrary
