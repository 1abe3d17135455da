// halvane-in-home FOLDER PROGRAM [ARGUMENTS...]: runs a Windows program with FOLDER as its user's
// home: USERPROFILE, HOME, APPDATA (FOLDER\AppData\Roaming) and LOCALAPPDATA (FOLDER\AppData\Local)
// point there, the folders created. Exits with the program's exit code.
//
// Wine gives a program started from Linux the application-data folders of the Wine prefix's
// user, whatever the Linux environment says; a Windows program's children inherit its own
// environment. The tests start programs that load Halvane (the renderer, a CLAP host) through
// this, so the plug-in's settings and presets land in FOLDER, never in that user's profile.

#ifndef NOMINMAX
 #define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>

#include <cwchar>
#include <string>

namespace
{
/** One argument as CommandLineToArgvW and the C runtime read it back. */
std::wstring quoted (const std::wstring& argument)
{
    if (! argument.empty() && argument.find_first_of (L" \t\n\v\"") == std::wstring::npos)
        return argument;

    std::wstring result = L"\"";
    std::size_t backslashes = 0;

    for (const auto c : argument)
    {
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }

        // Backslashes double only before a quote; the quote itself is escaped.
        result.append (c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        result += c;
    }

    result.append (backslashes * 2, L'\\');
    return result + L"\"";
}

bool point (const wchar_t* name, const std::wstring& folder)
{
    CreateDirectoryW (folder.c_str(), nullptr);
    return SetEnvironmentVariableW (name, folder.c_str()) != 0;
}
} // namespace

int main()
{
    int count = 0;
    auto** arguments = CommandLineToArgvW (GetCommandLineW(), &count);

    if (arguments == nullptr || count < 3)
    {
        std::fwprintf (stderr, L"usage: halvane-in-home FOLDER PROGRAM [ARGUMENTS...]\n");
        return 2;
    }

    std::wstring home = arguments[1];
    while (! home.empty() && (home.back() == L'\\' || home.back() == L'/'))
        home.pop_back();

    const auto appData = home + L"\\AppData";
    CreateDirectoryW (home.c_str(), nullptr);
    CreateDirectoryW (appData.c_str(), nullptr);

    if (! (point (L"USERPROFILE", home) && point (L"HOME", home)
           && point (L"APPDATA", appData + L"\\Roaming") && point (L"LOCALAPPDATA", appData + L"\\Local")))
    {
        std::fwprintf (stderr, L"halvane-in-home: cannot set the environment\n");
        return 2;
    }

    std::wstring commandLine;
    for (int i = 2; i < count; ++i)
        commandLine += (i > 2 ? L" " : L"") + quoted (arguments[i]);

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    PROCESS_INFORMATION process {};

    if (! CreateProcessW (arguments[2], commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    {
        std::fwprintf (stderr, L"halvane-in-home: cannot start %ls (error %lu)\n", arguments[2], GetLastError());
        return 2;
    }

    WaitForSingleObject (process.hProcess, INFINITE);
    DWORD exitCode = 1;
    GetExitCodeProcess (process.hProcess, &exitCode);
    CloseHandle (process.hThread);
    CloseHandle (process.hProcess);
    LocalFree (arguments);
    return (int) exitCode;
}
