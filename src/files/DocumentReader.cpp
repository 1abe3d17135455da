#include "files/DocumentReader.h"

#include "files/FileWriter.h"

#include <cerrno>
#include <cstring>
#include <set>
#include <string>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace DocumentReader
{
namespace
{
/** juce::AudioProcessor::copyXmlToBinary's marker in front of the text. */
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

/** Length of the UTF-8 sequence that starts with this byte; 0 for a byte no sequence starts
    with (a continuation byte, an overlong two-byte lead, or a lead beyond U+10FFFF's). */
int utf8SequenceLength (unsigned char lead)
{
    if (lead < 0x80)                  return 1;
    if (lead >= 0xc2 && lead <= 0xdf) return 2;
    if (lead >= 0xe0 && lead <= 0xef) return 3;
    if (lead >= 0xf0 && lead <= 0xf4) return 4;
    return 0;
}

/** "&#x10FFFF;" and "&#1114111;" have at most 8 characters between "&#" and ';'. Longer ones
    are refused too; none of ours has any. */
constexpr int longestCharacterReference = 16;

/** True when terminator occurs within the next maxLength characters of text. */
bool endsSoon (const char* text, char terminator, int maxLength)
{
    for (int i = 0; i <= maxLength && text[i] != 0; ++i)
        if (text[i] == terminator)
            return true;

    return false;
}

bool startsWith (const char* text, const char* prefix)
{
    while (*prefix != 0)
        if (*text++ != *prefix++)
            return false;

    return true;
}
} // namespace

juce::String describe (Status status)
{
    switch (status)
    {
        case Status::ok:             return "read";
        case Status::missing:        return "no such file";
        case Status::notRegularFile: return "not a regular file (a folder, pipe, device or socket)";
        case Status::unreadable:     return "cannot be read";
        case Status::tooLarge:       return "larger than " + juce::String (maxDocumentBytes) + " bytes";
        case Status::tooDeep:        return "more than " + juce::String (maxMarkupCount) + " elements or nesting levels";
        case Status::unsupportedMarkup: return "holds a document type declaration or a processing instruction";
        case Status::notXml:         return "not a well-formed XML document";
        case Status::wrongRoot:      return "not a Halvane document";
    }

    return "cannot be read";
}

bool isValidUtf8 (const char* data, size_t size)
{
    const auto* p = reinterpret_cast<const unsigned char*> (data);
    const auto* end = p + size;

    while (p < end)
    {
        const int length = utf8SequenceLength (*p);

        if (length == 0 || end - p < length)
            return false;

        for (int i = 1; i < length; ++i)
            if ((p[i] & 0xc0) != 0x80)
                return false;

        p += length;
    }

    return true;
}

bool isRegularFile (const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (! juce::File::isAbsolutePath (path))
        return false;

   #if JUCE_WINDOWS
    return file.existsAsFile();
   #else
    struct stat info {};
    return ::stat (path.toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
   #endif
}

#if ! JUCE_WINDOWS
namespace
{
/** Calls visit with each entry's raw name, full path and stat (links followed) until it returns
    false; "." and "..", dangling links and entries gone since are passed over. */
template <typename Visit>
void walkFolder (const juce::File& folder, Visit&& visit)
{
    const auto folderPath = folder.getFullPathName();
    if (! juce::File::isAbsolutePath (folderPath))
        return;

    auto* directory = ::opendir (folderPath.toRawUTF8());
    if (directory == nullptr)
        return;

    const std::string prefix = juce::File::addTrailingSeparator (folderPath).toStdString();

    while (const auto* entry = ::readdir (directory))
    {
        const char* name = entry->d_name;
        if (std::strcmp (name, ".") == 0 || std::strcmp (name, "..") == 0)
            continue;

        const auto path = prefix + name;
        struct stat info {};
        if (::stat (path.c_str(), &info) == 0 && ! visit (name, path, info))
            break;
    }

    ::closedir (directory);
}
} // namespace
#endif

std::vector<FolderEntry> readFolder (const juce::File& folder, bool includeHidden, bool includeTemporaries)
{
    std::vector<FolderEntry> entries;

   #if JUCE_WINDOWS
    // Names are UTF-16 there: JUCE's iterator meets no broken text.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories
                                                            | (includeHidden ? 0 : juce::File::ignoreHiddenFiles)))
        if (includeTemporaries || ! FileWriter::isTemporaryName (entry.getFile().getFileName()))
            entries.push_back ({ entry.getFile(), entry.isDirectory(), ! entry.isDirectory() });
   #else
    walkFolder (folder, [&] (const char* name, const std::string& path, const struct stat& info)
    {
        if ((name[0] != '.' || includeHidden) && isValidUtf8 (name, std::strlen (name))
            && (includeTemporaries || ! FileWriter::isTemporaryName (juce::String::fromUTF8 (name))))
            entries.push_back ({ juce::File (juce::String::fromUTF8 (path.c_str(), (int) path.size())),
                                 S_ISDIR (info.st_mode), S_ISREG (info.st_mode) });
        return true;
    });
   #endif

    return entries;
}

bool hasSubfolder (const juce::File& folder)
{
   #if JUCE_WINDOWS
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
        if (! FileWriter::isTemporaryName (entry.getFile().getFileName()))
            return true;

    return false;
   #else
    bool found = false;
    walkFolder (folder, [&found] (const char* name, const std::string&, const struct stat& info)
    {
        // A folder under construction (see FileWriter) is nobody's library yet.
        found = S_ISDIR (info.st_mode) && ! (name[0] == '.' && FileWriter::isTemporaryName (juce::String::fromUTF8 (name)));
        return ! found;
    });
    return found;
   #endif
}

juce::Array<juce::File> findRegularFiles (const juce::File& folder, bool recursive, bool includeHidden,
                                          const std::function<bool (const juce::String& name)>& wanted)
{
    juce::Array<juce::File> files;

    // Through readFolder, so that files and folders under construction (see FileWriter) are
    // passed over on every system.
   #if JUCE_WINDOWS
    std::set<juce::String> entered;   // folders, links resolved (names ignore case there)

    std::function<void (const juce::File&)> visit = [&] (const juce::File& current)
    {
        if (! entered.insert (current.getLinkedTarget().getFullPathName().toLowerCase()).second)
            return;
   #else
    std::set<std::pair<dev_t, ino_t>> entered;   // real folders, however they were reached

    std::function<void (const juce::File&)> visit = [&] (const juce::File& current)
    {
        struct stat info {};
        if (::stat (current.getFullPathName().toRawUTF8(), &info) != 0 || ! entered.insert ({ info.st_dev, info.st_ino }).second)
            return;
   #endif

        for (const auto& entry : readFolder (current, includeHidden))
        {
            if (entry.isRegularFile && wanted (entry.file.getFileName()))
                files.add (entry.file);
            else if (entry.isFolder && recursive)
                visit (entry.file);
        }
    };

    visit (folder);
    return files;
}

Status checkText (const juce::String& text)
{
    // Bytes counted as bytes: getNumBytesAsUTF8 walks characters, and a broken sequence makes
    // it stop early.
    const auto bytes = std::strlen (text.toRawUTF8());

    if (bytes > (size_t) maxDocumentBytes)
        return Status::tooLarge;

    // Before anything walks the text by characters.
    if (! isValidUtf8 (text.toRawUTF8(), bytes))
        return Status::notXml;

    int markup = 0;
    const char* start = text.toRawUTF8();

    while (juce::CharacterFunctions::isWhitespace (*start))
        ++start;

    // Byte by byte: '<', '!' and '?' never occur inside a multi-byte UTF-8 sequence.
    for (const char* p = start; *p != 0; ++p)
    {
        // A character reference must end in ';': JUCE reads "&#x" at the very end of a text by
        // stepping over the terminator.
        if (*p == '&' && p[1] == '#' && ! endsSoon (p + 2, ';', longestCharacterReference))
            return Status::notXml;

        // A closing tag ends a level; only the others can start one.
        if (*p != '<' || p[1] == '/')
            continue;

        if (++markup > maxMarkupCount)
            return Status::tooDeep;

        if (p[1] == '!' && ! startsWith (p + 2, "--") && ! startsWith (p + 2, "[CDATA["))
            return Status::unsupportedMarkup;

        // The XML declaration opens the text; a processing instruction anywhere else followed
        // by text sends juce::XmlDocument (7.0.5) round in circles for ever.
        if (p[1] == '?' && p != start)
            return Status::unsupportedMarkup;
    }

    return Status::ok;
}

Result parseText (const juce::String& text, const juce::String& requiredRoot)
{
    Result result;
    result.status = checkText (text);

    if (result.status != Status::ok)
        return result;

    result.document = juce::XmlDocument::parse (text);

    if (result.document == nullptr)
        result.status = Status::notXml;
    else if (requiredRoot.isNotEmpty() && ! result.document->hasTagName (requiredRoot))
        result.status = Status::wrongRoot;

    if (result.status != Status::ok)
        result.document.reset();

    return result;
}

Status readTextFile (const juce::File& file, juce::String& text, int maxBytes)
{
    juce::MemoryBlock data;
    const auto status = readFile (file, data, maxBytes);
    text = status == Status::ok ? juce::String::createStringFromData (data.getData(), (int) data.getSize()) : juce::String();
    return status;
}

Status readFile (const juce::File& file, juce::MemoryBlock& data, int maxBytes)
{
    data.reset();
    const auto path = file.getFullPathName();

    if (! juce::File::isAbsolutePath (path) || ! file.exists())
        return Status::missing;

    if (! isRegularFile (file))
        return Status::notRegularFile;

   #if JUCE_WINDOWS
    if (file.getSize() > maxBytes)
        return Status::tooLarge;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return Status::unreadable;

    in.readIntoMemoryBlock (data, maxBytes + 1);
   #else
    // Non-blocking, so that a pipe swapped in after the check above cannot stall the open; the
    // descriptor is then checked again, and only a regular file is read.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);

    if (fd < 0)
        return Status::unreadable;

    struct stat info {};
    auto status = Status::ok;

    if (::fstat (fd, &info) != 0)
        status = Status::unreadable;
    else if (! S_ISREG (info.st_mode))
        status = Status::notRegularFile;
    else if (info.st_size > (off_t) maxBytes)
        status = Status::tooLarge;

    // One byte more than allowed tells a file that grew since fstat.
    if (status == Status::ok)
    {
        data.setSize ((size_t) info.st_size + 1);
        size_t filled = 0;

        while (filled < data.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + filled, data.getSize() - filled);

            if (got < 0 && errno == EINTR)
                continue;

            if (got < 0)
            {
                status = Status::unreadable;
                break;
            }

            if (got == 0)
                break;

            filled += (size_t) got;
        }

        data.setSize (filled);
    }

    ::close (fd);

    if (status != Status::ok)
        return status;
   #endif

    if (data.getSize() > (size_t) maxBytes)
    {
        data.reset();
        return Status::tooLarge;
    }

    return Status::ok;
}

Result parseFile (const juce::File& file, const juce::String& requiredRoot)
{
    juce::String text;
    const auto status = readTextFile (file, text);

    if (status != Status::ok)
        return { status, nullptr };

    return parseText (text, requiredRoot);
}

double readNumber (const juce::String& text)
{
    // The number as JUCE reads it: blanks, a sign, digits with at most one point, then an
    // exponent: 'e' or 'E', a sign, digits.
    const char* p = text.toRawUTF8();

    while (juce::CharacterFunctions::isWhitespace (*p))
        ++p;

    if (*p == '-' || *p == '+')
        ++p;

    bool point = false;

    for (; juce::CharacterFunctions::isDigit (*p) || (*p == '.' && ! point); ++p)
        point = point || *p == '.';

    if (*p != 'e' && *p != 'E')
        return text.getDoubleValue();

    const char* digits = p + 1;

    if (*digits == '-' || *digits == '+')
        ++digits;

    while (*digits == '0')
        ++digits;

    const char* end = digits;

    while (juce::CharacterFunctions::isDigit (*end))
        ++end;

    // Five digits already take any double to infinity or 0.
    constexpr int longestExponent = 5;

    if (end - digits <= longestExponent)
        return text.getDoubleValue();

    const auto start = text.toRawUTF8();
    const auto shortened = juce::String::fromUTF8 (start, (int) (digits - start)) + "99999" + juce::String::fromUTF8 (end);
    return shortened.getDoubleValue();
}

double readNumberAttribute (const juce::XmlElement& element, const juce::String& name, double fallback)
{
    if (! element.hasAttribute (name))
        return fallback;

    return readNumber (element.getStringAttribute (name));
}

Result parseBinary (const void* data, size_t sizeInBytes, const juce::String& requiredRoot)
{
    if (data == nullptr || sizeInBytes <= 8
        || juce::ByteOrder::littleEndianInt (data) != binaryXmlMagic)
        return { Status::notXml, nullptr };

    const auto declared = (size_t) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    const auto length = std::min (sizeInBytes - 8, declared);

    // The declared length is only a claim; what is there decides.
    if (length > (size_t) maxDocumentBytes)
        return { Status::tooLarge, nullptr };

    if (length == 0 || (int) declared <= 0)
        return { Status::notXml, nullptr };

    return parseText (juce::String::fromUTF8 (static_cast<const char*> (data) + 8, (int) length), requiredRoot);
}
} // namespace DocumentReader
