#include "common/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runSnapshot (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    juce::StringArray command { HALVANE_SNAPSHOT_PATH };
    command.addArray (arguments);

    if (! process.start (command))
        return { -1, "could not start" };

    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { (int) process.getExitCode(), output };
}
} // namespace

class SnapshotTool : public TempHomeTest
{
protected:
    juce::File out (const juce::String& name) const { return temp.home().getChildFile (name); }
};

TEST_F (SnapshotTool, WritesTheWholeWindowAtTheAskedZoom)
{
    const auto plain = out ("window.png");
    ASSERT_EQ (runSnapshot ({ "-o", plain.getFullPathName() }).exitCode, 0);
    const auto image = juce::ImageFileFormat::loadFrom (plain);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 642);
    EXPECT_EQ (image.getHeight(), 634);
    EXPECT_EQ (image.getPixelAt (426 + 100, 19), juce::Colour (0xFF232323));   // the output meter's gap row
    EXPECT_LE (std::abs ((int) image.getPixelAt (2, 1).getRed() - 0x13), 2);

    const auto zoomed = out ("zoomed.png");
    ASSERT_EQ (runSnapshot ({ "-o", zoomed.getFullPathName(), "--scale", "1.5", "--preset", "Large Ducking" }).exitCode, 0);
    const auto big = juce::ImageFileFormat::loadFrom (zoomed);
    EXPECT_EQ (big.getWidth(), 963);
    EXPECT_EQ (big.getHeight(), 951);

    // The tool keeps to its own temporary home.
    EXPECT_FALSE (temp.settingsFile().exists());
}

TEST_F (SnapshotTool, DrawsOneComponentAndRefusesUnknownInput)
{
    const auto fader = out ("size.png");
    ASSERT_EQ (runSnapshot ({ "-o", fader.getFullPathName(), "--component", "SIZE" }).exitCode, 0);
    const auto image = juce::ImageFileFormat::loadFrom (fader);
    EXPECT_EQ (image.getWidth(), 70);
    EXPECT_EQ (image.getHeight(), 280);

    const auto doubled = out ("meter.png");
    ASSERT_EQ (runSnapshot ({ "-o", doubled.getFullPathName(), "--component", "output meter", "--scale", "2" }).exitCode, 0);
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (doubled).getWidth(), 400);

    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--component", "NO SUCH" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--preset", "No Such Preset" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--scale", "-1" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({}).exitCode, 0);
    EXPECT_FALSE (out ("x.png").exists());
}
