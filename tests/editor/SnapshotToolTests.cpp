/*
 * Runs the snapshot tool as a separate process and judges it from outside: by its exit code, the
 * size of the PNG it writes and single pixels in it. runSnapshot starts the tool, collects its
 * output and hands back both results, while the fixture's out places each picture in the test's
 * temporary home. A run must return 0 before its picture is measured. Refused input must give
 * another code and leave no picture behind.
 */
#include "common/ChildOutput.h"
#include "common/TempHome.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// An exit code of -1 stands for a tool that could not be started, so a test that expects 0 fails
// and output holds the reason.
Run runSnapshot (const juce::StringArray& arguments)
{
    juce::ChildProcess process;
    // The command is a list, not one line, so an argument with a space such as "Large Ducking"
    // reaches the tool in one piece.
    juce::StringArray command { HALVANE_SNAPSHOT_PATH };
    command.addArray (arguments);

    if (! process.start (command))
        return { -1, "could not start" };

    // Output is read before the exit code is asked for: a child can block on a full pipe, and its
    // exit code means something only once it has ended.
    const auto output = readOutputUntilExit (process, 30000).text;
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
    // Red may be off by two levels: 0x13 is 19, so 17 to 21 passes.
    EXPECT_LE (std::abs ((int) image.getPixelAt (2, 1).getRed() - 0x13), 2);

    const auto zoomed = out ("zoomed.png");
    ASSERT_EQ (runSnapshot ({ "-o", zoomed.getFullPathName(), "--scale", "1.5", "--preset", "Large Ducking" }).exitCode, 0);
    const auto big = juce::ImageFileFormat::loadFrom (zoomed);
    // Both sides grow by the zoom: 642 * 1.5 = 963 and 634 * 1.5 = 951.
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
    // 400 at scale 2 means the meter alone is 200 wide at scale 1.
    EXPECT_EQ (juce::ImageFileFormat::loadFrom (doubled).getWidth(), 400);

    // The refused runs that name an output share x.png, so one check at the end covers them all.
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--component", "NO SUCH" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--preset", "No Such Preset" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--scale", "-1" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({}).exitCode, 0);
    EXPECT_FALSE (out ("x.png").exists());
}

TEST_F (SnapshotTool, DrawsTheBrowserWithAPresetsFolderSearchTextAndChips)
{
    const auto presets = temp.home().getChildFile ("my presets");
    // create also makes the folders above each file. The first level serves as the bank and the
    // second as the tag, which the chips below pick from.
    for (auto* path : { "Mine/Rooms/Hall.halvane", "Mine/Rooms/Booth.halvane", "Other/Plates/Gold.halvane" })
        presets.getChildFile (path).create();
    // Three files here. The count is compared again after the browser runs, so a file added to or
    // removed from the folder would show.
    const auto before = presets.findChildFiles (juce::File::findFiles, true).size();

    // Browser zoom 0.75: the header is 37 pixels high, rows 24; the list starts at x = 314 and its
    // TAGS column at 466, whose text starts 20 pixels in.
    const auto rowPixel = [] (const juce::Image& image, int row) { return image.getPixelAt (470, 37 + row * 24 + 2); };
    // rowPixel reads two pixels below a row's top edge, at x = 470, left of the text that starts
    // at 486. Row 2 gives y = 37 + 48 + 2 = 87.
    const juce::Colour evenRow (0xFF1F1F1F), oddRow (0xFF1A1A1A), empty (0xFF181818);

    struct Case
    {
        juce::StringArray options;
        int rows;
    };

    // The search ignores case, since HALL finds Hall.halvane. Two banks widen the result, while a
    // bank and a tag narrow it: no file under Other lies in Rooms.
    const Case cases[] = {
        { {}, 3 },
        { { "--search", "HALL" }, 1 },
        { { "--chip", "Other" }, 1 },
        { { "--chip", "Rooms" }, 2 },
        { { "--chip", "Mine", "--chip", "Other" }, 3 },   // either bank
        { { "--chip", "Rooms", "--chip", "Other" }, 0 },  // a bank and a tag: both must match
    };

    for (const auto& c : cases)
    {
        // Each case writes to the same name, so the tool has to replace the earlier picture, or
        // its rows would be counted again.
        const auto png = out ("browser.png");
        juce::StringArray arguments { "-o", png.getFullPathName(), "--browser", "--presets", presets.getFullPathName() };
        arguments.addArray (c.options);
        const auto run = runSnapshot (arguments);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto image = juce::ImageFileFormat::loadFrom (png);
        ASSERT_EQ (image.getWidth(), 642);
        EXPECT_EQ (image.getPixelAt (3, 320), empty) << "the browser covers the panel";

        // Four rows are read although at most three are filled, so the first row after the list is
        // checked too. With two rows the colours are even, odd, empty, empty.
        for (int row = 0; row < 4; ++row)
            EXPECT_EQ (rowPixel (image, row), row >= c.rows ? empty : (row % 2 == 0 ? evenRow : oddRow))
                << c.options.joinIntoString (" ") << ", row " << row;
    }

    // Paths in UTF-8, as the system passes them: a folder in Chinese, an output named with "ö".
    const auto named = temp.home().getChildFile (juce::String::fromUTF8 ("\xe9\xa2\x84\xe8\xae\xbe \xc3\xb6"));
    ASSERT_TRUE (presets.copyDirectoryTo (named));
    // The literal is split because a hex escape takes every hex digit that follows: \x9f directly
    // before "e" would be read as \x9fe.
    const auto utf8Png = out (juce::String::fromUTF8 ("Gr\xc3\xb6\xc3\x9f" "e.png"));
    const auto utf8Run = runSnapshot ({ "-o", utf8Png.getFullPathName(), "--browser", "--presets", named.getFullPathName() });
    EXPECT_EQ (utf8Run.exitCode, 0) << utf8Run.output;
    EXPECT_TRUE (utf8Png.existsAsFile());

    for (auto* zoom : { "0.41", "1.5" })
        EXPECT_EQ (runSnapshot ({ "-o", out ("zoom.png").getFullPathName(), "--browser", "--browser-scale", zoom }).exitCode, 0);

    EXPECT_EQ (presets.findChildFiles (juce::File::findFiles, true).size(), before) << "the shown folder is only read";
    // --search without --browser is refused. A chip that does not exist is an error too, unlike
    // valid chips that together match nothing, which show an empty list.
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--search", "x" }).exitCode, 0);
    EXPECT_NE (runSnapshot ({ "-o", out ("x.png").getFullPathName(), "--browser", "--chip", "No Such Chip" }).exitCode, 0);
}
