// The same sound on Linux and Windows: every render the Linux renderer made through the Linux
// Halvane.clap equals, bit for bit, the one the Windows renderer made through the Windows
// Halvane.clap (RenderBothSystems.cmake renders both sets first). A difference is reported with
// the render's name, the first differing frame and the largest difference.

#include <gtest/gtest.h>
#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// The folder is fixed at compile time. Its linux and windows subfolders hold the two sets under
// the same file names, which is how a pair is found.
juce::File renders() { return juce::File (HALVANE_RENDERS_FOLDER); }

// Reads the whole file as float samples. A file that is missing or no WAV gives null and leaves
// rate untouched, so the caller checks the pointer before it compares rates.
std::unique_ptr<juce::AudioBuffer<float>> readWav (const juce::File& file, double& rate)
{
    juce::WavAudioFormat wav;
    // The reader owns the released stream, and the true argument has the stream deleted when no
    // reader can be made from it.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return nullptr;

    rate = reader->sampleRate;
    auto audio = std::make_unique<juce::AudioBuffer<float>> ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (audio.get(), 0, (int) reader->lengthInSamples, 0, true, true);
    return audio;
}

// Comparing bit patterns is stricter than ==: 0.0 and -0.0 count as different, while a NaN equals
// another with the same bits.
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
} // namespace

TEST (RenderIdentity, EveryRenderIsBitIdenticalOnBothSystems)
{
    const auto linux = renders().getChildFile ("linux").findChildFiles (juce::File::findFiles, false, "*.wav");
    // Without a lower bound an empty folder would pass, as the loop below would have nothing to
    // compare.
    ASSERT_GE (linux.size(), 32) << "the renders are missing: RenderBothSystems.cmake runs first";

    int identical = 0;
    juce::StringArray differing;

    for (const auto& linuxFile : linux)
    {
        const auto name = linuxFile.getFileName();
        const auto windowsFile = renders().getChildFile ("windows").getChildFile (name);
        SCOPED_TRACE (name.toStdString());
        // The ASSERT checks end the whole test at the first bad pair, because the sample loop
        // needs two buffers of the same shape. Differing samples are reported without stopping, so
        // the later renders are still compared.
        ASSERT_TRUE (windowsFile.existsAsFile()) << "no Windows render";

        double linuxRate = 0.0, windowsRate = 0.0;
        const auto a = readWav (linuxFile, linuxRate);
        const auto b = readWav (windowsFile, windowsRate);
        ASSERT_TRUE (a != nullptr && b != nullptr);
        ASSERT_EQ (linuxRate, windowsRate);
        ASSERT_EQ (a->getNumChannels(), b->getNumChannels());
        ASSERT_EQ (a->getNumSamples(), b->getNumSamples());
        EXPECT_GT (a->getMagnitude (0, a->getNumSamples()), 1.0e-5f) << "a silent render proves nothing";

        int firstDifference = -1, differences = 0;
        double largest = 0.0;

        for (int ch = 0; ch < a->getNumChannels(); ++ch)
        {
            for (int i = 0; i < a->getNumSamples(); ++i)
            {
                const float x = a->getSample (ch, i), y = b->getSample (ch, i);
                if (bitsOf (x) == bitsOf (y))
                    continue;

                ++differences;
                largest = std::max (largest, std::abs ((double) x - (double) y));
                // Channels are scanned one after the other, so a later channel may differ earlier:
                // with channel 0 first differing at frame 500 and channel 1 at frame 20, the
                // report says 20.
                if (firstDifference < 0 || i < firstDifference)
                    firstDifference = i;
            }
        }

        if (differences == 0)
        {
            ++identical;
            continue;
        }

        differing.add (name);
        ADD_FAILURE() << name << ": " << differences << " samples differ, the first at frame " << firstDifference
                      << ", by up to " << largest;
    }

    std::cout << identical << " of " << linux.size() << " renders bit-identical on Linux and Windows";
    if (! differing.isEmpty())
        std::cout << "; different: " << differing.joinIntoString (", ");
    std::cout << "\n";
}
