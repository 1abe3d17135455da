/*
 * Checks that a processor's parameter values and preset name survive being written as a zel XML
 * document and read back, and that unusable input leaves them alone. StateTest builds a ZelCore
 * over a temporary home; its tests move the parameters, feed in a host state block, an XML element
 * or a preset file, then compare values by id. LoadWhilePlayingTest loads while another thread
 * runs audio, or between two blocks of it. Both fixtures create a presets subfolder before the
 * processor exists, since the processor looks there as it starts.
 */
#include "common/TempHome.h"
#include "common/HostHarness.h"
#include "processor/ZelCore.h"

#include <random>

namespace
{
// The order matters: WrittenDocumentHasTheAttributesInOrder compares ids[i] with attribute i of
// the program element. A new parameter goes where the document writes it, and that test's counts
// of 20 and 21 grow with it. The spelling is part of the format, "effectmodaltionspeed" included.
juce::String ids[] = { "effectreverbon", "effectreverbamount", "effectreverbsignalamount", "effectreverbdelay",
                       "effectreverbsize", "effectreverblow", "effectreverbhigh", "effectreverbpeak",
                       "effectreverbpeakamount", "effectmodaltionspeed", "effectdepth", "effectdiffuse", "depth",
                       "depthamount", "stereo", "ducking", "sidechain", "damp", "bits", "samplerate" };
}

/** A processor over a temporary home whose presets folder already has a subfolder, so nothing is
    installed and every parameter starts at its default. */
class StateTest : public TempHomeTest
{
protected:
    StateTest()
    {
        temp.defaultPresetsFolder().getChildFile ("mine").createDirectory();
        core = std::make_unique<ZelCore>();
    }

    // The pointer found in idMap is used unchecked, so id must name a parameter the processor has.
    float value (const juce::String& id) { return core->getParams().idMap[id]->get(); }
    /** What a document that does not name the parameter gives it. */
    static float documentValueOf (const juce::String& id)
    {
        for (const auto& info : Params::table())
            if (id == info.id)
                return info.documentValue;

        // A mistyped id is reported as a test failure, and the 0 lets the calling test go on to
        // its other checks.
        ADD_FAILURE() << "no parameter " << id;
        return 0.0f;
    }
    // Takes the normalised value from 0 to 1, as JUCE's setValueNotifyingHost does.
    void set (const juce::String& id, float v) { core->getParams().idMap[id]->setValueNotifyingHost (v); }

    void setEveryParameterAwayFromDefault()
    {
        // The generator is rebuilt with the same seed on every call, so each call gives each
        // parameter the same value again. Runs are repeatable, and a call after a load undoes what
        // the load did. The numbers are handed out in the order of ids.
        std::mt19937 random (7);
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        for (const auto& id : ids)
            set (id, unit (random));
    }

    // Two of these maps compare with exact float equality, so a test that expects no change
    // notices even a rounding difference.
    std::map<juce::String, float> valuesNow()
    {
        std::map<juce::String, float> values;
        for (const auto& id : ids)
            values[id] = value (id);
        return values;
    }

    // For documents that name no parameter: each value must come from the table's documentValue,
    // not from what the parameter held before the load.
    void expectAllDocumentValues()
    {
        for (const auto& id : ids)
            EXPECT_EQ (value (id), documentValueOf (id)) << id;
    }

    juce::File writeFile (const juce::String& name, const juce::String& text)
    {
        auto file = temp.home().getChildFile (name);
        file.replaceWithText (text);
        return file;
    }

    // Both arguments are pasted in as they are, so they must be finished attribute text with its
    // quotes, such as stereo="0.5". An empty rootAttributes still gives a well-formed root, which
    // is how a document without a version is made.
    static juce::String document (const juce::String& rootAttributes, const juce::String& programAttributes)
    {
        return "<zel " + rootAttributes + "><programs><program " + programAttributes + "/></programs></zel>";
    }

    void apply (const juce::String& xml)
    {
        // parse returns null for text that is not well-formed, so xml must be well-formed for a
        // test to say anything about the document's content. The element is owned here and lives
        // until the call has returned.
        const auto parsed = juce::XmlDocument::parse (xml);
        core->applyStateXml (parsed.get());
    }

    std::unique_ptr<ZelCore> core;
};

TEST_F (StateTest, HostStateRoundTripsEveryParameterExactly)
{
    // With default values a restore that did nothing would pass, since the second processor starts
    // with the same defaults.
    setEveryParameterAwayFromDefault();
    core->setCurrentPresetName ("Cathedral");

    std::map<juce::String, float> saved;
    for (const auto& id : ids)
        saved[id] = value (id);

    juce::MemoryBlock block;
    core->getStateInformation (block);

    TempHome otherHome;
    otherHome.defaultPresetsFolder().getChildFile ("x").createDirectory();
    ZelCore other;
    // The state carries the preset name but no path. The path is set before the restore to show
    // that the name is replaced while the path stays as it was.
    other.setCurrentPresetPath ("/somewhere/else.halvane");
    other.setStateInformation (block.getData(), (int) block.getSize());

    for (const auto& id : ids)
        EXPECT_EQ (other.getParams().idMap[id]->get(), saved[id]) << id;

    EXPECT_EQ (other.getCurrentPresetName(), "Cathedral");
    EXPECT_EQ (other.getCurrentPresetPath(), "/somewhere/else.halvane");
}

TEST_F (StateTest, WrittenDocumentHasTheAttributesInOrder)
{
    core->setCurrentPresetName ("Room");
    std::unique_ptr<juce::XmlElement> doc (core->createStateXml());

    ASSERT_TRUE (doc->hasTagName ("zel"));
    ASSERT_EQ (doc->getNumAttributes(), 2);
    EXPECT_EQ (doc->getAttributeName (0), "curprogram");
    EXPECT_EQ (doc->getAttributeValue (0), "0");
    EXPECT_EQ (doc->getAttributeName (1), "version");
    EXPECT_EQ (doc->getAttributeValue (1), "3.0");

    const auto* program = doc->getChildByName ("programs")->getChildByName ("program");
    ASSERT_NE (program, nullptr);
    // Twenty parameters and then programname, so the name sits at index 20. JUCE keeps attributes
    // in the order they were added, which is what makes checking by index possible.
    ASSERT_EQ (program->getNumAttributes(), 21);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (program->getAttributeName (i), ids[i]);
    EXPECT_EQ (program->getAttributeName (20), "programname");
    EXPECT_EQ (program->getStringAttribute ("programname"), "Room");
    // A fresh instance holds the declared defaults: the factory "Default" preset's values.
    EXPECT_EQ (program->getStringAttribute ("effectreverbamount"), "0.2158212810754776");
    EXPECT_EQ (program->getStringAttribute ("effectreverbon"), "1.0");
}

TEST_F (StateTest, UnusableHostStatesChangeNothing)
{
    juce::MemoryBlock truncated;
    core->getStateInformation (truncated);
    // The first half is that of a real state, so the block looks right at its start and only
    // breaks off later.
    truncated.setSize (truncated.getSize() / 2);

    juce::MemoryBlock randomBytes (4096);
    std::mt19937 random (11);
    for (size_t i = 0; i < randomBytes.getSize(); ++i)
        randomBytes[i] = (char) random();

    juce::MemoryBlock junk (10 * 1024 * 1024);
    junk.fillWith ('j');

    juce::MemoryBlock notXml;
    // Wrapped correctly and well-formed, so the name of the root tag is the only reason to refuse
    // it.
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("other"), notXml);

    juce::MemoryBlock wrapped;
    {
        // copyXmlToBinary's wrapping around text that is not XML.
        juce::MemoryOutputStream out (wrapped, false);
        const char* text = "this is not xml <<<";
        // A magic number and a length come first, then the text with its closing zero. The text
        // has 19 characters, so the length is 20 and the block 4 + 4 + 20 = 28 bytes. With this
        // header a reader gets as far as parsing the text. The stream has its own scope because
        // the block is trimmed to its final size when the stream is destroyed.
        out.writeInt (0x21324356);
        out.writeInt ((int) strlen (text) + 1);
        out.write (text, strlen (text) + 1);
    }

    struct Case { const char* what; const juce::MemoryBlock* block; };
    const juce::MemoryBlock empty;
    const Case cases[] = { { "empty", &empty }, { "truncated", &truncated }, { "random bytes", &randomBytes },
                           { "10 MB of junk", &junk }, { "wrong root", &notXml }, { "not xml", &wrapped } };

    setEveryParameterAwayFromDefault();
    core->setCurrentPresetName ("Kept");
    // One snapshot serves all the cases, so a change made by an early one would show in the later
    // ones as well.
    const auto before = valuesNow();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        core->setStateInformation (c.block->getData(), (int) c.block->getSize());
        EXPECT_EQ (valuesNow(), before);
        EXPECT_EQ (core->getCurrentPresetName(), "Kept");
    }

    core->setStateInformation (nullptr, 0);
    EXPECT_EQ (valuesNow(), before);
}

TEST_F (StateTest, DocumentsAreReadByPositionAndCaseRules)
{
    // Root tag in capitals is accepted; an attribute differing only in case is not the parameter.
    apply (document ("version=\"3.0\"", "EffectReverbOn=\"0.0\" effectreverbamount=\"0.5\" programname=\"Caps\"").replace ("zel", "ZEL"));
    // The document's 0.0 stands under a name in other capitals, so it is ignored and the switch
    // reads 1. The replace above changes the opening and the closing root tag together, which
    // keeps the text well-formed.
    EXPECT_EQ (value ("effectreverbon"), 1.0f);
    EXPECT_EQ (value ("effectreverbamount"), 0.5f);
    EXPECT_EQ (core->getCurrentPresetName(), "Caps");

    // Only the position of the program element counts; without programname the name is "default".
    apply ("<zel version=\"3\"><programs><anything stereo=\"0.25\"/></programs></zel>");
    EXPECT_EQ (value ("stereo"), 0.25f);
    EXPECT_EQ (core->getCurrentPresetName(), "default");

    // A value outside the range is clamped, one without a leading number reads as 0, and a
    // non-finite one keeps the document value.
    apply (document ("version=\"3\"", "bits=\"7.5\" stereo=\"-2\" damp=\"loud\" ducking=\"nan\" programname=\"x\""));
    EXPECT_EQ (value ("bits"), 1.0f);
    EXPECT_EQ (value ("stereo"), 0.0f);
    EXPECT_EQ (value ("damp"), 0.0f);
    EXPECT_FALSE (std::isnan (value ("ducking")));

    // A root without programs, or programs without a child: the document values, name unchanged.
    core->setCurrentPresetName ("Same");
    // The parameters are moved away again before each of the two documents. Otherwise the second
    // check would find the values left by the first load and pass even if the second load did
    // nothing.
    setEveryParameterAwayFromDefault();
    apply ("<zel version=\"3\"><other/></zel>");
    expectAllDocumentValues();
    setEveryParameterAwayFromDefault();
    apply ("<zel version=\"3\"><programs>text only</programs></zel>");
    expectAllDocumentValues();
    EXPECT_EQ (core->getCurrentPresetName(), "Same");
}

TEST_F (StateTest, OlderVersionsAreMigrated)
{
    // The fourth powers cancel out, leaving v times the fourth root of 20000 over 13.16074, or
    // about v * 0.903602. So 1.0 becomes 0.903602 and 0.5 becomes about 0.451801.
    const auto rescaled = [] (float v) { return std::pow (20000.0f * (v * v * v * v), 0.25f) / 13.16074f; };

    // No version: version 1, every migration.
    apply (document ("", "effectmodaltionspeed=\"0.5\" effectdepth=\"0\" effectreverblow=\"1.0\" effectreverbhigh=\"0.5\""));
    // Speed goes from 0.5 to 0.25 and depth from 0 to 0.2 here, while the version 2 document below
    // keeps both as written: these two steps are for version 1 only.
    EXPECT_FLOAT_EQ (value ("effectmodaltionspeed"), 0.25f);
    EXPECT_FLOAT_EQ (value ("effectdepth"), 0.2f);
    EXPECT_NEAR (value ("effectreverblow"), 0.903602f, 1e-5f);
    EXPECT_FLOAT_EQ (value ("effectreverbhigh"), rescaled (0.5f));

    // An explicit version 1 takes the same path as no version. The low cut-off still holds
    // 0.903602 from the document before, so the 0 below shows that an absent one is not simply
    // left alone.
    apply (document ("version=\"1\"", "effectdepth=\"0.25\""));
    EXPECT_FLOAT_EQ (value ("effectdepth"), 0.5f);
    // Absent cut-offs read as 0 for the rescaling.
    EXPECT_EQ (value ("effectreverblow"), 0.0f);

    // "2.7" is version 2: only the cut-offs move.
    apply (document ("version=\"2.7\"", "effectmodaltionspeed=\"0.5\" effectdepth=\"0\" effectreverblow=\"1.0\""));
    EXPECT_EQ (value ("effectmodaltionspeed"), 0.5f);
    EXPECT_EQ (value ("effectdepth"), 0.0f);
    EXPECT_NEAR (value ("effectreverblow"), 0.903602f, 1e-5f);

    // Version 3 and later are read as they are.
    for (auto version : { "3.0", "4" })
    {
        apply (document (juce::String ("version=\"") + version + "\"", "effectmodaltionspeed=\"0.5\" effectreverblow=\"1.0\""));
        EXPECT_EQ (value ("effectmodaltionspeed"), 0.5f);
        // A cut-off that was rescaled by mistake would read 0.903602 here.
        EXPECT_EQ (value ("effectreverblow"), 1.0f);
    }
}

TEST_F (StateTest, PresetFilesSetNameAndPathFromTheFileAndBrokenOnesAreRefused)
{
    // The programname "Inside" is there to be overruled: for a preset file the name comes from the
    // file name without its extension.
    auto three = writeFile ("Three.halvane", document ("version=\"3.0\"", "stereo=\"0.5\" bits=\"0.5\" damp=\"0.5\" programname=\"Inside\""));
    setEveryParameterAwayFromDefault();
    core->loadPreset (three.getFullPathName());

    EXPECT_EQ (core->getCurrentPresetName(), "Three");
    EXPECT_EQ (core->getCurrentPresetPath(), three.getFullPathName());
    EXPECT_EQ (value ("stereo"), 0.5f);
    EXPECT_EQ (value ("effectreverbsize"), documentValueOf ("effectreverbsize"));   // not the previous value

    auto folder = temp.home().getChildFile ("Folder.halvane");
    folder.createDirectory();
    auto binary = temp.home().getChildFile ("Binary.halvane");
    // The length is passed because the first byte is zero, where a plain C string would end.
    binary.replaceWithData ("\x00\xff\x01\xfe", 4);

    struct Case { const char* what; juce::File file; };
    const Case cases[] = { { "folder", folder },
                           { "empty", writeFile ("Empty.halvane", "") },
                           { "binary", binary },
                           { "not zel", writeFile ("Other.halvane", "<preset a=\"1\"/>") } };

    // A file that is no preset of ours changes nothing: not the values, not the name or path.
    setEveryParameterAwayFromDefault();
    // The values are moved after "Three" was loaded, so they match neither that preset nor the
    // document values, and even a partly applied file would show.
    const auto before = valuesNow();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        core->loadPreset (c.file.getFullPathName());
        EXPECT_EQ (valuesNow(), before);
        EXPECT_EQ (core->getCurrentPresetName(), "Three");
        EXPECT_EQ (core->getCurrentPresetPath(), three.getFullPathName());
    }

    // Nor does a missing file or a relative path.
    core->loadPreset (temp.home().getChildFile ("Missing.halvane").getFullPathName());
    core->loadPreset ("relative/Three.halvane");
    EXPECT_EQ (valuesNow(), before);
    EXPECT_EQ (core->getCurrentPresetName(), "Three");
}

TEST_F (StateTest, SavedPresetIsTheDocumentAsWrappedCrLfText)
{
    // The parameter holds a float and the document prints it widened to double. These 16 digits
    // are that text, and they read back as the very same float.
    set ("effectreverbamount", 0.4944218695163727f);
    auto file = temp.home().getChildFile ("Saved Room.halvane");
    core->savePreset (file.getFullPathName());

    EXPECT_EQ (core->getCurrentPresetName(), "Saved Room");
    EXPECT_EQ (core->getCurrentPresetPath(), file.getFullPathName());

    const auto text = file.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<zel curprogram=\"0\" version=\"3.0\">\r\n"));
    EXPECT_TRUE (text.contains ("effectreverbamount=\"0.4944218695163727\""));
    // With every CR LF pair taken out, a line feed that is left over must have stood alone.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    // Attributes wrap at 60 columns, each nesting level two blanks deeper.
    juce::StringArray lines;
    // Each of the two characters is a break by itself, so every CR LF leaves an empty token. Once
    // those are gone, lines[0] is the XML declaration and lines[1] the root, which puts programs
    // at 2 and program at 3.
    lines.addTokens (text, "\r\n", "");
    lines.removeEmptyStrings();
    EXPECT_GT (lines.size(), 5);
    EXPECT_TRUE (lines[2].startsWith ("  <programs>"));
    EXPECT_TRUE (lines[3].startsWith ("    <program effectreverbon="));

    // Loading it back restores the values and the name.
    set ("effectreverbamount", 0.0f);
    // The parameter was just set to 0, so the exact value checked below can only come from the
    // file.
    core->loadPreset (file.getFullPathName());
    EXPECT_EQ (value ("effectreverbamount"), 0.4944218695163727f);
    EXPECT_EQ (core->getCurrentPresetName(), "Saved Room");
}

TEST_F (StateTest, FailedSaveKeepsTheCurrentPreset)
{
    core->setCurrentPresetName ("Current");
    core->setCurrentPresetPath ("/presets/Current.halvane");

    // A plain file cannot have children, so the save fails whatever rights the user running the
    // tests has.
    auto blocked = temp.home().getChildFile ("not-a-folder");
    blocked.replaceWithText ("a file where a folder should be");
    // Name and path may move to the new file only once it has been written.
    core->savePreset (blocked.getChildFile ("New.halvane").getFullPathName());

    EXPECT_EQ (core->getCurrentPresetName(), "Current");
    EXPECT_EQ (core->getCurrentPresetPath(), "/presets/Current.halvane");
    EXPECT_FALSE (blocked.getChildFile ("New.halvane").exists());
}

/** Presets loaded while a host's audio thread plays noise through the processor. */
class LoadWhilePlayingTest : public TempHomeTest
{
protected:
    LoadWhilePlayingTest()
    {
        temp.defaultPresetsFolder().getChildFile ("mine").createDirectory();
        harness = std::make_unique<HostHarness> (48000.0, 256);
    }

    /** Wet and Dry at 0, everything else far from the table's values and from each other. */
    juce::File silentPreset (const juce::String& name, float others)
    {
        juce::String attributes;
        for (const auto& info : Params::table())
        {
            const juce::String id (info.id);
            // With both gains at 0 but the chain switched on, the reverb is in use and still only
            // zeros may come out. Switched off, the noise would pass straight through.
            const bool muted = id == "effectreverbamount" || id == "effectreverbsignalamount";
            attributes << id << "=\"" << (muted ? 0.0f : (id == "effectreverbon" ? 1.0f : others)) << "\" ";
        }

        auto file = temp.home().getChildFile (name + ".halvane");
        file.replaceWithText ("<zel version=\"3.0\"><programs><program " + attributes + "/></programs></zel>");
        return file;
    }

    /** Plays blocks of noise on its own thread; peak is the largest output since the last clear. */
    struct AudioThread : juce::Thread
    {
        explicit AudioThread (HostHarness& h) : juce::Thread ("audio"), host (h) {}

        void run() override
        {
            // process overwrites the buffers it is given, so the noise is kept in copies and put
            // back before each block. Without that the second block would be fed the output of the
            // first.
            auto left = whiteNoise (256, 0.5f, 3), right = whiteNoise (256, 0.5f, 4);
            auto noiseLeft = left, noiseRight = right;

            while (! threadShouldExit())
            {
                left = noiseLeft;
                right = noiseRight;
                host.process (left, right);

                float blockPeak = 0.0f;
                for (size_t i = 0; i < left.size(); ++i)
                    blockPeak = std::max ({ blockPeak, std::abs (left[i]), std::abs (right[i]) });

                // peak is stored before the count goes up, so a test that has seen the new count
                // also sees the peak of that block.
                peak.store (std::max (peak.load(), blockPeak));
                blocks.fetch_add (1);
            }
        }

        // Waits for count more blocks from the moment of the call. A block already under way
        // counts as the first of them. The thread must be running, or this never returns.
        void waitForBlocks (int count)
        {
            const auto target = blocks.load() + count;
            while (blocks.load() < target)
                juce::Thread::sleep (1);
        }

        HostHarness& host;
        std::atomic<float> peak { 0.0f };
        std::atomic<int> blocks { 0 };
    };

    std::unique_ptr<HostHarness> harness;
};

TEST_F (LoadWhilePlayingTest, ReloadingSilentPresetsDuringNoiseGivesExactSilence)
{
    const auto a = silentPreset ("Silent A", 0.25f);
    const auto b = silentPreset ("Silent B", 0.75f);
    auto& core = harness->core();

    juce::MemoryBlock stateOfB;
    // B is loaded only to capture its host state. A is loaded after it, so playback begins from a
    // known silent preset.
    ASSERT_TRUE (core.loadPresetFile (b.getFullPathName()));
    core.getStateInformation (stateOfB);
    ASSERT_TRUE (core.loadPresetFile (a.getFullPathName()));

    AudioThread audio (*harness);
    ASSERT_TRUE (audio.startThread());

    // Until the gains have arrived at 0 the output still fades out.
    audio.waitForBlocks (400);
    // 400 blocks of 256 samples are 102400 samples, about 2.1 seconds at 48000 Hz. Whatever the
    // fade put into peak is dropped here, and from now on a single nonzero sample fails the test.
    audio.peak = 0.0f;

    // Preset files (menu, arrows, browser, CLAP preset-load) and host states, back and forth:
    // every load is one change from silence to silence.
    for (int i = 0; i < 250; ++i)
    {
        // Each round goes to B or A by file, to B by host state and back to A by file, which makes
        // 750 loads in all.
        ASSERT_TRUE (core.loadPresetFile ((i % 2 == 0 ? b : a).getFullPathName()));
        ASSERT_TRUE (core.applyStateInformation (stateOfB.getData(), (int) stateOfB.getSize()));
        core.loadPreset (a.getFullPathName());

        // Waiting in only one round out of 25 lets the other loads run on without regard to where
        // the audio thread is in its block.
        if (i % 25 == 0)
            audio.waitForBlocks (1);
    }

    // The first of these blocks may have begun before the last load, but the second ran wholly
    // after it.
    audio.waitForBlocks (2);
    // The thread uses the harness by reference, so it has to end before the harness goes;
    // stopThread gives it up to 5 seconds to finish its block.
    audio.stopThread (5000);

    EXPECT_EQ (audio.peak.load(), 0.0f);
    EXPECT_GT (audio.blocks.load(), 400);
}

TEST_F (LoadWhilePlayingTest, AStateAppliedBetweenBlocksIsHeardFromTheNextBlock)
{
    auto& core = harness->core();
    harness->set ("effectreverbon", 1.0f);
    harness->set ("effectreverbamount", 0.0f);
    harness->set ("effectreverbsignalamount", 0.5f);

    // Half a second of silence at 48000 Hz, so that the gain is steady before the noise is played.
    std::vector<float> fadeLeft (24000, 0.0f), fadeRight (24000, 0.0f);   // the dry gain fades in
    harness->process (fadeLeft, fadeRight);

    const auto input = whiteNoise (256, 0.5f, 5);
    auto left = input, right = input;
    harness->process (left, right);
    // A control: if the block were unchanged already, the checks for an untouched block below
    // would prove nothing.
    ASSERT_NE (left, input) << "on, with Dry at 0.5, the block is scaled";

    // A host state (or preset) that switches the chain off reaches the engine between two blocks:
    // the very next block passes untouched, every later one too.
    std::unique_ptr<juce::XmlElement> document (core.createStateXml());
    // program points into document, which goes on owning it, so the edit is part of what
    // applyStateXml receives.
    auto* program = document->getChildByName ("programs")->getChildByName ("program");
    ASSERT_NE (program, nullptr);
    program->setAttribute ("effectreverbon", 0.0);
    core.applyStateXml (document.get());

    for (int block = 0; block < 3; ++block)
    {
        SCOPED_TRACE (block);
        // The last call left its output in these buffers, so both get the input again.
        left = input;
        right = input;
        harness->process (left, right);
        EXPECT_EQ (left, input);
        EXPECT_EQ (right, input);
    }
}
