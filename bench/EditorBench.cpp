// The editor's meter tick: the panel's 40 ms timer writes the two meters and repaints them. The
// knobs, faders and the S-CHAIN switch are buffered to images, so a tick must not redraw them.
//
//   MeterTickWholeWindow/S      the whole window painted after a tick (every buffered control
//                               blitted from its image), at zoom S percent
//   MeterTickMeterRegions/S     only the two meters' areas painted, as a window repaints a tick
//   UnbufferedWholeWindow/S     for comparison: the whole window with every control redrawn

#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"
#include "editor/ZelComponent.h"
#include "editor/ZelSubComponent.h"
#include "presets/ZelProperties.h"
#include "processor/ZelCore.h"

#include <benchmark/benchmark.h>

namespace
{
struct OpenEditor
{
    explicit OpenEditor (double zoom)
    {
        auto& settings = core.getProperties();
        settings.applicationProperties.getUserSettings()->setValue (settings.scaleKey, zoom);
        editor.reset (core.createEditorIfNeeded());
        window = dynamic_cast<ZelComponent*> (editor.get());
        image = juce::Image (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
        paint (editor->getLocalBounds());   // fills the buffered images once
    }

    ~OpenEditor()
    {
        core.editorBeingDeleted (editor.get());
        editor.reset();
    }

    /** One meter tick: new levels from the engine, written and repainted by the panel's timer. */
    void tick (float level)
    {
        core.getEngine().leftMeter = level;
        core.getEngine().rightMeter = 1.0f - level;
        core.getEngine().duckingMeter = level;
        window->getPanel().timerCallback();
    }

    void paint (const juce::RectangleList<int>& area)
    {
        juce::Graphics g (image);
        g.reduceClipRegion (area);
        editor->paintEntireComponent (g, true);
    }

    juce::RectangleList<int> meterAreas() const
    {
        auto& panel = window->getPanel();
        juce::RectangleList<int> areas;

        for (juce::Component* meter : { static_cast<juce::Component*> (&panel.getOutputMeter()),
                                        static_cast<juce::Component*> (&panel.getDuckingMeter()) })
            areas.add (editor->getLocalArea (meter, meter->getLocalBounds()).expanded (1));

        return areas;
    }

    ZelCore core;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    ZelComponent* window = nullptr;
    juce::Image image;
};

/** Meter ticks, each followed by painting `area` of the window. */
void tickAndPaint (benchmark::State& state, OpenEditor& open, const juce::RectangleList<int>& area)
{
    float level = 0.0f;

    for (auto _ : state)
    {
        level = level > 0.99f ? 0.0f : level + 0.01f;
        open.tick (level);
        open.paint (area);
        benchmark::ClobberMemory();
    }
}

void MeterTickWholeWindow (benchmark::State& state)
{
    OpenEditor open ((double) state.range (0) / 100.0);
    tickAndPaint (state, open, open.editor->getLocalBounds());
}

void MeterTickMeterRegions (benchmark::State& state)
{
    OpenEditor open ((double) state.range (0) / 100.0);
    tickAndPaint (state, open, open.meterAreas());
}

void UnbufferedWholeWindow (benchmark::State& state)
{
    OpenEditor open ((double) state.range (0) / 100.0);

    for (auto* child : open.window->getPanel().getChildren())
        child->setBufferedToImage (false);

    tickAndPaint (state, open, open.editor->getLocalBounds());
}
} // namespace

BENCHMARK (MeterTickWholeWindow)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (MeterTickMeterRegions)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);
BENCHMARK (UnbufferedWholeWindow)->Arg (100)->Arg (200)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI gui;
    TempHome home;   // never the user's settings or presets

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
