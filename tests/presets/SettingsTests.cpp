/*
 * Checks how the settings store finds its file, saves values and picks the presets folder. The
 * tests build a store over a temporary home, then look both at the store's answers and at the text
 * of the file on disk. Where a test needs a second run of the program, it builds another store,
 * which can know the earlier values only through the file. The place of that file comes from the
 * environment, so the tests that move it change a variable before they build the store.
 */
#include "common/TempHome.h"
#include "presets/ZelProperties.h"

namespace
{
// The hint argument is left at its default here, so on a first run building the store is enough to
// create the settings file.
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
    // A key the file does not hold gives back the caller's own default, here "99".
    EXPECT_EQ (store->getValue ("BrowserScale", "99"), "99");
}

#ifdef _WIN32
TEST_F (SettingsTest, AppDataMovesTheSettingsFileAndTheShellsOwnFolderKeepsJucesPlaces)
{
    // A program started with APPDATA elsewhere (as the tests run): the settings and presets follow.
    const auto appData = temp.home().getChildFile ("elsewhere/Roaming");
    // Set before the store is built, because the constructor already writes the settings file.
    _wputenv_s (L"APPDATA", appData.getFullPathName().toWideCharPointer());
    {
        // The inner block ends this store's life before APPDATA is changed again below.
        auto store = makeStore();
        EXPECT_TRUE (appData.getChildFile ("Quillfen/Halvane.xml").existsAsFile());
        EXPECT_EQ (store->getPresetsDirectory(),
                   appData.getChildFile ("Quillfen/Halvane/presets").getFullPathName() + juce::File::getSeparatorString());
    }

    // APPDATA as Windows sets it, naming the folder the shell gives JUCE: the relative folder
    // name, so the user's file and the all-users file are where JUCE has always put them. Built
    // without the hint, so nothing is written into that folder.
    const auto shell = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    ASSERT_NE (shell, juce::File());
    _wputenv_s (L"APPDATA", shell.getFullPathName().toWideCharPointer());
    ZelProperties untouched ("Halvane", "halvane", nullptr, 0, false);
    EXPECT_EQ (untouched.storageOptions.folderName, "Quillfen");
    EXPECT_EQ (untouched.storageOptions.getDefaultFile(), shell.getChildFile ("Quillfen/Halvane.xml"));
}
#else
TEST_F (SettingsTest, XdgConfigHomeMovesTheSettingsFile)
{
    const auto config = temp.home().getChildFile ("elsewhere/config");
    // The last argument, 1, replaces a value the variable already has.
    setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    auto store = makeStore();

    EXPECT_TRUE (config.getChildFile ("Quillfen/Halvane.xml").existsAsFile());
    EXPECT_EQ (store->getPresetsDirectory(), config.getChildFile ("Quillfen/Halvane/presets").getFullPathName() + juce::File::getSeparatorString());
    // The environment belongs to the whole process, so the value could otherwise reach later
    // tests. A failed EXPECT above does not end the test, so this line still runs.
    unsetenv ("XDG_CONFIG_HOME");
}
#endif

TEST_F (SettingsTest, ValuesAreSavedAtOnceAndKeysIgnoreCase)
{
    {
        // The block destroys this store before the file is edited by hand, so it cannot write over
        // the edit.
        auto store = makeStore();
        store->setValue ("BrowserScale", "1.25");
        // Written immediately, not after the save delay.
        EXPECT_TRUE (temp.settingsFile().loadFileAsString().contains ("1.25"));
    }

    // A key written in capitals by hand is still found.
    auto text = temp.settingsFile().loadFileAsString();
    // The new entry goes in front of the closing tag. Without that exact tag nothing would be
    // replaced, and the last check would get its default "1.0" instead of "1.5".
    temp.settingsFile().replaceWithText (text.replace ("</PROPERTIES>", "  <VALUE name=\"SCALE\" val=\"1.5\"/>\r\n</PROPERTIES>"));

    auto store = makeStore();
    EXPECT_EQ (store->getValue ("browserscale", "99"), "1.25");
    EXPECT_EQ (store->getValue ("scale", "1.0"), "1.5");
}

TEST_F (SettingsTest, PresetsFolderPrecedenceOfUserSettingAndFallback)
{
    auto store = makeStore();
    // The store's answer ends in a separator and a JUCE full path does not, so it is added here.
    const auto fallback = temp.defaultPresetsFolder().getFullPathName() + juce::File::getSeparatorString();

    // Fresh: the fallback beside the settings file, created on demand.
    EXPECT_EQ (store->getPresetsDirectory(), fallback);
    EXPECT_TRUE (temp.defaultPresetsFolder().isDirectory());

    const auto chosen = temp.home().getChildFile ("My Presets");
    chosen.createDirectory();
    const auto aFile = temp.home().getChildFile ("file.txt");
    aFile.replaceWithText ("x");

    struct Case { const char* what; juce::String setting; juce::String expected; };
    // The second case must end in one separator, not two. The relative case names a folder that
    // does exist under the temporary home, and is still turned down.
    const Case cases[] = {
        { "existing absolute folder", chosen.getFullPathName(),                          chosen.getFullPathName() + juce::File::getSeparatorString() },
        { "with trailing separator",  chosen.getFullPathName() + juce::File::getSeparatorString(),                    chosen.getFullPathName() + juce::File::getSeparatorString() },
        { "a file, not a folder",     aFile.getFullPathName(),                           fallback },
        { "missing folder",           temp.home().getChildFile ("gone").getFullPathName(), fallback },
        { "relative path",            "My Presets",                                      fallback },
        { "empty",                    "",                                                fallback },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // One store serves the whole table, so a fallback case that follows an accepted folder
        // also shows that the earlier folder is not remembered.
        store->setValue ("specialPresetsDirectory", c.setting);
        EXPECT_EQ (store->getPresetsDirectory(), c.expected);
    }
}

TEST_F (SettingsTest, AnAbsoluteSettingSurvivesTheNextRun)
{
    const auto chosen = temp.home().getChildFile ("Library");
    chosen.createDirectory();

    // The temporary store is gone at the end of this statement, so the next one has to read the
    // value from the file.
    makeStore()->setValue ("specialPresetsDirectory", chosen.getFullPathName());

    auto store = makeStore();
    EXPECT_EQ (store->getValue ("specialPresetsDirectory", {}), chosen.getFullPathName());
    EXPECT_EQ (store->getPresetsDirectory(), chosen.getFullPathName() + juce::File::getSeparatorString());

    // An absolute value is left alone even when the folder is gone.
    chosen.deleteRecursively();
    // The stored text and the folder in use are separate things: a missing folder gives the
    // fallback in the precedence test, yet the user's text stays in the settings.
    auto later = makeStore();
    EXPECT_EQ (later->getValue ("specialPresetsDirectory", {}), chosen.getFullPathName());
}
