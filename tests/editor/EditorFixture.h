/*
 * Opens, closes and inspects the plug-in editor for tests, and supplies helpers that compare
 * colours and build mouse events. A test calls openEditor() first; editor(), panel() and
 * snapshot() then work on the window held in editorHolder, while parameter() and userSettings()
 * reach into the processor and need no window. The processor must outlive its editor, so teardown
 * releases the window first.
 */
#pragma once

#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"
#include "editor/ZelComponent.h"
#include "editor/ZelSubComponent.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <cmath>

/** A fresh processor in a temporary home, and its editor opened the way a host opens it. */
class EditorTest : public TempHomeTest
{
protected:
    std::unique_ptr<ZelCore> core = std::make_unique<ZelCore>();
    std::unique_ptr<juce::AudioProcessorEditor> editorHolder;

    ZelComponent& openEditor()
    {
        /* Drops an earlier window first, so a second call yields a new editor that reads the
           stored settings afresh. */
        closeEditor();
        editorHolder.reset (core->createEditorIfNeeded());
        auto* editor = dynamic_cast<ZelComponent*> (editorHolder.get());
        EXPECT_NE (editor, nullptr);
        return *editor;
    }

    void closeEditor()
    {
        if (editorHolder != nullptr)
        {
            /* The processor has to forget its active editor before the object dies; otherwise
               createEditorIfNeeded() could hand out the old pointer. */
            core->editorBeingDeleted (editorHolder.get());
            editorHolder.reset();
        }
    }

    ZelComponent& editor() { return *dynamic_cast<ZelComponent*> (editorHolder.get()); }
    ZelSubComponent& panel() { return editor().getPanel(); }

    juce::RangedAudioParameter& parameter (const juce::String& id)
    {
        return *core->getParams().idMap[id];
    }

    juce::PropertiesFile& userSettings() { return *core->getProperties().applicationProperties.getUserSettings(); }

    /** The whole window, drawn as the screen would show it. */
    juce::Image snapshot() { return editor().createComponentSnapshot (editor().getLocalBounds(), true, 1.0f); }

    void TearDown() override
    {
        closeEditor();
        core.reset();
    }
};

/** Per-channel distance between two colours (alpha ignored). */
inline int colourDistance (juce::Colour a, juce::Colour b)
{
    /* Largest of the three differences, not their sum: (10, 20, 30) against (12, 15, 30) gives 5. */
    return juce::jmax (std::abs ((int) a.getRed() - (int) b.getRed()),
                       std::abs ((int) a.getGreen() - (int) b.getGreen()),
                       std::abs ((int) a.getBlue() - (int) b.getBlue()));
}

#define EXPECT_COLOUR_NEAR(actual, expected, tolerance) \
    EXPECT_LE (colourDistance ((actual), (expected)), (tolerance)) \
        << "actual " << (actual).toDisplayString (true) << ", expected " << (expected).toDisplayString (true)

/** A mouse event on a component, as the framework would deliver it. */
inline juce::MouseEvent mouseEventOn (juce::Component& component, int numberOfClicks = 1)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();

    /* Press and current position coincide, as do both times, so the event is a click at the centre
       rather than a drag. */
    return juce::MouseEvent (source, centre, {}, juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                             juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY,
                             &component, &component, now, centre, now, numberOfClicks, false);
}
