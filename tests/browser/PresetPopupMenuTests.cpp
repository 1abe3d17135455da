/*
 * Writes preset files into a temporary home, builds the preset menu over them and compares it with
 * the tree that is expected. flatten turns the nested JUCE menu into a plain list of lines, so
 * order, ids, ticks and enabled states can be checked in one comparison. Presets have to be on
 * disk before getPopupMenu runs, and the ids used for selection come from the menu built last.
 */
#include "browser/ZelPresetPopupMenu.h"
#include "common/TempHome.h"
#include "presets/PresetTestFiles.h"
#include "processor/ZelCore.h"

namespace
{
/** One menu line, flattened depth first: the sub-menu path, the text, id and tick. */
struct Line
{
    // Includes the names of the enclosing folders, such as "Bank 10/Deep/Sub", so equal file names
    // in different folders stay distinct.
    juce::String text;
    int id = 0;
    bool ticked = false;
    bool enabled = false;
    bool isSubMenu = false;
    bool isSeparator = false;

    bool operator== (const Line& other) const
    {
        return text == other.text && id == other.id && ticked == other.ticked && enabled == other.enabled
            && isSubMenu == other.isSubMenu && isSeparator == other.isSeparator;
    }
};

// GoogleTest prints both lists through this operator when a comparison fails.
std::ostream& operator<< (std::ostream& out, const Line& line)
{
    return out << line.text << " #" << line.id << (line.ticked ? " ticked" : "") << (line.enabled ? "" : " disabled");
}

// Adds a folder's own line before the lines of its contents, which gives the depth-first order the
// expected lists use.
void flatten (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<Line>& lines)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back ({ prefix + item.text, item.itemID, item.isTicked, item.isEnabled,
                           item.subMenu != nullptr, item.isSeparator });

        // Inside "Bank 10", the item "Deep" passes on the prefix "Bank 10/Deep/". An empty
        // sub-menu adds nothing beyond its own line.
        if (item.subMenu != nullptr)
            flatten (*item.subMenu, prefix + item.text + "/", lines);
    }
}

std::vector<Line> linesOf (const juce::PopupMenu& menu)
{
    std::vector<Line> lines;
    flatten (menu, {}, lines);
    return lines;
}

Line item (const char* text, int id, bool ticked = false) { return { text, id, ticked, true, false, false }; }
// Folders have id 0, because only preset files take numbers from 100 up.
Line folder (const char* text, bool ticked = false, bool enabled = true) { return { text, 0, ticked, enabled, true, false }; }

/** A presets folder laid out before the processor starts, so no factory presets are installed
    beside it (installation only runs while the folder has no subfolder). */
class PresetMenuTest : public TempHomeTest
{
protected:
    // The base class member temp is constructed first, so the home is already redirected when this
    // path is taken.
    juce::File presets = temp.defaultPresetsFolder();

    void writeTree()
    {
        // "Pad 10" and "Pad 2" tell number-aware sorting from plain text sorting, and readme.txt
        // must not show up in the menu.
        for (auto* path : { "Pad 10.halvane", "Pad 2.halvane", "Init.halvane", "Bank 10/Top.halvane",
                            "Bank 10/Deep/Sub.halvane", "Bank 2/Lead.halvane", "Bank 2/readme.txt" })
            writePresetFile (presets, path);

        presets.getChildFile ("Empty").createDirectory();
    }
};
} // namespace

TEST_F (PresetMenuTest, ListsTheTreeDepthFirstWithStableIds)
{
    writeTree();
    ZelCore processor;
    ZelPresetPopupMenu menu (&processor);
    // With no current preset, no line may be ticked.
    processor.setCurrentPresetPath ({});

    // Files come before sub-folders at each level, and ids run on through nested folders: "Bank
    // 2/Lead" is 103 and "Bank 10/Top" continues with 104.
    const std::vector<Line> expected {
        item ("Show Presets Folder...", 4),
        { {}, 0, false, true, false, true },
        item ("Init", 100),
        item ("Pad 2", 101),
        item ("Pad 10", 102),
        folder ("Bank 2"),
        item ("Bank 2/Lead", 103),
        folder ("Bank 10"),
        item ("Bank 10/Top", 104),
        folder ("Bank 10/Deep"),
        item ("Bank 10/Deep/Sub", 105),
        folder ("Empty", false, false),
    };

    EXPECT_EQ (linesOf (menu.getPopupMenu()), expected);
    // A second build must start again at 100 instead of counting on from 106.
    EXPECT_EQ (linesOf (menu.getPopupMenu()), expected);

    const auto& paths = menu.getItemPaths();
    ASSERT_EQ (paths.size(), 6u);
    EXPECT_EQ (paths.at (101), presets.getChildFile ("Pad 2.halvane").getFullPathName());
    EXPECT_EQ (paths.at (105), presets.getChildFile ("Bank 10/Deep/Sub.halvane").getFullPathName());
}

TEST_F (PresetMenuTest, TicksTheCurrentFileAndEveryFolderOnItsPath)
{
    writeTree();
    ZelCore processor;
    ZelPresetPopupMenu menu (&processor);

    // Builds the menu anew on each call, so the ticks reflect the path set just before.
    auto ticked = [&]
    {
        juce::StringArray texts;
        for (const auto& line : linesOf (menu.getPopupMenu()))
            if (line.ticked)
                texts.add (line.text);
        return texts;
    };

    processor.setCurrentPresetPath (presets.getChildFile ("Bank 10/Deep/Sub.halvane").getFullPathName());
    EXPECT_EQ (ticked(), juce::StringArray ({ "Bank 10", "Bank 10/Deep", "Bank 10/Deep/Sub" }));

    processor.setCurrentPresetPath (presets.getChildFile ("Pad 2.halvane").getFullPathName());
    EXPECT_EQ (ticked(), juce::StringArray ({ "Pad 2" }));

    // A sibling folder whose name starts like the current one is not on the path.
    writePresetFile (presets, "Bank 1/Other.halvane");
    processor.setCurrentPresetPath (presets.getChildFile ("Bank 10/Top.halvane").getFullPathName());
    EXPECT_EQ (ticked(), juce::StringArray ({ "Bank 10", "Bank 10/Top" }));

    // This file shares its name with "Bank 10/Top" but lies outside the presets folder, so
    // matching by name alone would fail here.
    processor.setCurrentPresetPath (temp.home().getChildFile ("Elsewhere/Top.halvane").getFullPathName());
    EXPECT_TRUE (ticked().isEmpty());
}

TEST_F (PresetMenuTest, ChoosingAnItemLoadsItsFileAndNothingElseLoadsAnything)
{
    writeTree();
    ZelCore processor;
    ZelPresetPopupMenu menu (&processor);
    // Build the menu first, so that ids 100 to 105 stand for the six presets.
    menu.getPopupMenu();

    const auto before = processor.getCurrentPresetPath();

    // 99 and 106 lie just outside the preset ids. 4 is left out because it belongs to the "Show
    // Presets Folder..." item.
    for (int id : { 0, 1, 5, 99, 106, 5000 })
    {
        menu.menuItemSelected (id);
        EXPECT_EQ (processor.getCurrentPresetPath(), before) << id;
    }

    menu.menuItemSelected (103);
    EXPECT_EQ (processor.getCurrentPresetPath(), presets.getChildFile ("Bank 2/Lead.halvane").getFullPathName());
    EXPECT_EQ (processor.getCurrentPresetName(), "Lead");
    // Reading a parameter shows that the file's contents were applied, not just its path and name.
    EXPECT_EQ (processor.getParams().idMap["effectreverbamount"]->get(), 0.5f);
}

TEST_F (PresetMenuTest, VisitsAtMostOneThousandAndOneFolders)
{
    // The presets folder itself is the first visit, so 1000 of these 1003 subfolders are read;
    // the last three (in file order) stay as empty, disabled sub-menus.
    for (int i = 1; i <= 1003; ++i)
        writePresetFile (presets, "F " + juce::String (i) + "/P.halvane");

    ZelCore processor;
    ZelPresetPopupMenu menu (&processor);
    const auto lines = linesOf (menu.getPopupMenu());

    int folders = 0, emptyFolders = 0, items = 0;

    for (const auto& line : lines)
    {
        if (line.isSubMenu)
        {
            ++folders;
            // A folder that was not read has no contents and is therefore disabled.
            emptyFolders += line.enabled ? 0 : 1;
        }
        else if (line.id >= 100)
        {
            ++items;
        }
    }

    EXPECT_EQ (folders, 1003);
    EXPECT_EQ (items, 1000);
    EXPECT_EQ (emptyFolders, 3);
    // Number-aware order puts "F 1003" last; plain text order would end with "F 999".
    EXPECT_EQ (lines.back().text, "F 1003");
    EXPECT_FALSE (lines.back().enabled);
    // The highest id is 1099, the thousandth preset counted from 100, and belongs to the last
    // folder read.
    EXPECT_EQ (menu.getItemPaths().rbegin()->second, presets.getChildFile ("F 1000/P.halvane").getFullPathName());
}

TEST_F (PresetMenuTest, EmptyPresetsFolderGivesOnlyTheFolderItem)
{
    // The processor comes first because its start may install factory presets; emptying the folder
    // afterwards makes sure none are left.
    ZelCore processor;
    presets.deleteRecursively();
    presets.createDirectory();

    ZelPresetPopupMenu menu (&processor);
    const std::vector<Line> expected { item ("Show Presets Folder...", 4), { {}, 0, false, true, false, true } };

    EXPECT_EQ (linesOf (menu.getPopupMenu()), expected);
    EXPECT_TRUE (menu.getItemPaths().empty());
}
