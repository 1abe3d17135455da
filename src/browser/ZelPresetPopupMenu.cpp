/*
 * Walks the presets tree depth first into nested menus, noting each preset's id and path in
 * itemPaths, and turns a chosen id back into a load through that map. One Counters object goes by
 * reference through the recursion, so ids and the folder limit span the whole tree. A choice is
 * looked up in the latest build, since each build empties the map first.
 */
#include "browser/ZelPresetPopupMenu.h"

#include "browser/FolderOpener.h"
#include "presets/PresetLibrary.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

ZelPresetPopupMenu::ZelPresetPopupMenu (ZelCore* processorToUse)
    : processor (processorToUse)
{
}

juce::PopupMenu ZelPresetPopupMenu::getPopupMenu()
{
    itemPaths.clear();
    currentPath = processor->getCurrentPresetPath();

    juce::PopupMenu menu;
    menu.addItem (showFolderItemId, "Show Presets Folder...", true, false);
    menu.addSeparator();

    Counters counters;
    addPresetFolder (menu, processor->getPresetsDirectory(), counters);
    return menu;
}

void ZelPresetPopupMenu::addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath, Counters& counters)
{
    if (! juce::File::isAbsolutePath (folderPath))
        return;

    const juce::File folder (juce::File::addTrailingSeparator (folderPath));

    // The post-increment lets calls 1 to 1001 pass (they see 0 to 1000); a later call sees 1001 or
    // more and leaves its menu empty.
    if (counters.folders++ >= maxFolders)
        return;

    const auto contents = PresetLibrary::listFolder (folder, processor->getProperties().presetExtension);

    for (const auto& file : contents.presetFiles)
    {
        // Three files in the top folder get 100 to 102, and the first file found below it gets
        // 103.
        const int id = firstPresetItemId + counters.items++;
        const auto path = file.getFullPathName();
        const bool isCurrent = currentPath.isNotEmpty() && currentPath.equalsIgnoreCase (path);

        menu.addItem (id, file.getFileNameWithoutExtension(), true, isCurrent);
        itemPaths[id] = path;
    }

    for (const auto& subfolder : contents.subfolders)
    {
        const auto subfolderPath = subfolder.getFullPathName();

        juce::PopupMenu subMenu;
        addPresetFolder (subMenu, subfolderPath, counters);

        // An empty sub-menu is still listed; juce::PopupMenu shows it disabled.
        const bool onCurrentPath = currentPath.isNotEmpty()
                                && currentPath.startsWith (juce::File::addTrailingSeparator (subfolderPath));

        // The separator in the test above keeps folder "Pad" unticked for a preset inside "Pads".
        menu.addSubMenu (subfolder.getFileName(), std::move (subMenu), true,
                         std::unique_ptr<juce::Drawable>(), onCurrentPath, 0);
    }
}

void ZelPresetPopupMenu::menuItemSelected (int itemId)
{
    if (itemId == showFolderItemId)
    {
        const auto folder = processor->getPresetsDirectory();

        // juce::File expects an absolute path, so an empty or relative setting opens nothing.
        if (juce::File::isAbsolutePath (folder))
            FolderOpener::show (juce::File (folder));
    }
    else if (itemId >= firstPresetItemId)
    {
        // An id this build did not hand out names no file; loading "nothing" would only wipe
        // the current sound back to the defaults.
        if (const auto found = itemPaths.find (itemId); found != itemPaths.end())
            processor->loadPresetFile (found->second);
    }
}
