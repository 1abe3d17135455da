#pragma once

#include "browser/ToolbarComponent.h"
#include "browser/ZelPresetBrowserComponent.h"
#include "editor/EditorFixture.h"
#include "presets/PresetTestFiles.h"

#include <functional>
#include <ostream>

/** A list as one line, so that a failed comparison shows both lists readably. */
inline juce::String joined (const juce::StringArray& items)
{
    return "{ \"" + items.joinIntoString ("\", \"") + "\" }";
}

/** A mouse event at a point of a component (its own coordinates), as the framework delivers it. */
inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> point, int numberOfClicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto position = point.toFloat();
    const auto now = juce::Time::getCurrentTime();

    return juce::MouseEvent (source, position, {}, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, position, now, numberOfClicks, false);
}

/** Press and release on a component's centre, as a click. */
inline void click (juce::Component& component)
{
    const auto event = mouseEventOn (component);
    component.mouseDown (event);
    component.mouseUp (event);
}

/** Runs the message loop until done() holds or timeoutMs passes; true when it held. */
inline bool pumpUntil (const std::function<bool()>& done, int timeoutMs = 10000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pumpMessages (5);
    }

    return true;
}

/** A key pressed while focused has the keyboard focus: offered to it, then to each parent in
    turn until one takes it, as the window's peer does. True when one took it. */
inline bool pressKey (juce::Component& focused, const juce::KeyPress& key)
{
    for (auto* c = &focused; c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key))
            return true;

    return false;
}

inline juce::StringArray sorted (juce::StringArray names)
{
    names.sort (true);
    return names;
}

/** A click (or double click) on a cell of the preset table, through the row's own mouse handling. */
inline void clickCell (ZelPresetListBox& list, int row, int columnId, int numberOfClicks = 1)
{
    auto& table = list.table;
    table.updateContent();
    table.scrollToEnsureRowIsOnscreen (row);
    auto* rowComponent = table.getComponentForRowNumber (row);
    ASSERT_NE (rowComponent, nullptr) << "row " << row;

    auto& header = table.getHeader();
    const auto column = header.getColumnPosition (header.getIndexOfColumnId (columnId, true));
    const juce::Point<int> point (column.getCentreX(), rowComponent->getHeight() / 2);

    for (int i = 1; i <= numberOfClicks; ++i)
    {
        const auto event = mouseEventAt (*rowComponent, point, i);
        rowComponent->mouseDown (event);
        rowComponent->mouseUp (event);

        if (i == 2)
            rowComponent->mouseDoubleClick (event);
    }
}

/** The editor as a host shows it, with the toolbar and the preset browser at hand. */
class BrowserTest : public EditorTest
{
protected:
    juce::File presetsFolder() { return juce::File (core->getPresetsDirectory()); }

    ToolbarComponent& toolbar() { return panel().getToolbar(); }
    ZelPresetBrowserComponent& browser() { return toolbar().getBrowser(); }
    ZelPresetListBox& list() { return *browser().list; }

    ZelComponent& showEditor()
    {
        auto& window = openEditor();
        window.setVisible (true);   // what a host does when it shows the window
        return window;
    }

    /** The browse icon clicked, then the scan and the chips waited for. */
    void openBrowser()
    {
        click (toolbar().getBrowseButton());
        ASSERT_TRUE (pumpUntil ([this] { return ! list().isScanning() && ! list().entriesLoaded; }));
    }

    bool saveButtonShown() { return browser().saveButton.getParentComponent() == &browser() && browser().saveButton.isVisible(); }

    bool browserIsOpen() { return browser().getParentComponent() == &toolbar() && browser().isVisible(); }

    /** Display names of the rows, top to bottom. */
    juce::StringArray rowNames()
    {
        juce::StringArray names;
        for (const auto& entry : list().displayedEntries)
            names.add (entry.name);
        return names;
    }

    int rowOf (const juce::String& name)
    {
        for (int row = 0; row < list().displayedEntries.size(); ++row)
            if (list().displayedEntries.getReference (row).name == name)
                return row;
        return -1;
    }

    /** Text typed into a field a character at a time, as a keyboard would. */
    static void type (juce::TextEditor& field, const juce::String& text)
    {
        for (auto c : text)
            field.keyPressed (juce::KeyPress (0, juce::ModifierKeys(), c));

        pumpMessages (20);
    }

    static void clearField (juce::TextEditor& field)
    {
        field.selectAll();
        field.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
        pumpMessages (20);
    }
};
