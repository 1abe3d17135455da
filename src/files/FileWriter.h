#pragma once

#include <juce_core/juce_core.h>

/** The one way the plug-in writes a file that a user, a host or another instance can see:
    presets, metadata, favourites, the factory library. A file is written whole or not at all:
    the bytes go into a temporary sibling, are flushed to disk, and the temporary is then renamed
    onto the target in one step. Another process (a host's preset indexer, a second instance, a
    plug-in scanner) sees the old file, the new file or nothing, never half of one.

    Temporary names are hidden and end in ".partial" (".Kick Boom.halvane.1a2b3c4d.partial"), so
    no listing takes one for a preset, and DocumentReader's folder listings pass over them
    altogether: a temporary left by a process that died is never listed or loaded.

    Nothing here throws, logs or touches the message thread: safe on any thread. */
namespace FileWriter
{
/** True for a name this writer gives to something under construction (see above). */
bool isTemporaryName (const juce::String& fileName);

/** A fresh temporary name beside target, for a file or a folder under construction. */
juce::File temporarySibling (const juce::File& target);

enum class Mode
{
    replace,        // whatever file stands at the target is replaced in one step
    keepExisting    // the write fails when anything stands at the target; it is never touched
};

/** Writes size bytes as the whole content of target (see above). False, leaving no temporary
    behind, when the folder does not exist, the file cannot be written, or keepExisting finds
    something at the target. */
bool writeFile (const juce::File& target, const void* data, size_t size, Mode mode = Mode::replace);

/** The text as UTF-8, without a byte order mark, line ends as they are in the text. */
bool writeText (const juce::File& target, const juce::String& text, Mode mode = Mode::replace);

/** The element as a whole document in JUCE's default text format (the XML declaration, 60-column
    wrapping, CR LF line ends): the bytes juce::XmlElement::writeTo writes. */
bool writeDocument (const juce::File& target, const juce::XmlElement& document, Mode mode = Mode::replace);

/** Makes the folder and any missing folders above it; true when the folder is there. A folder
    that another process makes at the same moment (a second instance starting on a new machine)
    counts as made, where juce::File::createDirectory fails and leaves the folders below it
    unmade. */
bool createFolder (const juce::File& folder);

/** Renames a file or folder to target in one step, only when nothing stands at target. */
bool moveIntoPlace (const juce::File& source, const juce::File& target);

/** Renames the folder source to target in one step when target is an empty folder (which it
    replaces) or nothing at all; false, with source left as it was, otherwise (or where the
    system cannot replace a folder in one step). A target that lists as holding anything is
    left alone at once, so listings of it elsewhere go on undisturbed. On Windows, where an empty
    folder that another process is listing cannot be removed, this waits up to a second for it,
    and an empty target may be gone when it gives up. */
bool replaceEmptyFolder (const juce::File& source, const juce::File& target);
} // namespace FileWriter
