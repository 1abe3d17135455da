#include "browser/ZelPresetListBox.h"

#include "editor/ZelButton.h"
#include "presets/PresetLibrary.h"

#include <HalvaneBinaryData.h>

#include <algorithm>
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
/** One scan: reads the favourites, lists the folder when asked to, builds an entry per file into the list's scanned
    arrays and finds the favourites no entry has, then asks the message thread to publish. An
    interrupted scan publishes nothing. */
class ZelPresetListBox::ScanJob : public juce::ThreadPoolJob
{
public:
    ScanJob (ZelPresetListBox& listToFill, std::function<juce::Array<juce::File>()> listFiles)
        : juce::ThreadPoolJob ("preset scan"),
          list (listToFill),
          listing (std::move (listFiles)),
          presetsFolder (folderFromPath (list.presetsFolder))
    {
    }

    JobStatus runJob() override
    {
        const auto favourites = PresetLibrary::readFavourites (presetsFolder);
        const auto files = listing();
        std::unordered_set<juce::String> scannedKeys;

        for (int i = 0; i < files.size(); ++i)
        {
            if (shouldExit())
                return jobHasFinished;

            const auto entry = PresetEntry::build (i, files.getReference (i), presetsFolder, favourites);
            scannedKeys.insert (entry.favouriteKey().toLowerCase());
            list.scannedEntries.add (entry);
            list.scannedDisplay.add (entry);
        }

        // Favourites whose preset is not here right now (moved away, unreadable) are kept when
        // the favourites file is rewritten instead of being dropped.
        for (const auto& key : favourites)
            if (key.isNotEmpty() && scannedKeys.insert (key.toLowerCase()).second)
                list.scannedUnmatchedFavourites.add (key);

        list.triggerAsyncUpdate();
        return jobHasFinished;
    }

private:
    ZelPresetListBox& list;
    const std::function<juce::Array<juce::File>()> listing;
    const juce::File presetsFolder;
};

//==================================================================================================
ZelPresetListBox::ZelPresetListBox (const juce::String& folder, float zoom)
    : table ({}, this),
      scale (zoom),
      presetsFolder (folder),
      favouriteStar (createRecolouredIcon (starSvg(), juce::Colour (0xFF0BA9E3))),
      plainStar (createRecolouredIcon (starSvg(), juce::Colour (0xFF565656))),
      worker (std::make_unique<juce::ThreadPool> (1))
{
    font = juce::Font (22.0f * scale, juce::Font::plain);
    table.setMultipleSelectionEnabled (true);
    table.setOutlineThickness (0);
    addAndMakeVisible (table);
    setUpColumns();
}

ZelPresetListBox::~ZelPresetListBox()
{
    stopScan();
    worker.reset();
    table.setModel (nullptr);
}

void ZelPresetListBox::stopScan()
{
    // The job checks between files, so this waits for about one file's read. It never gives
    // up waiting: a job still appending must not meet a new scan's arrays.
    while (! worker->removeAllJobs (true, 1000))
        ;
    cancelPendingUpdate();
    scanning = false;
}

//==================================================================================================
void ZelPresetListBox::setUpColumns()
{
    const auto s = scale;
    table.setRowHeight (juce::jmax (1, (int) (32.0f * s)));

    auto& header = table.getHeader();
    header.removeAllColumns();

    constexpr auto flags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn (" ", favouriteColumn, (int) (40 * s), (int) (40 * s), (int) (70 * s), flags);
    header.addColumn ("NAME", nameColumn, (int) (400 * s), (int) (100 * s), (int) (1000 * s), flags);
    header.addColumn ("TAGS", tagsColumn, (int) (120 * s), (int) (120 * s), (int) (500 * s), flags);
    header.addColumn ("SOUNDBANK", soundbankColumn, (int) (200 * s), (int) (50 * s), (int) (800 * s), flags);

    table.getVerticalScrollBar().setAutoHide (true);
    table.getViewport()->setScrollBarThickness ((int) (20.0f * s));
    table.setHeaderHeight ((int) (50.0f * s));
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

    auto& header = table.getHeader();
    const int w = getWidth();
    header.setColumnWidth (favouriteColumn, (int) (40.0f * scale));
    header.setColumnWidth (nameColumn, (int) ((double) w / 2.15) - header.getColumnWidth (favouriteColumn));
    header.setColumnWidth (tagsColumn, w / 4);
    header.setColumnWidth (soundbankColumn, w / 2);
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
    stopScan();

    // Freeing a large library's entries takes a while: the worker does it before it scans.
    auto previous = std::make_shared<std::pair<juce::Array<PresetEntry>, juce::Array<PresetEntry>>>();
    previous->first.swapWith (allEntries);
    previous->second.swapWith (displayedEntries);
    listing = [previous, list = std::move (listing)]() mutable
    {
        previous.reset();
        return list();
    };

    scannedEntries.clear();
    scannedDisplay.clear();
    scannedUnmatchedFavourites.clear();
    selectedBanks.clear();
    selectedTags.clear();
    table.updateContent();

    scanning = true;
    worker->addJob (new ScanJob (*this, std::move (listing)), true);
}

void ZelPresetListBox::handleAsyncUpdate()
{
    // Runs only after the job's last append (the job triggers this as its final step), and a
    // new scan cancels it before the next job starts.
    allEntries.swapWith (scannedEntries);
    displayedEntries.swapWith (scannedDisplay);
    unmatchedFavourites.swapWith (scannedUnmatchedFavourites);
    scannedEntries.clear();
    scannedDisplay.clear();
    scannedUnmatchedFavourites.clear();
    scanning = false;

    resized();
    repaint();
    entriesLoaded = true;
}

//==================================================================================================
void ZelPresetListBox::applyFilter (const juce::String& searchText)
{
    table.deselectAllRows();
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
    repaint();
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

    g.drawText (text, juce::Rectangle<int> (20, 0, width - 4, height), juce::Justification::centredLeft, true);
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
    repaint();
}
