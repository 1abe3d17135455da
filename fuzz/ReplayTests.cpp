#include "ReaderHarness.h"
#include "common/TempHome.h"

/** Every input the fuzz targets ever crashed or hung on, and their seeds, fed again through the
    same paths in the normal build: none may crash, and none may leave a parameter outside
    0..1 or non-finite. */
class FuzzReplayTest : public TempHomeTest
{
protected:
    static juce::Array<juce::File> inputs (const char* kind)
    {
        juce::Array<juce::File> files;

        for (auto* set : { "regressions", "seeds" })
            for (const auto& entry : juce::RangedDirectoryIterator (juce::File (HALVANE_FUZZ_INPUTS).getChildFile (set).getChildFile (kind),
                                                                    false, "*", juce::File::findFiles))
                if (! entry.getFile().getFileName().startsWithChar ('.'))
                    files.add (entry.getFile());

        return files;
    }

    template <typename Feed>
    void replay (const char* kind, Feed feed)
    {
        const auto files = inputs (kind);
        ASSERT_FALSE (files.isEmpty()) << "no " << kind << " inputs under " << HALVANE_FUZZ_INPUTS;

        ReaderHarness harness;

        for (const auto& file : files)
        {
            SCOPED_TRACE (file.getFileName().toStdString());
            juce::MemoryBlock bytes;
            ASSERT_TRUE (file.loadFileAsData (bytes));
            feed (harness, bytes);
            EXPECT_TRUE (harness.parametersAreSane());
        }
    }
};

TEST_F (FuzzReplayTest, StateInputs)
{
    replay ("state", [] (ReaderHarness& h, const juce::MemoryBlock& b) { h.feedState (b.getData(), b.getSize()); });
}

TEST_F (FuzzReplayTest, PresetInputs)
{
    replay ("preset", [] (ReaderHarness& h, const juce::MemoryBlock& b) { h.feedPreset (b.getData(), b.getSize()); });
}
