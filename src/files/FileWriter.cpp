#include "files/FileWriter.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#if JUCE_WINDOWS
 #include <windows.h>
#else
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

namespace FileWriter
{
namespace
{
const juce::String temporarySuffix { ".partial" };

/** Eight hex digits that differ between calls, threads and processes. */
juce::String uniqueTag()
{
    static std::atomic<juce::uint32> counter { 0 };

    // Clock, thread and a counter; a clash with another process's name only costs a retry,
    // since temporaries are created exclusively.
    const auto seed = juce::Time::getHighResolutionTicks()
                    ^ (juce::int64) (juce::pointer_sized_int) juce::Thread::getCurrentThreadId()
                    ^ (juce::int64) counter.fetch_add (1, std::memory_order_relaxed) * 0x9e3779b9LL;
    juce::Random random (seed);
    return juce::String::toHexString ((juce::uint32) random.nextInt()).paddedLeft ('0', 8);
}

/** Writes the bytes into a new file at path; false (and nothing left) on any failure. The data
    is on disk before this returns, so a rename that follows cannot publish an empty file after
    a crash. */
bool writeNewFile (const juce::File& file, const void* data, size_t size)
{
   #if JUCE_WINDOWS
    juce::FileOutputStream out (file);
    const bool ok = out.openedOk() && out.write (data, size);
    out.flush();
    if (ok && out.getStatus().wasOk())
        return true;
    file.deleteFile();
    return false;
   #else
    const auto path = file.getFullPathName().toRawUTF8();
    const int fd = ::open (path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);

    if (fd < 0)
        return false;

    const auto* bytes = static_cast<const char*> (data);
    bool ok = true;

    for (size_t written = 0; ok && written < size;)
    {
        const auto n = ::write (fd, bytes + written, size - written);

        if (n > 0)
            written += (size_t) n;
        else if (n < 0 && errno == EINTR)
            continue;
        else
            ok = false;
    }

    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;

    if (! ok)
        ::unlink (path);

    return ok;
   #endif
}

#if JUCE_WINDOWS
/** The rename that fails, touching nothing, whenever anything stands at the target.
    (juce::File::moveFileTo removes the target first.) */
bool renameWithoutReplacing (const juce::File& source, const juce::File& target)
{
    return MoveFileExW (source.getFullPathName().toWideCharPointer(),
                        target.getFullPathName().toWideCharPointer(), 0) != 0;
}

enum class Listing
{
    empty,          // a folder with nothing in it, hidden entries included
    notEmpty,       // a folder that holds something, or a file
    unreadable      // nothing there, or a folder that cannot be listed just now
};

/** Lists the folder as any other process lists it: unlike an attempt to remove it, this never
    keeps anyone else from listing it at the same moment. */
Listing listFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    const auto attributes = GetFileAttributesW (path.toWideCharPointer());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return Listing::unreadable;

    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return Listing::notEmpty;

    WIN32_FIND_DATAW entry;
    const auto handle = FindFirstFileW ((path + "\\*").toWideCharPointer(), &entry);

    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND ? Listing::empty : Listing::unreadable;

    auto listing = Listing::empty;

    do
    {
        const juce::String name (entry.cFileName);

        if (name != "." && name != "..")
            listing = Listing::notEmpty;
    }
    while (listing == Listing::empty && FindNextFileW (handle, &entry));

    FindClose (handle);
    return listing;
}
#endif

bool renameOnto (const juce::File& source, const juce::File& target, Mode mode)
{
   #if JUCE_WINDOWS
    if (mode == Mode::keepExisting)
        return renameWithoutReplacing (source, target);

    return source.replaceFileIn (target);
   #else
    const auto from = source.getFullPathName().toRawUTF8();
    const auto to = target.getFullPathName().toRawUTF8();

    if (mode == Mode::replace)
        return ::rename (from, to) == 0;

    // Atomic "only if nothing is there": a second instance installing or saving at the same
    // moment loses cleanly instead of replacing what the first one wrote.
    if (::renameat2 (AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return true;

    if (errno != EINVAL && errno != ENOSYS)
        return false;

    // A file system without that flag: a hard link fails just as atomically on an existing
    // target (files only).
    struct stat info {};
    if (::lstat (from, &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    if (::link (from, to) != 0)
        return false;

    ::unlink (from);
    return true;
   #endif
}
} // namespace

bool isTemporaryName (const juce::String& fileName)
{
    return fileName.startsWithChar ('.') && fileName.endsWith (temporarySuffix);
}

juce::File temporarySibling (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + "." + uniqueTag() + temporarySuffix);
}

bool writeFile (const juce::File& target, const void* data, size_t size, Mode mode)
{
    if (target.getFullPathName().isEmpty() || target.isDirectory())
        return false;

    if (mode == Mode::keepExisting && target.exists())
        return false;

    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto temporary = temporarySibling (target);

        if (! writeNewFile (temporary, data, size))
        {
            // Only a name taken by someone else in the meantime is worth another try.
            if (temporary.exists())
                continue;

            return false;
        }

        if (renameOnto (temporary, target, mode))
            return true;

        temporary.deleteFile();
        return false;
    }

    return false;
}

bool writeText (const juce::File& target, const juce::String& text, Mode mode)
{
    const auto* utf8 = text.toRawUTF8();
    return writeFile (target, utf8, std::strlen (utf8), mode);
}

bool writeDocument (const juce::File& target, const juce::XmlElement& document, Mode mode)
{
    return writeText (target, document.toString(), mode);
}

bool createFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;

    const auto parent = folder.getParentDirectory();

    if (parent == folder || ! createFolder (parent))
        return false;

    // Made by someone else between the look and the making: there all the same.
    return folder.createDirectory().wasOk() || folder.isDirectory();
}

bool moveIntoPlace (const juce::File& source, const juce::File& target)
{
    return source.exists() && renameOnto (source, target, Mode::keepExisting);
}

bool replaceEmptyFolder (const juce::File& source, const juce::File& target)
{
    if (! source.isDirectory())
        return false;

   #if JUCE_WINDOWS
    // Windows renames no folder over another: the empty target is removed, then the source is
    // renamed into its place. In between a listing finds no folder, never a part of the source.
    //
    // A removal opens the folder for deletion, and while that is open other processes fail to
    // list it (Wine's listings, and any that do not share deletion), which reads as an empty
    // folder. So the target is removed only after a listing has shown it empty; once anything
    // stands there (another instance's library, above all) it is left alone at once, and those
    // listing it meanwhile still see all of it. (Only a library renamed in between that listing
    // and the removal, microseconds apart, can meet one removal, which fails on it.)
    //
    // The other way round, a folder that another process is listing cannot be removed, and an
    // instance resolving its presets folder may make the empty folder again between removal and
    // rename. Both pass within milliseconds: this keeps trying for up to a second.
    const auto giveUpAt = juce::Time::getMillisecondCounterHiRes() + 1000.0;

    for (;;)
    {
        if (renameWithoutReplacing (source, target))
            return true;

        const auto listing = listFolder (target);

        if (listing == Listing::notEmpty)
            return false;

        const bool removed = listing == Listing::empty
                          && RemoveDirectoryW (target.getFullPathName().toWideCharPointer()) != 0;

        if (juce::Time::getMillisecondCounterHiRes() > giveUpAt)
            return false;

        if (! removed)
            juce::Thread::sleep (1);
    }
   #else
    // rename() replaces an empty folder and refuses one that holds anything.
    return ::rename (source.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;
   #endif
}
} // namespace FileWriter
