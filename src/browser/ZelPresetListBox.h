#pragma once

#include "presets/PresetEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

/** The browser's table of presets: four columns (favourite star, "NAME", "TAGS", "SOUNDBANK"),
    sortable by column, filtered by favourites, banks, tags and a search text.

    Scanning reads every preset file's metadata on a one-thread pool; the message thread only
    takes over the finished arrays:

        loadList (files)  --job-->  worker: read the favourites, build entries into
                                            the scanned arrays, triggerAsyncUpdate()
        handleAsyncUpdate (message thread): all entries = scanned, displayed = scanned display

    Only one scan runs at a time: a new loadList (RELOAD pressed twice) and the destructor first
    stop the running job (it checks between files) and drop its pending publish, so the scanned
    arrays are never touched by two threads. Everything else runs on the message thread.

    Selection changes and double clicks reach the owner as change messages. */
class ZelPresetListBox : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::ChangeBroadcaster,
                         public juce::AsyncUpdater
{
public:
    ZelPresetListBox (const juce::String& presetsFolder, float scale);
    ~ZelPresetListBox() override;

    /** Starts a scan of these files; the table stays empty until it is published. */
    void loadList (juce::Array<juce::File> files);

    /** The same for every preset file below folder, listed on the worker as well: a large
        library's listing never holds up the message thread. */
    void loadFolder (const juce::File& folder, const juce::String& extension);

    /** Rebuilds the displayed rows from all entries, in scan order (sorting is not kept): the
        favourites switch, the selected banks and tags, and a name containing searchText,
        letter case ignored. Deselects every row. */
    void applyFilter (const juce::String& searchText);

    /** Selects the first displayed row whose path equals path (letter case significant) and
        scrolls it into view; no match (or an empty path) leaves the selection as it is. */
    void selectFile (const juce::String& path);

    /** Writes "favorite.txt": the entries marked favourite, then the keys read at the last scan
        that matched no scanned entry (favourites of presets not present then are kept). False
        when the file cannot be written. */
    bool saveFavourites();

    /** Row height, the four columns and the header for the current zoom. */
    void setUpColumns();

    /** Font and columns for a new zoom, then the layout. */
    void setScale (float scale);

    /** True while a scan has been started and not yet published. */
    bool isScanning() const noexcept { return scanning; }

    //==============================================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int rowNumber, int width, int height, bool rowIsSelected) override;
    void paintCell (juce::Graphics&, int rowNumber, int columnId, int width, int height, bool rowIsSelected) override;
    void cellClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void cellDoubleClicked (int rowNumber, int columnId, const juce::MouseEvent&) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;
    void selectedRowsChanged (int lastRowSelected) override;

    /** Return on a row does what a double click does: load it and close the browser. */
    void returnKeyPressed (int lastRowSelected) override;

    void handleAsyncUpdate() override;
    void resized() override;

    //==============================================================================================
    /** The displayed entry at row, or an empty entry when the row is out of range. */
    PresetEntry getDisplayedEntry (int row) const;

    /** The displayed entry at the last selected row when that row is selected, else null. */
    PresetEntry* getSelectedEntry();

    enum ColumnIds
    {
        favouriteColumn = 1,
        nameColumn,
        tagsColumn,
        soundbankColumn
    };

    juce::Array<PresetEntry> allEntries;        // every scanned preset, in scan order
    juce::Array<PresetEntry> displayedEntries;  // the rows, filtered and sorted
    juce::TableListBox table;
    juce::StringArray selectedBanks;
    juce::StringArray selectedTags;
    juce::Font font;
    bool doubleClicked = false;
    float scale;
    bool favouritesOnly = false;
    bool entriesLoaded = false;

    const juce::String presetsFolder;
    const juce::String favouritesFileName { "favorite.txt" };

private:
    class ScanJob;

    // Written by the worker during a scan, read by the message thread only after the publish.
    juce::Array<PresetEntry> scannedEntries, scannedDisplay;
    juce::StringArray scannedUnmatchedFavourites;
    juce::StringArray unmatchedFavourites;   // keys in the favourites file that no scanned entry has
    std::unique_ptr<juce::Drawable> favouriteStar, plainStar;
    std::unique_ptr<juce::ThreadPool> worker;
    std::atomic<bool> scanning { false };

    void startScan (std::function<juce::Array<juce::File>()> listing);
    void stopScan();

    JUCE_DECLARE_NON_COPYABLE (ZelPresetListBox)
};
