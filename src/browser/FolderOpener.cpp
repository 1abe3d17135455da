#include "browser/FolderOpener.h"

#if JUCE_LINUX || JUCE_BSD
 #include <sys/wait.h>
 #include <unistd.h>
 #include <vector>
#endif

namespace FolderOpener
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
/** The first executable file called name in the folders of PATH. */
juce::File findOnPath (const juce::String& name)
{
    const auto* path = std::getenv ("PATH");
    juce::StringArray folders;
    folders.addTokens (path != nullptr ? juce::String::fromUTF8 (path) : juce::String ("/usr/local/bin:/usr/bin:/bin"), ":", {});

    for (const auto& folder : folders)
    {
        if (! juce::File::isAbsolutePath (folder))
            continue;

        const auto candidate = juce::File (folder).getChildFile (name);

        if (candidate.existsAsFile() && ::access (candidate.getFullPathName().toRawUTF8(), X_OK) == 0)
            return candidate;
    }

    return {};
}
} // namespace

bool show (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    const auto opener = findOnPath (openerName);

    if (opener == juce::File())
        return false;

    // Everything the child needs is made before forking: between fork and exec only
    // async-signal-safe calls are allowed in a process with other threads.
    const std::string program = opener.getFullPathName().toStdString();
    const std::string argument = folder.getFullPathName().toStdString();
    std::vector<char*> argv { const_cast<char*> (program.c_str()), const_cast<char*> (argument.c_str()), nullptr };

    // Fork twice: the middle process exits at once and is reaped here, so the opener becomes a
    // child of init and never lingers as a zombie of the host.
    const pid_t middle = ::fork();

    if (middle < 0)
        return false;

    if (middle == 0)
    {
        ::setsid();

        if (::fork() == 0)
        {
            ::execv (argv[0], argv.data());
            ::_exit (127);
        }

        ::_exit (0);
    }

    int status = 0;
    while (::waitpid (middle, &status, 0) < 0 && errno == EINTR)
        ;

    return true;
}
#else
bool show (const juce::File& folder)
{
    return folder.isDirectory() && folder.startAsProcess();
}
#endif
} // namespace FolderOpener
