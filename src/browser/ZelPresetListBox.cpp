#include "browser/ZelPresetListBox.h"

#include "editor/ZelButton.h"
#include "presets/PresetLibrary.h"

#include <HalvaneBinaryData.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace
{
const juce::Colour selectedRowColour (0xFF3B3F40);
const juce::Colour oddRowColour (0xFF1A1A1A);
const juce::Colour evenRowColour (0xFF1F1F1F);
const juce::Colour selectedTextColour (0xFFCCCCCC);
const juce::Colour textColour (0xFFAAAAAA);

juce::String starSvg()
{
    return juce::String::fromUTF8 (HalvaneBinaryData::star_svg, HalvaneBinaryData::star_svgSize);
}

juce::String firstTag (const PresetEntry& entry)
{
    return entry.tags.isEmpty() ? juce::String() : entry.tags[0];
}

juce::File folderFromPath (const juce::String& path)
{
    return juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
}
} // namespace

//==================================================================================================
namespace
{
/** The one thread that scans for every list of the process. A list never waits for it, so it
    outlives the lists: it ends with the process (or the plug-in module), after its last job. */
juce::ThreadPool& scanWorker()
{
    static juce::ThreadPool worker (1);
    return worker;
}
} // namespace

/** One scan: reads the favourites, lists the files, builds an entry per file into its own
    result and finds the favourites no entry has, then posts the result to the list on the
    message thread. A cancelled scan stops at its next file and posts nothing. */
class ZelPresetListBox::ScanJob : public juce::ThreadPoolJob
{
public:
    ScanJob (ZelPresetListBox& owner, std::shared_ptr<ScanResult> resultToFill,
             std::function<juce::Array<juce::File>()> listFiles)
        : juce::ThreadPoolJob ("preset scan"),
          list (&owner),
          result (std::move (resultToFill)),
          listing (std::move (listFiles)),
          presetsFolder (folderFromPath (owner.presetsFolder))
    {
    }

    JobStatus runJob() override
    {
        if (result->cancelled)
            return jobHasFinished;

        const auto favourites = PresetLibrary::readFavourites (presetsFolder);
        const auto files = listing();
        listing = nullptr;   // frees what the listing held (the previous scan's entries) here
        std::unordered_set<juce::String> scannedKeys;
        result->entries.ensureStorageAllocated (files.size());

        for (int i = 0; i < files.size(); ++i)
        {
            if (result->cancelled || shouldExit())
                return jobHasFinished;

            const auto entry = PresetEntry::build (i, files.getReference (i), presetsFolder, favourites);
            scannedKeys.insert (entry.favouriteKey().toLowerCase());
            result->entries.add (entry);
        }

        // Favourites whose preset is not here right now (moved away, unreadable) are kept when
        // the favourites file is rewritten instead of being dropped.
        for (const auto& key : favourites)
            if (key.isNotEmpty() && scannedKeys.insert (key.toLowerCase()).second)
                result->unmatchedFavourites.add (key);

        // The list may be gone by the time the message thread gets to this.
        juce::MessageManager::callAsync ([target = list, done = result]
        {
            if (target != nullptr)
                target->publish (done);
        });

        return jobHasFinished;
    }

private:
    const juce::Component::SafePointer<ZelPresetListBox> list;
    const std::shared_ptr<ScanResult> result;
    std::function<juce::Array<juce::File>()> listing;
    const juce::File presetsFolder;
};

//==================================================================================================
ZelPresetListBox::ZelPresetListBox (const juce::String& folder, float zoom)
    : table ({}, this),
      scale (zoom),
      presetsFolder (folder),
      favouriteStar (createRecolouredIcon (starSvg(), juce::Colour (0xFF0BA9E3))),
      plainStar (createRecolouredIcon (starSvg(), juce::Colour (0xFF565656)))
{
    font = juce::Font (22.0f * scale, juce::Font::plain);
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (0);
    addAndMakeVisible (table);
    setUpColumns();
}

ZelPresetListBox::~ZelPresetListBox()
{
    cancelScan();
    table.setModel (nullptr);
}

void ZelPresetListBox::cancelScan()
{
    // Never waits: the job notices at its next file, and whatever it posts is dropped because
    // it is no longer the current scan.
    if (currentScan != nullptr)
        currentScan->cancelled = true;

    currentScan.reset();
}

//==================================================================================================
void ZelPresetListBox::setUpColumns()
{
    const auto s = scale;
    table.setRowHeight (juce::jmax (1, (int) (32.0f * s)));

    auto& header = table.getHeader();
    header.setStretchToFitActive (false);
    header.removeAllColumns();

    constexpr auto columnFlags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn (" ", favouriteColumn, (int) (40 * s), (int) (40 * s), (int) (70 * s), columnFlags);
    header.addColumn ("NAME", nameColumn, (int) (400 * s), (int) (minNameWidth * s), (int) (1000 * s), columnFlags);
    header.addColumn ("TAGS", tagsColumn, (int) (120 * s), (int) (minTagsWidth * s), (int) (500 * s), columnFlags);
    header.addColumn ("SOUNDBANK", soundbankColumn, (int) (200 * s), (int) (minSoundbankWidth * s), (int) (800 * s), columnFlags);

    table.getVerticalScrollBar().setAutoHide (true);
    table.getViewport()->setScrollBarThickness ((int) (20.0f * s));
    table.setHeaderHeight ((int) (50.0f * s));
}

int ZelPresetListBox::getMinimumWidth (float s)
{
    return (int) std::ceil ((40.0f + minNameWidth + minTagsWidth + minSoundbankWidth + 20.0f) * s) + 2;
}

void ZelPresetListBox::setScale (float newScale)
{
    scale = newScale;
    font = juce::Font (22.0f * scale, juce::Font::plain);
    setUpColumns();
    resized();
}

void ZelPresetListBox::resized()
{
    table.setBounds (getLocalBounds());
    table.updateContent();   // shows or hides the scroll bar for the current rows
    fitColumnsToWidth();
}

void ZelPresetListBox::fitColumnsToWidth()
{
    // The columns fill exactly the width beside the scroll bar: NAME gets the most, nothing
    // hides behind a horizontal scroll bar. Dragging a divider later keeps the total.
    auto& header = table.getHeader();
    const int width = table.getVisibleContentWidth();
    const int star = (int) (40.0f * scale);
    const int rest = juce::jmax (0, width - star);
    const int tags = (int) ((float) rest * 0.2f);
    const int bank = (int) ((float) rest * 0.24f);

    header.setStretchToFitActive (false);
    header.setColumnWidth (favouriteColumn, star);
    header.setColumnWidth (tagsColumn, tags);
    header.setColumnWidth (soundbankColumn, bank);
    header.setColumnWidth (nameColumn, rest - tags - bank);
    header.setStretchToFitActive (true);
    header.resizeAllColumnsToFit (width);
    table.updateContent();
}

//==================================================================================================
void ZelPresetListBox::loadList (juce::Array<juce::File> files)
{
    startScan ([files] { return files; });
}

void ZelPresetListBox::loadFolder (const juce::File& folder, const juce::String& extension)
{
    startScan ([folder, extension]
    {
        return folder == juce::File() ? juce::Array<juce::File>()
                                      : PresetLibrary::findPresetFiles (folder, extension, true);
    });
}

void ZelPresetListBox::startScan (std::function<juce::Array<juce::File>()> listing)
{
    // The rows that were selected are selected again when this scan's rows arrive.
    if (currentScan == nullptr)
        selectionToRestore = getSelectedPaths();

    cancelScan();

    // Freeing a large library's entries takes a while: the worker does it before it scans.
    auto previous = std::make_shared<std::pair<juce::Array<PresetEntry>, juce::Array<PresetEntry>>>();
    previous->first.swapWith (allEntries);
    previous->second.swapWith (displayedEntries);
    listing = [previous, list = std::move (listing)]() mutable
    {
        previous.reset();
        return list();
    };

    selectedBanks.clear();
    selectedTags.clear();
    table.updateContent();
    repaint();

    currentScan = std::make_shared<ScanResult>();
    scanWorker().addJob (new ScanJob (*this, currentScan, std::move (listing)), true);
}

void ZelPresetListBox::publish (const std::shared_ptr<ScanResult>& result)
{
    // A scan that was cancelled or replaced since it posted shows nothing.
    if (result == nullptr || result != currentScan || result->cancelled)
        return;

    currentScan.reset();
    allEntries.swapWith (result->entries);
    displayedEntries = allEntries;
    unmatchedFavourites.swapWith (result->unmatchedFavourites);

    resized();
    selectPaths (selectionToRestore);
    selectionToRestore.clear();
    repaint();
    entriesLoaded = true;
}

//==================================================================================================
void ZelPresetListBox::applyFilter (const juce::String& searchText)
{
    const auto selectedPaths = getSelectedPaths();
    displayedEntries.clearQuick();

    for (const auto& entry : allEntries)
    {
        if (favouritesOnly && ! entry.favourite)
            continue;

        if (! selectedBanks.isEmpty()
            && ! std::any_of (selectedBanks.begin(), selectedBanks.end(),
                              [&] (const juce::String& bank) { return bank.toLowerCase() == entry.bank.toLowerCase(); }))
            continue;

        if (! selectedTags.isEmpty()
            && ! std::any_of (selectedTags.begin(), selectedTags.end(),
                              [&] (const juce::String& tag) { return entry.tags.contains (tag, true); }))
            continue;

        if (! entry.name.containsIgnoreCase (searchText))
            continue;

        displayedEntries.add (entry);
    }

    resized();
    selectPaths (selectedPaths);
    repaint();
}

juce::StringArray ZelPresetListBox::getSelectedPaths() const
{
    juce::StringArray paths;
    const auto rows = table.getSelectedRows();
    const int last = table.getLastRowSelected();

    for (int i = 0; i < rows.size(); ++i)
        if (rows[i] != last && juce::isPositiveAndBelow (rows[i], displayedEntries.size()))
            paths.add (displayedEntries.getReference (rows[i]).path);

    if (table.isRowSelected (last) && juce::isPositiveAndBelow (last, displayedEntries.size()))
        paths.add (displayedEntries.getReference (last).path);

    return paths;
}

void ZelPresetListBox::selectPaths (const juce::StringArray& paths)
{
    // Row numbers of the paths first: one pass over the rows, however many are selected.
    std::unordered_map<juce::String, int> rowOfPath;

    for (const auto& path : paths)
        rowOfPath.emplace (path, -1);

    for (int row = 0; row < displayedEntries.size(); ++row)
        if (auto found = rowOfPath.find (displayedEntries.getReference (row).path); found != rowOfPath.end() && found->second < 0)
            found->second = row;

    juce::SparseSet<int> rows;
    int last = -1;

    for (const auto& path : paths)
    {
        if (const int row = rowOfPath[path]; row >= 0)
        {
            rows.addRange ({ row, row + 1 });
            last = row;
        }
    }

    if (rows.isEmpty())
    {
        table.deselectAllRows();
        return;
    }

    // The last row is selected last, so that it is the one the keys and the panel act on.
    rows.removeRange ({ last, last + 1 });
    table.setSelectedRows (rows, juce::dontSendNotification);
    table.selectRow (last, false, false);
}

juce::String ZelPresetListBox::getEmptyListMessage() const
{
    if (! displayedEntries.isEmpty())
        return {};

    if (isScanning())
        return "Reading the presets...";

    if (allEntries.isEmpty())
        return "No presets in this folder";

    return "No presets match the search and filters";
}

void ZelPresetListBox::selectFile (const juce::String& path)
{
    if (path.isEmpty())
        return;

    for (int row = 0; row < displayedEntries.size(); ++row)
    {
        if (displayedEntries.getReference (row).path == path)
        {
            table.selectRow (row, false, true);
            table.scrollToEnsureRowIsOnscreen (row);
            return;
        }
    }
}

bool ZelPresetListBox::saveFavourites()
{
    return PresetLibrary::writeFavourites (folderFromPath (presetsFolder), allEntries, unmatchedFavourites);
}

//==================================================================================================
int ZelPresetListBox::getNumRows()
{
    return displayedEntries.size();
}

PresetEntry ZelPresetListBox::getDisplayedEntry (int row) const
{
    return juce::isPositiveAndBelow (row, displayedEntries.size()) ? displayedEntries.getReference (row) : PresetEntry();
}

PresetEntry* ZelPresetListBox::getSelectedEntry()
{
    const int row = table.getLastRowSelected();

    if (table.isRowSelected (row) && juce::isPositiveAndBelow (row, displayedEntries.size()))
        return &displayedEntries.getReference (row);

    return nullptr;
}

void ZelPresetListBox::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    g.fillAll (selected ? selectedRowColour : (row % 2 != 0 ? oddRowColour : evenRowColour));
}

void ZelPresetListBox::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool selected)
{
    g.setColour (selected ? selectedTextColour : textColour);
    g.setFont (font);

    const auto entry = getDisplayedEntry (row);

    if (columnId == favouriteColumn)
    {
        const auto area = juce::Rectangle<int> (5, 0, width - 4, height).toFloat();
        const auto placement = juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid;

        if (entry.favourite)
            favouriteStar->drawWithin (g, area, placement, 1.0f);
        else
            plainStar->drawWithin (g, area, placement, 0.8f);

        return;
    }

    juce::String text;

    if (columnId == nameColumn)           text = entry.name;
    else if (columnId == tagsColumn)      text = entry.tags.joinIntoString (" ");
    else if (columnId == soundbankColumn) text = entry.category;

    // The text stays inside its cell, so a cut name ends in a visible ellipsis.
    const int pad = cellPadding (scale);
    g.drawText (text, juce::Rectangle<int> (pad, 0, width - 2 * pad, height), juce::Justification::centredLeft, true);
}

int ZelPresetListBox::cellPadding (float s)
{
    return juce::jmax (2, (int) (8.0f * s));
}

void ZelPresetListBox::paintOverChildren (juce::Graphics& g)
{
    const auto message = getEmptyListMessage();

    if (message.isEmpty())
        return;

    // In the middle of the empty rows.
    const auto rows = getLocalBounds().withTrimmedTop (table.getHeaderHeight()).reduced (cellPadding (scale) * 2, 0);
    g.setColour (textColour.withAlpha (0.7f));
    g.setFont (font);
    g.drawFittedText (message, rows.withSizeKeepingCentre (rows.getWidth(), table.getRowHeight() * 2),
                      juce::Justification::centred, 2);
}

void ZelPresetListBox::cellClicked (int row, int columnId, const juce::MouseEvent&)
{
    if (columnId != favouriteColumn || ! juce::isPositiveAndBelow (row, displayedEntries.size()))
        return;

    auto& shown = displayedEntries.getReference (row);
    shown.favourite = ! shown.favourite;

    for (auto& entry : allEntries)
    {
        if (entry.index == shown.index)
        {
            entry.favourite = ! entry.favourite;
            break;
        }
    }

    saveFavourites();
    repaint();
}

void ZelPresetListBox::cellDoubleClicked (int, int, const juce::MouseEvent&)
{
    doubleClicked = true;
    sendChangeMessage();
}

void ZelPresetListBox::returnKeyPressed (int)
{
    doubleClicked = true;
    sendChangeMessage();
}

void ZelPresetListBox::selectedRowsChanged (int)
{
    sendChangeMessage();
}

void ZelPresetListBox::sortOrderChanged (int columnId, bool forwards)
{
    const auto natural = [forwards] (const juce::String& a, const juce::String& b)
    {
        const int c = a.compareNatural (b);
        return forwards ? c < 0 : c > 0;
    };

    // The selection stays on the files that were selected, wherever they move to.
    const auto selectedPaths = getSelectedPaths();

    // Stable sorts keep equal entries in scan order.
    auto* first = displayedEntries.begin();
    auto* last = displayedEntries.end();

    switch (columnId)
    {
        case favouriteColumn:
            // Favourites first, whichever way the arrow points.
            std::stable_sort (first, last, [] (const PresetEntry& a, const PresetEntry& b) { return a.favourite && ! b.favourite; });
            break;
        case nameColumn:
            std::stable_sort (first, last, [&] (const PresetEntry& a, const PresetEntry& b) { return natural (a.name, b.name); });
            break;
        case tagsColumn:
            std::stable_sort (first, last, [&] (const PresetEntry& a, const PresetEntry& b) { return natural (firstTag (a), firstTag (b)); });
            break;
        case soundbankColumn:
            std::stable_sort (first, last, [&] (const PresetEntry& a, const PresetEntry& b) { return natural (a.bank, b.bank); });
            break;
        default:
            break;
    }

    table.updateContent();
    selectPaths (selectedPaths);
    repaint();
}
