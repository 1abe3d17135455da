#pragma once

#include "presets/PresetEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <functional>

/** The browser's table of presets: four columns (favourite star, "NAME", "TAGS", "SOUNDBANK"),
    sortable by column, filtered by favourites, banks, tags and a search text. The columns share
    the table's width (no horizontal scrolling); NAME gets the most.

    Scanning lists the folder and reads every preset file's metadata on a worker thread; the
    message thread only takes over the finished arrays:

        loadList (files)  --job-->  worker: read the favourites, build entries into the
                                            scan's own result, post it to the message thread
        publish (message thread): all entries = the result, the selection follows its files

    Each scan fills a result of its own, shared with its job. A new scan (RELOAD) or the
    destructor only marks the running one cancelled and never waits for it: a listing of a
    large library cannot be interrupted, and the message thread must not stall behind it. The
    job stops at its next file and its result is dropped. The worker is one thread shared by
    every list of the process and lives until the process (or the plug-in module) ends.

    Selection changes and double clicks reach the owner as change messages. */
class ZelPresetListBox : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::ChangeBroadcaster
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
        letter case ignored. The selection stays on the files that are still shown. */
    void applyFilter (const juce::String& searchText);

    /** Selects the first displayed row whose path equals path (letter case significant) and
        scrolls it into view; no match (or an empty path) leaves the selection as it is. */
    void selectFile (const juce::String& path);

    /** The paths of the selected rows, the last selected row's path last. */
    juce::StringArray getSelectedPaths() const;

    /** Selects exactly the displayed rows with these paths, the last one found as the last
        selected row; paths not shown are dropped. Row numbers change with every sort, filter
        and scan: the selection must follow the files, or SAVE would write other presets. */
    void selectPaths (const juce::StringArray& paths);

    /** What the empty table says: a scan under way, a folder without presets, or a search and
        filter that match nothing. Empty while rows are shown. */
    juce::String getEmptyListMessage() const;

    /** Writes "favorite.txt": the entries marked favourite, then the keys read at the last scan
        that matched no scanned entry (favourites of presets not present then are kept). False
        when the file cannot be written. */
    bool saveFavourites();

    /** Row height, the four columns and the header for the current zoom. */
    void setUpColumns();

    /** Font and columns for a new zoom, then the layout. */
    void setScale (float scale);

    /** The narrowest list whose columns all get their minimum width at this zoom. */
    static int getMinimumWidth (float scale);

    /** Space left and right of a cell's text. */
    static int cellPadding (float scale);

    /** Minimum column widths at zoom 1 (the star column is always 40). */
    static constexpr float minNameWidth = 160.0f, minTagsWidth = 50.0f, minSoundbankWidth = 50.0f;

    /** True while a scan has been started and not yet published. */
    bool isScanning() const noexcept { return currentScan != nullptr; }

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

    void resized() override;
    void paintOverChildren (juce::Graphics&) override;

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

    /** One scan's result, shared by the list and the job that fills it. The job writes it;
        the message thread reads it only once the job has posted it. */
    struct ScanResult
    {
        std::atomic<bool> cancelled { false };
        juce::Array<PresetEntry> entries;
        juce::StringArray unmatchedFavourites;
    };

private:
    class ScanJob;

    juce::StringArray unmatchedFavourites;   // keys in the favourites file that no scanned entry has
    juce::StringArray selectionToRestore;    // the selected paths when the running scan started
    std::unique_ptr<juce::Drawable> favouriteStar, plainStar;
    std::shared_ptr<ScanResult> currentScan;

    void startScan (std::function<juce::Array<juce::File>()> listing);
    void cancelScan();
    void publish (const std::shared_ptr<ScanResult>& result);
    void fitColumnsToWidth();

    JUCE_DECLARE_NON_COPYABLE (ZelPresetListBox)
};
