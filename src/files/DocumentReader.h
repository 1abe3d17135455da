#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

/** The one way in for every XML document the plug-in and its tools read from outside: host
    state, preset files, preset metadata during scans, the settings file and the renderer's
    --preset. Files and blocks come from anywhere (traded presets, old projects, whatever lands
    in a presets folder), so each is checked before juce::XmlDocument sees it:

    - only regular files are read (a symbolic link that ends at one is fine); pipes, devices,
      sockets and folders are refused without opening them for a blocking read;
    - at most maxDocumentBytes are read;
    - at most maxMarkupCount '<' that are not the start of a closing tag "</", which bounds how
      deep the recursive parser (and the recursive destructor of what it builds) can go;
    - no document type declaration, whose entities the parser would expand, and no processing
      instruction but the XML declaration at the start (the parser can loop for ever on one);
    - valid UTF-8 only (see isValidUtf8), and every character reference ("&#...") ends in ';'
      (the parser steps over the end of a text that stops inside one).

    Nothing here throws, logs or touches the message thread: safe on any thread. */
namespace DocumentReader
{
/** A preset or host state is about 1.3 KB and the settings file a few hundred bytes; the
    largest real document is a preset with a long description. 1 MiB is far above any of them
    and still parses in milliseconds. */
inline constexpr int maxDocumentBytes = 1 << 20;

/** juce::XmlDocument parses one element per recursion level, and each level starts at a '<'
    that is not followed by '/', so a text with at most this many of them cannot nest deeper
    than this, however its quotes, comments and entities are arranged. Our documents hold a
    handful of elements (a preset: the declaration and three elements; the settings file: one
    element per key). 128 levels parse inside a 512 KB thread stack, smaller than hosts give,
    even with AddressSanitizer's larger frames (tested); 256 did not under the sanitizer. */
inline constexpr int maxMarkupCount = 128;

/** Why a document was not read, or ok. */
enum class Status
{
    ok,
    missing,            // nothing at the path, or the path is not absolute
    notRegularFile,     // a folder, pipe, device or socket (or a link to one)
    unreadable,         // no permission, or a read error
    tooLarge,           // more than maxDocumentBytes
    tooDeep,            // more than maxMarkupCount opening '<'
    unsupportedMarkup,  // a document type declaration, or a processing instruction after the start
    notXml,             // empty, not well-formed, or not valid UTF-8
    wrongRoot           // parsed, but its root is not the element asked for
};

/** A short English sentence for a status, for people who can read one (tools, logs). */
juce::String describe (Status status);

struct Result
{
    Status status = Status::missing;
    std::unique_ptr<juce::XmlElement> document;   // set only when status is ok

    bool ok() const noexcept { return status == Status::ok; }
};

/** True when size bytes are well-formed UTF-8: every lead byte is one of UTF-8's and is
    followed by all its continuation bytes. juce::String takes bytes unchecked, and its
    character steps trust a lead byte's length, so a sequence cut short at the end of a string
    walks them off its end: check text from outside before it becomes a juce::String. */
bool isValidUtf8 (const char* data, size_t size);

/** True when the path names a regular file, following symbolic links. Never opens it. */
bool isRegularFile (const juce::File& file);

/** One entry of a folder; symbolic links are followed for its kind. */
struct FolderEntry
{
    juce::File file;
    bool isFolder = false;
    bool isRegularFile = false;
};

/** The entries of a folder, in no particular order, read with the system's own calls. Names
    that are not UTF-8 are passed over: JUCE's directory iterator reads past the end of such a
    name (its wildcard match trusts the lead bytes), and no juce::File could name the entry
    again. Hidden entries ('.' first) only with includeHidden. Files and folders under
    construction (FileWriter's temporary names) only with includeTemporaries, for whoever
    clears away what a dead process left. */
std::vector<FolderEntry> readFolder (const juce::File& folder, bool includeHidden, bool includeTemporaries = false);

/** True when the folder holds a subfolder of any name, hidden ones and ones not named in
    UTF-8 included; a folder under construction (a FileWriter temporary name) does not count. */
bool hasSubfolder (const juce::File& folder);

/** The regular files in folder whose names `wanted` accepts, and with recursive those below
    its subfolders too; a folder reached again through a symbolic link is not entered twice.
    Hidden files and folders only with includeHidden. In no particular order. */
juce::Array<juce::File> findRegularFiles (const juce::File& folder, bool recursive, bool includeHidden,
                                          const std::function<bool (const juce::String& name)>& wanted);

/** Checks a text against the size and markup limits, for byte sequences that are not UTF-8
    and for a document type declaration. */
Status checkText (const juce::String& text);

/** Checks, then parses. With a non-empty requiredRoot, a root with another tag (letter case
    ignored) gives wrongRoot. */
Result parseText (const juce::String& text, const juce::String& requiredRoot = {});

/** Reads a regular file of at most maxBytes. The file is opened without blocking and checked
    again once open, so a pipe or device put there in between is refused too. */
Status readFile (const juce::File& file, juce::MemoryBlock& data, int maxBytes = maxDocumentBytes);

/** readFile, as text (UTF-8, or UTF-16 with a byte order mark). */
Status readTextFile (const juce::File& file, juce::String& text, int maxBytes = maxDocumentBytes);

/** readTextFile, then parseText. */
Result parseFile (const juce::File& file, const juce::String& requiredRoot = {});

/** text.getDoubleValue(), safe for any text: JUCE accumulates an exponent's digits in an int,
    which overflows (undefined behaviour) on a text such as "1e30999999999". Exponents beyond
    any double's range are shortened first, which changes no result (still infinity or 0). */
double readNumber (const juce::String& text);

/** The attribute read with readNumber, or fallback when the element has no such attribute
    (juce::XmlElement::getDoubleAttribute's rule). */
double readNumberAttribute (const juce::XmlElement& element, const juce::String& name, double fallback);

/** Host state as juce::AudioProcessor::copyXmlToBinary wraps it: a magic number, the text's
    length and the text, which must be a document with the required root. */
Result parseBinary (const void* data, size_t sizeInBytes, const juce::String& requiredRoot);
} // namespace DocumentReader
