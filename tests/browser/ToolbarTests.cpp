/*
 * Exercises the toolbar inside an open editor with direct mouse events and checks the effect on
 * the processor, the preset bar and the undo history. Changes that arrive through timers or async
 * messages need pumpMessages before they can be checked, while a click on an arrow must show its
 * result at once.
 */
#include "browser/BrowserFixture.h"
#include "presets/PresetLibrary.h"

TEST_F (BrowserTest, ToolbarLaysOutTheBarAndIconsAndLetsOtherClicksThrough)
{
    showEditor();
    auto& bar = toolbar().getPresetBar();

    struct Case
    {
        juce::Component* component;
        juce::Rectangle<int> bounds;
    };

    // Bounds are relative to each component's parent. The next arrow ends at 246 + 26 = 272, the
    // full width of the preset bar.
    const Case cases[] = {
        { &bar, { 14, 6, 272, 26 } },
        { &bar.getPreviousButton(), { 0, 0, 26, 26 } },
        { &bar.getNextButton(), { 246, 0, 26, 26 } },
        { &toolbar().getBrowseButton(), { 291, 3, 30, 30 } },
        { &toolbar().getSaveButton(), { 321, 2, 30, 33 } },
        { &toolbar().getUndoButton(), { 358, 3, 25, 30 } },
        { &toolbar().getRedoButton(), { 386, 3, 25, 30 } },
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (c.component->getBounds(), c.bounds) << c.component->getName();
        EXPECT_TRUE (c.component->isVisible()) << c.component->getName();
    }

    // The toolbar's own children take clicks; everywhere else the panel's controls do.
    EXPECT_EQ (panel().getComponentAt (bar.getBounds().getCentre()), &bar);
    EXPECT_EQ (panel().getComponentAt (toolbar().getUndoButton().getBounds().getCentre()), &toolbar().getUndoButton());
    auto* size = panel().findControl ("effectreverbsize");
    auto* hit = panel().getComponentAt (size->getBounds().getCentre());
    // The hit may be a child of the control, which still means that the click gets through the
    // toolbar.
    EXPECT_TRUE (hit == size || size->isParentOf (hit));
    EXPECT_FALSE (browserIsOpen());
}

TEST_F (BrowserTest, PresetBarShowsDefaultAndFollowsEveryLoadWithinOnePoll)
{
    showEditor();
    auto& bar = toolbar().getPresetBar();
    EXPECT_EQ (bar.getPresetName(), "Default");

    const auto darkBig = presetsFolder().getChildFile ("ZEL/Long/Dark Big.halvane");
    core->loadPreset (darkBig.getFullPathName());
    // Two intervals and a margin leave room for a full poll even when the load comes just after
    // one.
    pumpMessages (2 * PresetComponent::pollIntervalMs + 20);
    EXPECT_EQ (bar.getPresetName(), "Dark Big");

    // A host restoring a project names the preset too.
    juce::MemoryBlock state;
    core->loadPreset (presetsFolder().getChildFile ("ZEL/FX/Slap Back.halvane").getFullPathName());
    core->getStateInformation (state);
    // Loading another preset after saving the state means the bar can only pass by following the
    // restore.
    core->loadPreset (darkBig.getFullPathName());
    core->setStateInformation (state.getData(), (int) state.getSize());
    pumpMessages (2 * PresetComponent::pollIntervalMs + 20);
    EXPECT_EQ (bar.getPresetName(), core->getCurrentPresetName());
    EXPECT_NE (bar.getPresetName(), "Dark Big");
}

TEST_F (BrowserTest, ArrowsStepOncePerClickThroughTheWholeTreeWithoutWrapping)
{
    showEditor();
    auto& bar = toolbar().getPresetBar();
    const auto files = PresetLibrary::findPresetFiles (presetsFolder(), "halvane", true);
    // Stops the test if the count is off, since the indexes below depend on it.
    ASSERT_EQ (files.size(), 31);

    // Starting at index 0 makes click i land on files[i], so 30 clicks reach the last of the 31
    // files.
    core->loadPreset (files.getFirst().getFullPathName());

    // Clicks close together (inside the arrow's 200 ms shade) each step once; the name shows at once.
    for (int i = 1; i < files.size(); ++i)
    {
        click (bar.getNextButton());
        ASSERT_EQ (core->getCurrentPresetPath(), files[i].getFullPathName()) << "click " << i;
        EXPECT_EQ (bar.getPresetName(), files[i].getFileNameWithoutExtension());
    }

    click (bar.getNextButton());
    EXPECT_EQ (core->getCurrentPresetPath(), files.getLast().getFullPathName()) << "no wrap at the end";

    pumpMessages (300);   // the shade's return to normal steps nowhere
    EXPECT_EQ (core->getCurrentPresetPath(), files.getLast().getFullPathName());

    click (bar.getPreviousButton());
    click (bar.getPreviousButton());
    // Two steps back from index 30 give 28, which is 31 - 3. The extra click at the end must not
    // have been stored up as a further step.
    EXPECT_EQ (core->getCurrentPresetPath(), files[files.size() - 3].getFullPathName());
}

TEST_F (BrowserTest, IconButtonsActOnThePressNotOnTheRelease)
{
    showEditor();
    auto* wet = core->getParams().idMap["effectreverbamount"];
    auto& history = core->getParams().undoManager;
    // Leaves only the two changes below to undo.
    history.clearUndoHistory();

    for (const float value : { 0.6f, 0.7f })
    {
        // Each value gets its own transaction, so one undo goes from 0.7 back to 0.6 and not past
        // both.
        history.beginNewTransaction();
        wet->setValueNotifyingHost (value);
        // Waits until the change is recorded; otherwise it could fall into the next transaction.
        ASSERT_TRUE (pumpUntil ([&] { return history.getNumActionsInCurrentTransaction() > 0 || history.canUndo(); }));
        pumpMessages (100);
    }

    auto& undo = toolbar().getUndoButton();
    // Press and release are sent separately here to show which of them acts.
    undo.mouseDown (mouseEventOn (undo));
    pumpMessages (100);
    EXPECT_FLOAT_EQ (wet->get(), 0.6f) << "the press undoes";
    undo.mouseUp (mouseEventOn (undo));
    pumpMessages (100);
    EXPECT_FLOAT_EQ (wet->get(), 0.6f) << "the release does not undo again";

    click (toolbar().getRedoButton());
    pumpMessages (100);
    // Had the undo run twice, this single redo would only bring back 0.6.
    EXPECT_FLOAT_EQ (wet->get(), 0.7f);

    // Without any display no save dialog can be shown: the save icon neither hangs nor crashes.
    click (toolbar().getSaveButton());
    pumpMessages (50);
    EXPECT_EQ (browser().saveDialog, nullptr);
}
