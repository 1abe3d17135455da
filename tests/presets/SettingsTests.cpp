#include "common/TempHome.h"
#include "presets/ZelProperties.h"

namespace
{
std::unique_ptr<ZelProperties> makeStore()
{
    return std::make_unique<ZelProperties> ("Halvane", "halvane", nullptr, 0);
}
} // namespace

using SettingsTest = TempHomeTest;

TEST_F (SettingsTest, FirstRunLeavesTheHintInTheSettingsFileUnderXdgConfig)
{
    auto store = makeStore();

    ASSERT_TRUE (temp.settingsFile().existsAsFile());
    EXPECT_EQ (store->applicationProperties.getUserSettings()->getFile(), temp.settingsFile());

    const auto xml = juce::XmlDocument::parse (temp.settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (temp.settingsFile().loadFileAsString().contains ("enter presets directory path here (needs write permissions)!"));
    EXPECT_EQ (store->getValue ("BrowserScale", "99"), "99");
}

TEST_F (SettingsTest, XdgConfigHomeMovesTheSettingsFile)
{
    const auto config = temp.home().getChildFile ("elsewhere/config");
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    auto store = makeStore();

    EXPECT_TRUE (config.getChildFile ("Quillfen/Halvane.xml").existsAsFile());
    EXPECT_EQ (store->getPresetsDirectory(), config.getChildFile ("Quillfen/Halvane/presets").getFullPathName() + "/");
    unsetenv ("XDG_CONFIG_HOME");
}

TEST_F (SettingsTest, ValuesAreSavedAtOnceAndKeysIgnoreCase)
{
    {
        auto store = makeStore();
        store->setValue ("BrowserScale", "1.25");
        // Written immediately, not after the save delay.
        EXPECT_TRUE (temp.settingsFile().loadFileAsString().contains ("1.25"));
    }

    // A key written in capitals by hand is still found.
    auto text = temp.settingsFile().loadFileAsString();
    temp.settingsFile().replaceWithText (text.replace ("</PROPERTIES>", "  <VALUE name=\"SCALE\" val=\"1.5\"/>\r\n</PROPERTIES>"));

    auto store = makeStore();
    EXPECT_EQ (store->getValue ("browserscale", "99"), "1.25");
    EXPECT_EQ (store->getValue ("scale", "1.0"), "1.5");
}

TEST_F (SettingsTest, PresetsFolderPrecedenceOfUserSettingAndFallback)
{
    auto store = makeStore();
    const auto fallback = temp.defaultPresetsFolder().getFullPathName() + "/";

    // Fresh: the fallback beside the settings file, created on demand.
    EXPECT_EQ (store->getPresetsDirectory(), fallback);
    EXPECT_TRUE (temp.defaultPresetsFolder().isDirectory());

    const auto chosen = temp.home().getChildFile ("My Presets");
    chosen.createDirectory();
    const auto aFile = temp.home().getChildFile ("file.txt");
    aFile.replaceWithText ("x");

    struct Case { const char* what; juce::String setting; juce::String expected; };
    const Case cases[] = {
        { "existing absolute folder", chosen.getFullPathName(),                          chosen.getFullPathName() + "/" },
        { "with trailing separator",  chosen.getFullPathName() + "/",                    chosen.getFullPathName() + "/" },
        { "a file, not a folder",     aFile.getFullPathName(),                           fallback },
        { "missing folder",           temp.home().getChildFile ("gone").getFullPathName(), fallback },
        { "relative path",            "My Presets",                                      fallback },
        { "empty",                    "",                                                fallback },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        store->setValue ("specialPresetsDirectory", c.setting);
        EXPECT_EQ (store->getPresetsDirectory(), c.expected);
    }
}

TEST_F (SettingsTest, AnAbsoluteSettingSurvivesTheNextRun)
{
    const auto chosen = temp.home().getChildFile ("Library");
    chosen.createDirectory();

    makeStore()->setValue ("specialPresetsDirectory", chosen.getFullPathName());

    auto store = makeStore();
    EXPECT_EQ (store->getValue ("specialPresetsDirectory", {}), chosen.getFullPathName());
    EXPECT_EQ (store->getPresetsDirectory(), chosen.getFullPathName() + "/");

    // An absolute value is left alone even when the folder is gone.
    chosen.deleteRecursively();
    auto later = makeStore();
    EXPECT_EQ (later->getValue ("specialPresetsDirectory", {}), chosen.getFullPathName());
}
