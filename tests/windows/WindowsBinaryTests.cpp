// The Windows binaries as a Windows machine sees them: what each imports (only Windows' own DLLs:
// the C++ runtime, GCC's support library and winpthread are linked in) and what Halvane.clap
// exports (clap_entry alone). Read from the files' PE headers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace
{
/** The import and export names of a PE32+ file, read from its bytes. */
struct PeNames
{
    bool valid = false;
    std::set<std::string> importedDlls;   // lower case
    std::vector<std::string> exports;
};

// Reads a T in the byte order of the machine running the test, which fits PE files on
// little-endian hosts. The copy allows any alignment. A read past the end gives zero, so a
// truncated file fails a signature test or ends a table instead of reaching outside the buffer.
template <typename T>
T read (const std::vector<unsigned char>& bytes, std::size_t offset)
{
    T value {};
    if (offset + sizeof (T) <= bytes.size())
        std::memcpy (&value, bytes.data() + offset, sizeof (T));
    return value;
}

// Follows the headers to the section table, then to the export and import directories. Any early
// return leaves valid false with both name lists empty, so callers test valid before they trust an
// empty list.
PeNames readPe (const std::string& path)
{
    std::ifstream stream (path, std::ios::binary);
    const std::vector<unsigned char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
    PeNames names;

    if (bytes.size() < 0x40 || bytes[0] != 'M' || bytes[1] != 'Z')
        return names;

    // The DOS header keeps the offset of the PE signature at 0x3c, which is why the file must hold
    // at least 0x40 bytes.
    const auto pe = read<uint32_t> (bytes, 0x3c);
    if (read<uint32_t> (bytes, pe) != 0x00004550)   // "PE\0\0"
        return names;

    const auto sectionCount = read<uint16_t> (bytes, pe + 6);
    const auto optionalSize = read<uint16_t> (bytes, pe + 20);
    // The optional header follows the 4-byte signature and the 20-byte COFF header.
    const auto optional = pe + 24;
    // A 32-bit file has another magic number here and its data directories at another offset, so
    // it is rejected rather than misread.
    if (read<uint16_t> (bytes, optional) != 0x20b)   // PE32+
        return names;

    // The section table starts where the optional header ends, and that header's size varies, so
    // it is taken from the file.
    const auto sections = optional + optionalSize;

    // A relative virtual address to its offset in the file, through the section table.
    const auto offsetOf = [&] (uint32_t rva) -> std::size_t
    {
        for (uint16_t i = 0; i < sectionCount; ++i)
        {
            const auto s = sections + i * 40u;
            const auto address = read<uint32_t> (bytes, s + 12);
            // The larger of the size in memory and the size in the file is used, since either may
            // exceed the other. For a section at address 0x1000 stored at 0x400, address 0x1234
            // gives 0x234 + 0x400 = 0x634.
            const auto size = std::max (read<uint32_t> (bytes, s + 8), read<uint32_t> (bytes, s + 16));
            if (rva >= address && rva < address + size)
                return rva - address + read<uint32_t> (bytes, s + 20);
        }
        // An address outside every section maps to the end of the file, where text gives an empty
        // string and read gives zero.
        return bytes.size();
    };

    const auto text = [&] (uint32_t rva)
    {
        std::string s;
        for (auto o = offsetOf (rva); o < bytes.size() && bytes[o] != 0; ++o)
            s += (char) bytes[o];
        return s;
    };

    // Each directory entry is an address and a size, 4 bytes each. Exports are entry 0 and imports
    // entry 1, hence the step of 8 below.
    const auto directories = optional + 112;   // data directories of PE32+
    const auto exportRva = read<uint32_t> (bytes, directories);
    const auto importRva = read<uint32_t> (bytes, directories + 8);

    if (exportRva != 0)
    {
        const auto e = offsetOf (exportRva);
        // This is the number of named exports, so a function exported by ordinal alone is not
        // listed.
        const auto count = read<uint32_t> (bytes, e + 24);
        const auto namesRva = read<uint32_t> (bytes, e + 32);
        // Two lookups are needed: the name table holds addresses, and each of those leads to the
        // string itself.
        for (uint32_t i = 0; i < count; ++i)
            names.exports.push_back (text (read<uint32_t> (bytes, offsetOf (namesRva) + i * 4u)));
    }

    if (importRva != 0)
    {
        // Import descriptors are 20 bytes each and end with a zeroed one, recognised by its
        // missing name. The bound stops the walk when that terminator is absent.
        for (auto d = offsetOf (importRva); d + 20 <= bytes.size(); d += 20)
        {
            const auto nameRva = read<uint32_t> (bytes, d + 12);
            if (nameRva == 0)
                break;
            auto dll = text (nameRva);
            // Linkers spell DLL names in mixed case, while isWindowsDll compares with lower-case
            // names.
            std::transform (dll.begin(), dll.end(), dll.begin(), [] (unsigned char c) { return (char) std::tolower (c); });
            names.importedDlls.insert (dll);
        }
    }

    names.valid = true;
    return names;
}

/** The DLLs every Windows installation has. */
bool isWindowsDll (const std::string& dll)
{
    static const std::set<std::string> system {
        "advapi32.dll", "comctl32.dll", "comdlg32.dll", "crypt32.dll", "d2d1.dll", "d3d11.dll", "dwrite.dll",
        "dxgi.dll", "dwmapi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll", "msvcrt.dll", "ole32.dll",
        "oleaut32.dll", "opengl32.dll", "rpcrt4.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll",
        "user32.dll", "uuid.dll", "version.dll", "winhttp.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll",
        "avrt.dll", "mfplat.dll", "mf.dll", "mfreadwrite.dll", "mfuuid.dll", "ksuser.dll", "uxtheme.dll",
        "bcrypt.dll", "iphlpapi.dll", "netapi32.dll", "psapi.dll", "dbghelp.dll", "vfw32.dll", "msvfw32.dll",
        "avifil32.dll", "avicap32.dll"
    };
    // rfind from position 0 can match at the start alone, so this is a prefix test for the API set
    // names.
    return system.count (dll) > 0 || dll.rfind ("api-ms-win-", 0) == 0;
}

struct Binary
{
    const char* name;
    const char* path;
};

const Binary binaries[] {
    { "Halvane.clap", HALVANE_CLAP_MODULE },
    { "Halvane.vst3", HALVANE_VST3_MODULE },
    { "Halvane.exe", HALVANE_STANDALONE },
    { "halvane-render.exe", HALVANE_RENDER },
    { "halvane-snapshot.exe", HALVANE_SNAPSHOT }
};

// The fixture adds nothing of its own; it lets each entry of binaries run as a separate test.
class WindowsBinary : public ::testing::TestWithParam<Binary> {};
} // namespace

TEST_P (WindowsBinary, ImportsOnlyWindowsOwnDlls)
{
    const auto pe = readPe (GetParam().path);
    ASSERT_TRUE (pe.valid) << GetParam().path << " is no 64-bit Windows binary";
    // Guards the loop below, which would pass on an empty import list.
    EXPECT_TRUE (pe.importedDlls.count ("kernel32.dll") > 0);

    for (const auto& dll : pe.importedDlls)
        EXPECT_TRUE (isWindowsDll (dll)) << GetParam().name << " needs " << dll << ", which Windows does not have";
}

INSTANTIATE_TEST_SUITE_P (Deliverables, WindowsBinary, ::testing::ValuesIn (binaries),
                          [] (const auto& info)
                          {
                              // GoogleTest accepts letters, digits and underscores in a test name,
                              // so halvane-render.exe becomes halvane_render_exe.
                              std::string name = info.param.name;
                              std::replace_if (name.begin(), name.end(), [] (char c) { return ! std::isalnum ((unsigned char) c); }, '_');
                              return name;
                          });

TEST (WindowsClapModule, ExportsClapEntryAlone)
{
    const auto pe = readPe (HALVANE_CLAP_MODULE);
    ASSERT_TRUE (pe.valid);
    // Comparing the whole list makes any extra named export fail too.
    EXPECT_EQ (pe.exports, std::vector<std::string> { "clap_entry" });
}

TEST (WindowsVst3Module, ExportsTheVst3EntryPoints)
{
    const auto pe = readPe (HALVANE_VST3_MODULE);
    ASSERT_TRUE (pe.valid);
    // Other exports are allowed beside this one, unlike in the CLAP test.
    EXPECT_NE (std::find (pe.exports.begin(), pe.exports.end(), "GetPluginFactory"), pe.exports.end());
}
