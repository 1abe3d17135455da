/*
 * Runs the command-line renderer as a child process and checks its exit code, its messages and the
 * WAV file it writes. renderer() starts the tool and collects text and exit code; writeWav makes
 * an input file and readWav opens the result. Input and output files lie in the fixture's
 * temporary home. The tests of good input look at rate, length and content, while those of bad
 * input want a single line of error text and no output file.
 */
#include "common/ChildOutput.h"
#include "common/TempHome.h"
#include "processor/HostileDocuments.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
struct Run
{
    // Stays at -1, with an empty output, when the tool could not be started. A test that expects
    // an error message then fails on the missing text, although -1 is not 0.
    int exitCode = -1;
    juce::String output;   // what the tool printed on the stream asked for
};

// Only the stream asked for is captured. Error messages are read from standard error, the default;
// the test of the report asks for standard output instead.
Run renderer (const juce::StringArray& arguments, int streams = juce::ChildProcess::wantStdErr)
{
    juce::StringArray command { HALVANE_RENDER_PATH };
    command.addArray (arguments);

    juce::ChildProcess process;
    Run run;
    if (! process.start (command, streams))
        return run;

    // The output is read first because the exit code means something only once the child has
    // ended.
    run.output = readOutputUntilExit (process, 60000).text;
    run.exitCode = (int) process.getExitCode();
    return run;
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // The reader takes over the stream. Passing true has the stream deleted when the data is no
    // WAV, and the result is then null.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

void writeWav (const juce::File& file, double rate, int length)
{
    juce::AudioBuffer<float> buffer (1, length);
    buffer.clear();
    buffer.setSample (0, 0, 0.8f);
    juce::WavAudioFormat wav;
    // The writer takes over the stream. The header is completed and the file closed when the
    // writer is destroyed at the end of this function, so the WAV is ready for the tool once
    // writeWav has returned.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (file.createOutputStream().release(), rate, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (buffer, 0, length);
}
} // namespace

class RendererTest : public TempHomeTest
{
protected:
    juce::File out() const { return temp.home().getChildFile ("out.wav"); }
    juce::String path (const char* name) const { return temp.home().getChildFile (name).getFullPathName(); }
};

TEST_F (RendererTest, RendersAFactoryPresetWithReportAndPlot)
{
    const auto run = renderer ({ "--signal", "impulse", "--preset", "Dark Big", "--seconds", "2", "--rate", "44100",
                                 "-o", out().getFullPathName(), "--report", "--plot", path ("plot.png") },
                               juce::ChildProcess::wantStdOut);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reader = readWav (out());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->numChannels, 2u);
    // The two seconds are added to 441 samples rather than being the whole length: 441 + 88200 =
    // 88641.
    EXPECT_EQ (reader->lengthInSamples, 441 + 2 * 44100);

    EXPECT_TRUE (run.output.contains ("RT60 (T20)"));
    EXPECT_TRUE (run.output.contains ("stereo correlation"));
    const auto image = juce::ImageFileFormat::loadFrom (temp.home().getChildFile ("plot.png"));
    EXPECT_EQ (image.getWidth(), 1200);
}

TEST_F (RendererTest, KeepsTheInputRateAndAppliesSettings)
{
    const auto input = temp.home().getChildFile ("in.wav");
    writeWav (input, 22050.0, 2205);

    const auto run = renderer ({ input.getFullPathName(), "-o", out().getFullPathName(), "--seconds", "0.5",
                                 "--set", "effectreverbamount=0", "--set", "effectreverbsignalamount=1", "--block", "7" });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto reader = readWav (out());
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 22050.0);
    // Half a second at the input's own rate is 11025 samples. Added to the 2205 of the input, that
    // makes 13230.
    EXPECT_EQ (reader->lengthInSamples, 2205 + 11025);

    // Wet off: only the faded-in dry impulse, and no reverb after it.
    juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    // The input's only nonzero sample is the first, so the check starts at sample 1 of the left
    // channel. From there on even the faintest reverb would show.
    EXPECT_EQ (audio.getMagnitude (0, 1, audio.getNumSamples() - 1), 0.0f);
}

TEST_F (RendererTest, BadInputFailsOnOneLineAndWritesNothing)
{
    const auto garbage = temp.home().getChildFile ("garbage.wav");
    garbage.replaceWithText ("RIFF but not really a wave file");

    struct Case { const char* what; juce::StringArray arguments; };
    // The last two numbers do not fit an int. 4294967297 is 2 to the power 32 plus 1, so an
    // exponent cut to 32 bits would become 1 and the text would pass as a harmless 10 seconds.
    const Case cases[] = {
        { "missing input",       { path ("missing.wav") } },
        { "unreadable WAV",      { garbage.getFullPathName() } },
        { "unknown preset",      { "--preset", "No Such Preset" } },
        { "unknown parameter",   { "--set", "volume=0.5" } },
        { "value above 1",       { "--set", "stereo=1.5" } },
        { "value below 0",       { "--set", "stereo=-0.1" } },
        { "value not a number",  { "--set", "stereo=wide" } },
        { "unknown signal",      { "--signal", "chirp" } },
        { "unknown option",      { "--loud" } },
        { "rate out of range",   { "--rate", "100" } },
        { "missing value",       { "--preset" } },
        { "exponent beyond int", { "--seconds", "1e4294967297" } },
        { "block beyond int",    { "--block", "1e12" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto arguments = c.arguments;
        // The output path comes last, so in the "missing value" case --preset is followed by -o
        // and not by the end of the line.
        arguments.addArray ({ "-o", out().getFullPathName() });
        const auto run = renderer (arguments);

        EXPECT_NE (run.exitCode, 0);
        EXPECT_TRUE (run.output.startsWith ("halvane-render: ")) << run.output;
        // The closing line break is trimmed first, so a break found here means a second line.
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_FALSE (out().exists());
    }

    const auto noOutput = renderer ({ "--signal", "noise" });
    EXPECT_NE (noOutput.exitCode, 0);
}

TEST_F (RendererTest, HostilePresetFilesFailOnOneLineWithTheReason)
{
    struct Case { juce::String what; juce::File file; juce::String reason; };
    std::vector<Case> cases;

    // The text expected for each content case, by its name. "wrong root, 1000 deep" expects the
    // nesting message and not the one about the root, so the depth limit has to act first.
    std::map<juce::String, juce::String> reasons {
        { "deep nesting", "elements or nesting levels" }, { "huge attribute", "larger than" },
        { "wrong root, 1000 deep", "elements or nesting levels" }, { "wrong root", "not a Halvane document" },
        { "truncated", "not a well-formed" }, { "binary junk", "not a well-formed" },
        { "document type declaration", "document type declaration" }, { "empty", "not a well-formed" },
        { "processing instruction", "processing instruction" }, { "broken UTF-8", "not a well-formed" } };
   #ifdef _WIN32
    // The stray byte reads as "à" (Windows-1252), which Windows' C library counts as a letter:
    // the root is then named "zelà", well-formed but not ours.
    reasons["broken UTF-8"] = "not a Halvane document";
   #endif

    // Runs on through both loops, so every file gets a number of its own.
    int n = 0;
    for (const auto& content : hostile::contentCases())
    {
        const auto file = temp.home().getChildFile ("content" + juce::String (++n) + ".halvane");
        ASSERT_TRUE (hostile::write (file, content.bytes));
        // at throws for a name without an entry, so a new content case also needs its reason in
        // the map above.
        cases.push_back ({ content.what, file, reasons.at (content.what) });
    }

    for (const auto kind : hostile::specialKinds)
    {
        const auto file = temp.home().getChildFile ("special" + juce::String (++n) + ".halvane");
        ASSERT_TRUE (hostile::create (kind, file));
        cases.push_back ({ hostile::describe (kind), file,
                           kind == hostile::Special::sparse2GB ? "larger than" : "not a regular file" });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The watch has to be in place before the tool starts, since renderer() returns only after
        // the tool is done with the file.
        hostile::PipeWatch watch (c.file);
        const auto run = renderer ({ "--signal", "impulse", "--seconds", "0.1", "--preset", c.file.getFullPathName(),
                                     "-o", out().getFullPathName() });

        EXPECT_FALSE (watch.hadToUnblock()) << "the renderer blocked on the pipe";
        // Exactly 1 and not just any failure, which tells an orderly refusal from a crash.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.output.startsWith ("halvane-render: cannot use " + c.file.getFullPathName() + ": ")) << run.output;
        EXPECT_TRUE (run.output.contains (c.reason)) << run.output;
        EXPECT_EQ (run.output.trimEnd().indexOfChar ('\n'), -1) << run.output;
        EXPECT_FALSE (out().exists());
    }
}
