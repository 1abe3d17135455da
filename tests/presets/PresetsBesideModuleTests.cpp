#include "common/TempHome.h"
#include "presets/ZelProperties.h"

// This binary runs from a folder of its own: a "Halvane/presets" folder beside it is the
// presets folder of a plug-in shipped with its presets.
TEST (PresetsBesideModule, WinOverTheUserSetting)
{
    TempHome temp;
    const auto beside = juce::File::getSpecialLocation (juce::File::currentExecutableFile)
                            .getParentDirectory().getChildFile ("Halvane/presets");
    beside.createDirectory();

    ZelProperties store ("Halvane", "halvane", nullptr, 0);
    const auto chosen = temp.home().getChildFile ("chosen");
    chosen.createDirectory();
    store.setValue ("specialPresetsDirectory", chosen.getFullPathName());

    EXPECT_EQ (store.getPresetsDirectory(), beside.getFullPathName() + juce::File::getSeparatorString());

    beside.getParentDirectory().deleteRecursively();
    EXPECT_EQ (store.getPresetsDirectory(), chosen.getFullPathName() + juce::File::getSeparatorString());
}
