// halvane-render --clap: the renderer as a CLAP host of the built module.

#include "common/ChildOutput.h"
#include "common/TempHome.h"

#include <juce_core/juce_core.h>

namespace
{
struct Result { int exitCode; juce::String output; };

Result render (juce::StringArray arguments)
{
    arguments.insert (0, HALVANE_RENDER_PATH);
    juce::ChildProcess process;
    if (! process.start (arguments, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, "could not start" };
    const auto output = readOutputUntilExit (process, 60000).text;
    return { (int) process.getExitCode(), output };
}
} // namespace

TEST_F (TempHomeTest, RendererThroughTheClapModuleGivesTheBuiltInResult)
{
    // Each render runs in a process of its own, so the plug-in's modulation starts alike in both.
    const auto viaClap = temp.home().getChildFile ("clap.wav");
    const auto builtIn = temp.home().getChildFile ("built-in.wav");
    const juce::StringArray common { "--preset", "Default", "--set", "effectreverbsize=0.4", "--set", "depthamount=0.3",
                                     "--set", "depth=0.2", "--seconds", "1", "--block", "300", "--report" };

    auto clapArguments = common;
    clapArguments.addArray ({ "-o", viaClap.getFullPathName(), "--clap", HALVANE_CLAP_MODULE });
    const auto clap = render (clapArguments);
    ASSERT_EQ (clap.exitCode, 0) << clap.output;
    EXPECT_TRUE (clap.output.contains ("through Halvane.clap")) << clap.output;

    auto builtInArguments = common;
    builtInArguments.addArray ({ "-o", builtIn.getFullPathName() });
    const auto direct = render (builtInArguments);
    ASSERT_EQ (direct.exitCode, 0) << direct.output;

    juce::MemoryBlock a, b;
    ASSERT_TRUE (viaClap.loadFileAsData (a));
    ASSERT_TRUE (builtIn.loadFileAsData (b));
    EXPECT_GT (a.getSize(), 100000u);
    EXPECT_TRUE (a == b) << "the CLAP render differs from the built-in one";

    // A module that is not there, and a parameter the plug-in does not have.
    const auto missing = render ({ "-o", viaClap.getFullPathName(), "--clap", temp.home().getChildFile ("none.clap").getFullPathName() });
    EXPECT_EQ (missing.exitCode, 1);
    EXPECT_TRUE (missing.output.contains ("no CLAP module")) << missing.output;
    const auto unknown = render ({ "-o", viaClap.getFullPathName(), "--clap", HALVANE_CLAP_MODULE, "--set", "loudness=1" });
    EXPECT_EQ (unknown.exitCode, 2);
}
