#include "common/TempHome.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include "presets/FactoryBundle.h"

namespace
{
juce::StringArray relativeFiles (const juce::File& folder)
{
    juce::StringArray files;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        files.add (entry.getFile().getRelativePathFrom (folder));
    files.sort (true);
    return files;
}
} // namespace

TEST (FactoryBundle, HoldsThirtyOneCompleteDocumentsInOrder)
{
    const char* expected[][2] = {
        { "ZEL/FX/", "Kick Boom" }, { "ZEL/FX/", "Detuned Harmonics" }, { "ZEL/FX/", "Wind Verb2" },
        { "ZEL/FX/", "Large Ducking" }, { "ZEL/FX/", "Kick Boom II" }, { "ZEL/FX/", "Harmonic Verb Octave" },
        { "ZEL/FX/", "Slap Back" }, { "ZEL/FX/", "Wind Verb" },
        { "ZEL/Short/", "Short" }, { "ZEL/Short/", "Dark Small" }, { "ZEL/Short/", "Reflection" },
        { "ZEL/Short/", "Short Noisy" }, { "ZEL/Short/", "Reflection Unisono" },
        { "ZEL/Short/", "Dark Small Unisono Ducking" }, { "ZEL/Short/", "Dark Small Unisono" },
        { "ZEL/Medium/", "Noisy One" }, { "ZEL/Medium/", "Crystal Clear Unisono" }, { "ZEL/Medium/", "Drums Mid-Range" },
        { "ZEL/Medium/", "Crystal Clear Harmonic" }, { "ZEL/Medium/", "Crystal Clear Ducking" },
        { "ZEL/Medium/", "Drum Ambience" }, { "ZEL/Medium/", "Crystal Clear" }, { "ZEL/Medium/", "Drum Ambience II" },
        { "ZEL/Medium/", "Unstable Noise" }, { "ZEL/Medium/", "Wobble Plate" },
        { "ZEL/Long/", "Crystal Clear Big" }, { "ZEL/Long/", "Dark Big" }, { "ZEL/Long/", "Crystal Clear Big Octave" },
        { "ZEL/Long/", "Crystal Clear Big Unisono" }, { "ZEL/Long/", "Crystal Clear Big Ducking" },
        { "", "Default" },
    };

    const auto text = juce::String::fromUTF8 (FactoryBundle::data(), FactoryBundle::size());
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));

    const auto root = FactoryBundle::parse();
    ASSERT_NE (root, nullptr);
    ASSERT_TRUE (root->hasTagName ("programs"));
    ASSERT_EQ (root->getNumChildElements(), 31);

    for (int i = 0; i < 31; ++i)
    {
        const auto* zel = root->getChildElement (i);
        const juce::String name = expected[i][1];
        SCOPED_TRACE (name);

        EXPECT_TRUE (zel->hasTagName ("zel"));
        EXPECT_EQ (zel->getStringAttribute ("curprogram"), "0");
        EXPECT_EQ (zel->getStringAttribute ("version"), "3.0");
        EXPECT_EQ (zel->getStringAttribute ("presetName"), name);
        EXPECT_EQ (zel->getStringAttribute ("path"), juce::String (expected[i][0]) + name + ".halvane");

        const auto* program = zel->getChildByName ("programs")->getFirstChildElement();
        ASSERT_EQ (program->getNumAttributes(), 21);
        EXPECT_EQ (program->getStringAttribute ("programname"), name);

        for (const auto& info : Params::table())
        {
            ASSERT_TRUE (program->hasAttribute (info.id)) << info.id;
            const auto v = program->getDoubleAttribute (info.id);
            EXPECT_TRUE (v >= 0.0 && v <= 1.0) << info.id;
        }
    }
}

TEST (FactoryBundle, DefaultHoldsTheListedValues)
{
    const std::pair<const char*, double> values[] = {
        { "effectreverbon", 1.0 }, { "effectreverbamount", 0.2158212810754776 }, { "effectreverbsignalamount", 1.0 },
        { "effectreverbdelay", 0.0 }, { "effectreverbsize", 0.638666033744812 }, { "effectreverblow", 1.0 },
        { "effectreverbhigh", 0.2370103746652603 }, { "effectreverbpeak", 0.5246909856796265 },
        { "effectreverbpeakamount", 0.5 }, { "effectmodaltionspeed", 0.73532634973526 },
        { "effectdepth", 0.3061120510101318 }, { "effectdiffuse", 1.0 }, { "depth", 0.0 }, { "depthamount", 1.0 },
        { "stereo", 1.0 }, { "ducking", 0.0 }, { "sidechain", 0.0 }, { "damp", 0.1956690549850464 },
        { "bits", 1.0 }, { "samplerate", 1.0 },
    };

    const auto root = FactoryBundle::parse();
    const auto* program = root->getChildElement (30)->getChildByName ("programs")->getFirstChildElement();

    for (const auto& [id, v] : values)
        EXPECT_EQ (program->getDoubleAttribute (id, -1.0), v) << id;
}

class InstallationTest : public TempHomeTest
{
protected:
    juce::File presets() const { return temp.defaultPresetsFolder(); }

    void install (const juce::String& xml = {})
    {
        if (xml.isEmpty())
        {
            ZelProperties store ("Halvane", "halvane", FactoryBundle::data(), FactoryBundle::size());
            store.installFactoryPresets();
        }
        else
        {
            const auto utf8 = xml.toStdString();
            ZelProperties store ("Halvane", "halvane", utf8.data(), (int) utf8.size());
            store.installFactoryPresets();
        }
    }
};

TEST_F (InstallationTest, EmptyFolderGetsEveryPresetOnceAsWrappedDocuments)
{
    install();

    const auto files = relativeFiles (presets());
    EXPECT_EQ (files.size(), 31);
    EXPECT_TRUE (files.contains ("Default.halvane"));
    EXPECT_TRUE (files.contains ("ZEL/FX/Kick Boom.halvane"));
    EXPECT_EQ (presets().getChildFile ("ZEL/Short").getNumberOfChildFiles (juce::File::findFiles), 7);
    EXPECT_EQ (presets().getChildFile ("ZEL/Medium").getNumberOfChildFiles (juce::File::findFiles), 10);
    EXPECT_EQ (presets().getChildFile ("ZEL/Long").getNumberOfChildFiles (juce::File::findFiles), 5);

    const auto text = presets().getChildFile ("Default.halvane").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<zel curprogram=\"0\" version=\"3.0\" presetName=\"Default\""));
    EXPECT_TRUE (text.contains ("path=\"Default.halvane\""));

    // A second run writes nothing, even over a deleted file.
    presets().getChildFile ("ZEL/FX/Kick Boom.halvane").deleteFile();
    install();
    EXPECT_EQ (relativeFiles (presets()).size(), 30);
}

TEST_F (InstallationTest, AnySubfolderStopsInstallation)
{
    for (const char* folder : { "mine", ".hidden" })
    {
        SCOPED_TRACE (folder);
        presets().deleteRecursively();
        presets().getChildFile (folder).createDirectory();
        install();
        EXPECT_TRUE (relativeFiles (presets()).isEmpty());
    }
}

TEST_F (InstallationTest, FilesAtTheRootAreNeverOverwritten)
{
    presets().createDirectory();
    presets().getChildFile ("Default.halvane").replaceWithText ("mine");

    install();

    EXPECT_EQ (presets().getChildFile ("Default.halvane").loadFileAsString(), "mine");
    EXPECT_EQ (relativeFiles (presets()).size(), 31);
}

TEST_F (InstallationTest, EntriesWithoutPathOrPointingOutsideStayInTheFolder)
{
    install ("<programs>"
             "<zel presetName=\"Lost\"><programs><program stereo=\"0.5\"/></programs></zel>"
             "<zel path=\"../Escaped.halvane\"/>"
             "<zel path=\"/tmp/halvane-absolute-escape.halvane\"/>"
             "<zel path=\"Sub/../../Escaped2.halvane\"/>"
             "<zel path=\"Fine/Kept.halvane\"/>"
             "</programs>");

    EXPECT_TRUE (presets().getChildFile ("Not Saved").existsAsFile());
    EXPECT_TRUE (presets().getChildFile ("Fine/Kept.halvane").existsAsFile());
    EXPECT_FALSE (presets().getSiblingFile ("Escaped.halvane").exists());
    EXPECT_FALSE (presets().getSiblingFile ("Escaped2.halvane").exists());
    EXPECT_FALSE (juce::File ("/tmp/halvane-absolute-escape.halvane").exists());
}

TEST_F (InstallationTest, BrokenBundlesWriteNothing)
{
    for (const char* xml : { "<notprograms><zel path=\"a.halvane\"/></notprograms>", "<programs><zel path=" })
    {
        install (xml);
        EXPECT_TRUE (relativeFiles (presets()).isEmpty()) << xml;
    }
}

using StartupPresetTest = TempHomeTest;

TEST_F (StartupPresetTest, FreshInstallStartsOnTheDefaultPreset)
{
    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "Default");
    EXPECT_EQ (core.getCurrentPresetPath(), temp.defaultPresetsFolder().getChildFile ("Default.halvane").getFullPathName());
    EXPECT_EQ (core.getParams().idMap["effectreverbamount"]->get(), 0.2158212810754776f);
    EXPECT_EQ (core.getParams().idMap["effectreverbsize"]->get(), 0.638666033744812f);
    EXPECT_EQ (core.getParams().idMap["depthamount"]->get(), 1.0f);
}

TEST_F (StartupPresetTest, FindsDefaultInASubfolderIgnoringCase)
{
    const auto sub = temp.defaultPresetsFolder().getChildFile ("Banks/Mine");
    sub.createDirectory();
    sub.getChildFile ("DEFAULT.halvane").replaceWithText (
        "<zel version=\"3.0\"><programs><program stereo=\"0.25\" programname=\"x\"/></programs></zel>");

    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "DEFAULT");
    EXPECT_EQ (core.getCurrentPresetPath(), sub.getChildFile ("DEFAULT.halvane").getFullPathName());
    EXPECT_EQ (core.getParams().idMap["stereo"]->get(), 0.25f);
}

TEST_F (StartupPresetTest, NoStartupPresetKeepsDefaults)
{
    temp.defaultPresetsFolder().getChildFile ("Empty").createDirectory();

    ZelCore core;

    EXPECT_EQ (core.getCurrentPresetName(), "Default");
    EXPECT_TRUE (core.getCurrentPresetPath().isEmpty());
    EXPECT_EQ (core.getParams().idMap["effectreverbamount"]->get(), 0.2f);
}
