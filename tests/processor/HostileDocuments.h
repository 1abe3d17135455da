#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <string>
#include <thread>
#ifdef _WIN32
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#else
 #include <sys/stat.h>
 #include <fcntl.h>
 #include <unistd.h>
#endif

/** Documents and files nobody here wrote, generated on the spot: every reader of outside
    documents (host state, presets, metadata, settings, favourites, the renderer) is fed the same
    table. Each case names what a reader must refuse. */
namespace hostile
{
/** A small valid state document, the base of several cases. */
inline juce::String goodDocument()
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<zel curprogram=\"0\" version=\"3.0\">\r\n"
           "  <programs>\r\n    <program stereo=\"0.125\" bits=\"0.25\" programname=\"Good\"/>\r\n"
           "  </programs>\r\n</zel>\r\n";
}

inline juce::String repeated (const char* piece, int times)
{
    // juce::String measures itself at every append; build the text outside it.
    std::string text;
    text.reserve ((size_t) times * strlen (piece));

    for (int i = 0; i < times; ++i)
        text += piece;

    return juce::String (text);
}

/** Our root, then nesting that would blow the recursive parser's stack (about 700 KB). */
inline juce::String deepNesting()
{
    return "<zel version=\"3.0\"><programs><program stereo=\"0.5\"/>" + repeated ("<a>", 100000)
         + repeated ("</a>", 100000) + "</programs></zel>";
}

/** A 2 MB attribute value on an otherwise good document. */
inline juce::String hugeAttribute()
{
    return goodDocument().replace ("version=\"3.0\"", "version=\"3.0\" description=\"" + repeated ("x", 2 << 20) + "\"");
}

/** Not ours: a thousand levels of <a>. */
inline juce::String wrongRootDeep() { return repeated ("<a>", 1000) + repeated ("</a>", 1000); }

/** Not ours, and small. */
inline juce::String wrongRoot() { return goodDocument().replace ("zel", "preset"); }

inline juce::String truncated() { return goodDocument().substring (0, goodDocument().length() / 2); }

inline juce::MemoryBlock binaryJunk()
{
    juce::MemoryBlock junk (4096);
    juce::Random random (17);

    for (size_t i = 0; i < junk.getSize(); ++i)
        junk[i] = (char) random.nextInt (256);

    return junk;
}

/** An entity that expands into markup, through a document type declaration. */
inline juce::String doctype()
{
    return "<!DOCTYPE zel [<!ENTITY e \"<programs><program stereo='0.5'/></programs>\">]>"
           "<zel version=\"3.0\">&e;</zel>";
}

/** A processing instruction followed by text inside an element: JUCE 7.0.5's parser loops on
    it for ever (found by fuzzing). */
inline juce::String processingInstruction()
{
    return "<zel version=\"3.0\"><programs><program stereo=\"0.5\"/><?pi x?>text</programs></zel>";
}

/** A good document with a byte that is not UTF-8 in its root's name (JUCE's character steps
    trust such bytes and can walk past the end of a text: found by fuzzing). */
inline juce::MemoryBlock brokenUtf8()
{
    const auto text = goodDocument().replace ("<zel ", "<zel\x01 ");
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    bytes[(size_t) text.indexOf ("\x01")] = (char) 0xe0;
    return bytes;
}

/** Content cases, as bytes. */
struct ContentCase
{
    const char* what;
    juce::MemoryBlock bytes;
};

inline std::vector<ContentCase> contentCases()
{
    auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    return { { "deep nesting", bytesOf (deepNesting()) },
             { "huge attribute", bytesOf (hugeAttribute()) },
             { "wrong root, 1000 deep", bytesOf (wrongRootDeep()) },
             { "wrong root", bytesOf (wrongRoot()) },
             { "truncated", bytesOf (truncated()) },
             { "binary junk", binaryJunk() },
             { "document type declaration", bytesOf (doctype()) },
             { "processing instruction", bytesOf (processingInstruction()) },
             { "broken UTF-8", brokenUtf8() },
             { "empty", {} } };
}

/** Writes bytes as a file; no bytes make an empty file (JUCE's replaceWithData deletes it). */
inline bool write (const juce::File& file, const juce::MemoryBlock& bytes)
{
    if (bytes.isEmpty())
        return file.deleteFile() && file.create().wasOk();

    return file.replaceWithData (bytes.getData(), bytes.getSize());
}

/** The host state wrapping (copyXmlToBinary's) around any bytes, with their length or another. */
inline juce::MemoryBlock wrapped (const juce::MemoryBlock& text, juce::uint32 declaredLength)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) declaredLength);
    out.write (text.getData(), text.getSize());
    out.writeByte (0);
    out.flush();
    return block;
}

inline juce::MemoryBlock wrapped (const juce::MemoryBlock& text) { return wrapped (text, (juce::uint32) text.getSize() + 1); }

//==================================================================================================
/** Files that are not regular files, and one that claims to be huge, created at a path. Windows
    has no named pipes or links to devices in its file system: there the folder and the huge file. */
enum class Special { fifo, linkToDevZero, folder, sparse2GB };

inline const char* describe (Special kind)
{
    switch (kind)
    {
        case Special::fifo:          return "named pipe";
        case Special::linkToDevZero: return "link to /dev/zero";
        case Special::folder:        return "folder";
        case Special::sparse2GB:     return "2 GB sparse file";
    }
    return "?";
}

#ifdef _WIN32
inline constexpr Special specialKinds[] = { Special::folder, Special::sparse2GB };
#else
inline constexpr Special specialKinds[] = { Special::fifo, Special::linkToDevZero, Special::folder, Special::sparse2GB };
#endif

inline bool create (Special kind, const juce::File& at)
{
    at.getParentDirectory().createDirectory();

   #ifdef _WIN32
    switch (kind)
    {
        case Special::fifo:
        case Special::linkToDevZero: return false;
        case Special::folder:        return at.createDirectory().wasOk();
        case Special::sparse2GB:
        {
            const auto handle = CreateFileW (at.getFullPathName().toWideCharPointer(), GENERIC_WRITE, 0, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle == INVALID_HANDLE_VALUE)
                return false;

            DWORD returned = 0;
            DeviceIoControl (handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
            LARGE_INTEGER size {};
            size.QuadPart = (LONGLONG) 2 << 30;
            const bool ok = SetFilePointerEx (handle, size, nullptr, FILE_BEGIN) && SetEndOfFile (handle);
            CloseHandle (handle);
            return ok;
        }
    }
    return false;
   #else
    const auto path = at.getFullPathName().toRawUTF8();

    switch (kind)
    {
        case Special::fifo:          return ::mkfifo (path, 0600) == 0;
        case Special::linkToDevZero: return ::symlink ("/dev/zero", path) == 0;
        case Special::folder:        return at.createDirectory().wasOk();
        case Special::sparse2GB:
        {
            const int fd = ::open (path, O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const bool ok = fd >= 0 && ::ftruncate (fd, (off_t) 2 << 30) == 0;
            if (fd >= 0)
                ::close (fd);
            return ok;
        }
    }
    return false;
   #endif
}

/** Guards a named pipe while a reader is tested on it: if a reader still blocks on it after a
    few seconds, a writer opens and closes it so the test ends (and fails) instead of hanging.
    (Windows: no pipes among the special files, nothing to guard.) */
class PipeWatch
{
public:
   #ifdef _WIN32
    explicit PipeWatch (const juce::File&) {}
    bool hadToUnblock() const { return false; }
   #else
    explicit PipeWatch (const juce::File& pipe)
        : path (pipe.getFullPathName().toStdString()),
          watcher ([this]
          {
              for (int i = 0; i < 500 && ! done; ++i)
                  std::this_thread::sleep_for (std::chrono::milliseconds (10));

              if (done)
                  return;

              // Succeeds only while a reader is blocked in open.
              const int fd = ::open (path.c_str(), O_WRONLY | O_NONBLOCK);
              if (fd >= 0)
              {
                  unblocked = true;
                  ::close (fd);
              }
          })
    {
    }

    ~PipeWatch()
    {
        done = true;
        watcher.join();
    }

    /** True when a reader blocked on the pipe and had to be let go. */
    bool hadToUnblock() const { return unblocked; }

private:
    std::string path;
    std::atomic<bool> done { false }, unblocked { false };
    std::thread watcher;
   #endif
};
} // namespace hostile
