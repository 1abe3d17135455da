#pragma once

#include "browser/IZelPresetPopupMenu.h"

#include <map>

class ZelCore;

/** The menu behind the preset bar: "Show Presets Folder..." and the whole presets tree, one
    sub-menu per folder, each folder's files before its subfolders, all in file order.

        4          Show Presets Folder...
        -------
        100...     the tree, ids in depth-first order (stable while the tree is unchanged)

    The current preset and every folder on its path are ticked. At most 1001 folders are visited
    in one build, which bounds the walk through a huge or looping tree. Message thread only. */
class ZelPresetPopupMenu final : public IZelPresetPopupMenu
{
public:
    /** The processor is not owned and must outlive the menu. */
    explicit ZelPresetPopupMenu (ZelCore* processor);

    /** Scans the presets folder again and builds the menu; the item ids stay valid for
        menuItemSelected until the next build. */
    juce::PopupMenu getPopupMenu() override;

    /** 4 opens the presets folder in the file manager, 100 and above loads that item's file
        (an id the last build did not hand out loads nothing), anything else (0 for a dismissed
        menu) does nothing. */
    void menuItemSelected (int itemId) override;

    static constexpr int showFolderItemId = 4;
    static constexpr int firstPresetItemId = 100;
    static constexpr int maxFolders = 1001;

    /** Item id to full path of the preset file, filled while the menu is built. */
    const std::map<int, juce::String>& getItemPaths() const noexcept { return itemPaths; }

private:
    std::map<int, juce::String> itemPaths;
    juce::String currentPath;
    ZelCore* processor;

    struct Counters
    {
        int folders = 0;
        int items = 0;
    };

    void addPresetFolder (juce::PopupMenu& menu, const juce::String& folderPath, Counters& counters);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelPresetPopupMenu)
};
