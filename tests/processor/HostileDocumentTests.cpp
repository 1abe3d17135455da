#include "common/TempHome.h"
#include "processor/HostileDocuments.h"
#include "processor/ZelCore.h"

namespace
{
/** A processor with its parameters, name and path set away from the defaults, and a way to
    tell that none of them moved. */
class HostileDocumentTest : public TempHomeTest
{
protected:
    HostileDocumentTest()
    {
        temp.defaultPresetsFolder().getChildFile ("mine").createDirectory();
        core = std::make_unique<ZelCore>();
    }

    void setKnownState()
    {
        // Values as the parameters hold them (the two switches round theirs to 0 or 1).
        int i = 0;
        known.clear();
        for (auto* parameter : core->getParameters())
        {
            parameter->setValueNotifyingHost ((float) (++i % 7) / 8.0f);
            known.push_back (parameter->getValue());
        }

        core->setCurrentPresetName ("Before");
        core->setCurrentPresetPath ("/presets/Before.halvane");
    }

    void expectKnownState()
    {
        std::size_t i = 0;
        for (auto* parameter : core->getParameters())
            EXPECT_EQ (parameter->getValue(), known.at (i++)) << parameter->getName (100);

        EXPECT_EQ (core->getCurrentPresetName(), "Before");
        EXPECT_EQ (core->getCurrentPresetPath(), "/presets/Before.halvane");
    }

    float stereo() { return core->getParams().idMap["stereo"]->get(); }

    std::unique_ptr<ZelCore> core;
    std::vector<float> known;
};
} // namespace

TEST_F (HostileDocumentTest, HostStatesThatAreNotOursAreRefusedAndChangeNothing)
{
    const juce::MemoryBlock good (hostile::goodDocument().toRawUTF8(), hostile::goodDocument().getNumBytesAsUTF8());

    struct Case { std::string what; juce::MemoryBlock block; };
    std::vector<Case> cases;

    for (const auto& content : hostile::contentCases())
        cases.push_back ({ content.what, hostile::wrapped (content.bytes) });

    // The length field claims more than 2 GB (JUCE reads it as a negative int), or the magic
    // number is wrong, or the block is shorter than its own header.
    cases.push_back ({ "declared length 0xfffffff0", hostile::wrapped (good, 0xfffffff0u) });
    cases.push_back ({ "not the host wrapping", good });
    cases.push_back ({ "header only", juce::MemoryBlock (hostile::wrapped (good).getData(), 8) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        setKnownState();
        EXPECT_FALSE (core->applyStateInformation (c.block.getData(), (int) c.block.getSize()));
        expectKnownState();

        // The host's entry point refuses the same way.
        core->setStateInformation (c.block.getData(), (int) c.block.getSize());
        expectKnownState();
    }

    // The wrapping itself is sound: the good document is taken, also when its length field
    // claims more than is there (the bytes present decide).
    for (const auto declared : { (juce::uint32) good.getSize() + 1, 0x7fffffffu })
    {
        setKnownState();
        const auto block = hostile::wrapped (good, declared);
        EXPECT_TRUE (core->applyStateInformation (block.getData(), (int) block.getSize()));
        EXPECT_EQ (stereo(), 0.125f);
        EXPECT_EQ (core->getCurrentPresetName(), "Good");
    }
}

TEST_F (HostileDocumentTest, PresetFilesThatAreNotOursAreRefusedAndChangeNothing)
{
    const auto folder = temp.home().getChildFile ("hostile");
    folder.createDirectory();

    for (const auto& content : hostile::contentCases())
    {
        SCOPED_TRACE (content.what);
        const auto file = folder.getChildFile (juce::String (content.what).replaceCharacters (" ,", "__") + ".halvane");
        ASSERT_TRUE (hostile::write (file, content.bytes));

        setKnownState();
        EXPECT_FALSE (core->loadPresetFile (file.getFullPathName()));
        core->loadPreset (file.getFullPathName());
        expectKnownState();
    }

    for (const auto kind : hostile::specialKinds)
    {
        SCOPED_TRACE (hostile::describe (kind));
        const auto file = folder.getChildFile (juce::String ("special ") + hostile::describe (kind) + ".halvane");
        ASSERT_TRUE (hostile::create (kind, file));

        hostile::PipeWatch watch (file);
        setKnownState();
        core->loadPreset (file.getFullPathName());
        EXPECT_FALSE (watch.hadToUnblock()) << "the load blocked on the pipe";
        expectKnownState();
    }

    // A link to a good preset is a good preset. (Not on Windows: links need a privilege there
    // that programs do not have by default.)
   #ifndef _WIN32
    const auto good = folder.getChildFile ("Good.halvane");
    good.replaceWithText (hostile::goodDocument());
    const auto link = folder.getChildFile ("Linked.halvane");
    ASSERT_TRUE (good.createSymbolicLink (link, false));
    setKnownState();
    EXPECT_TRUE (core->loadPresetFile (link.getFullPathName()));
    EXPECT_EQ (stereo(), 0.125f);
    EXPECT_EQ (core->getCurrentPresetName(), "Linked");
   #endif
}

