#include "EditorFixture.h"

#include "editor/ZelArrowButtonComponent.h"
#include "editor/ZelButton.h"

#include <malloc.h>

namespace
{
/** The "scale" value as written in the settings file on disk, or nothing. */
std::optional<double> scaleOnDisk (const juce::File& settingsFile)
{
    const auto xml = juce::XmlDocument::parse (settingsFile);
    if (xml == nullptr)
        return std::nullopt;

    for (auto* value : xml->getChildWithTagNameIterator ("VALUE"))
        if (value->getStringAttribute ("name").equalsIgnoreCase ("scale"))
            return value->getDoubleAttribute ("val");

    return std::nullopt;
}
} // namespace

class EditorZoom : public EditorTest {};

TEST_F (EditorZoom, OpensAtTheStoredZoomAndSettlesOnWholePixels)
{
    struct Case
    {
        std::optional<double> stored;
        int width, height;
        std::optional<double> storedAfter;
    };

    const Case cases[] = {
        { std::nullopt, 642, 634, 1.0 },
        { 1.5, 963, 951, 1.5 },
        { 1.2345, 792, 782, 792.0 / 642.0 },
        { 0.05, 64, 63, 0.05 },            // below 0.1: opens at 0.1, stores nothing
        { 3.0, 1926, 1902, 3.0 },          // the opening size is not clamped to the limits
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored ? juce::String (*c.stored) : juce::String ("none"));
        closeEditor();

        if (c.stored)
            userSettings().setValue ("scale", *c.stored);
        else
            userSettings().removeValue ("scale");

        auto& window = openEditor();
        EXPECT_EQ (window.getWidth(), c.width);
        EXPECT_EQ (window.getHeight(), c.height);
        EXPECT_NEAR (userSettings().getDoubleValue ("scale", -1.0), *c.storedAfter, 1.0e-6);

        // The panel keeps its logical size and is scaled as a whole.
        EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 642, 634));
        const float scale = (float) c.width / 642.0f;
        EXPECT_FLOAT_EQ (panel().getTransform().mat00, scale);
        EXPECT_FLOAT_EQ (panel().getTransform().mat11, scale);
    }

    // A stored value that is not a number reads as 0 and opens at the smallest zoom.
    closeEditor();
    userSettings().setValue ("scale", "wide");
    auto& window = openEditor();
    EXPECT_EQ (window.getWidth(), 64);
    EXPECT_EQ (window.getHeight(), 63);
}

TEST_F (EditorZoom, ResizingStoresTheNewZoomAtOnce)
{
    userSettings().setValue ("scale", 1.5);
    auto& window = openEditor();
    EXPECT_EQ (window.getWidth(), 963);

    window.setSize (642, 634);
    EXPECT_DOUBLE_EQ (userSettings().getDoubleValue ("scale", -1.0), 1.0);
    EXPECT_FLOAT_EQ (panel().getTransform().mat00, 1.0f);
    ASSERT_TRUE (scaleOnDisk (temp.settingsFile()).has_value());
    EXPECT_DOUBLE_EQ (*scaleOnDisk (temp.settingsFile()), 1.0);

    window.setSize (1284, 1268);
    EXPECT_DOUBLE_EQ (*scaleOnDisk (temp.settingsFile()), 2.0);

    // Too small to store: the panel still follows.
    window.setSize (50, 49);
    EXPECT_DOUBLE_EQ (*scaleOnDisk (temp.settingsFile()), 2.0);
    EXPECT_FLOAT_EQ (panel().getTransform().mat00, 50.0f / 642.0f);
}

TEST_F (EditorZoom, HostResizingIsLimitedAndKeepsTheAspectRatio)
{
    auto& window = openEditor();
    auto* limits = window.getConstrainer();
    ASSERT_NE (limits, nullptr);
    EXPECT_EQ (limits->getMinimumWidth(), 100);
    EXPECT_EQ (limits->getMinimumHeight(), 100);
    EXPECT_EQ (limits->getMaximumWidth(), 2000);
    EXPECT_EQ (limits->getMaximumHeight(), 2000);
    EXPECT_NEAR (limits->getFixedAspectRatio(), 1.0126183, 1.0e-6);
    EXPECT_TRUE (window.isResizable());

    window.setBoundsConstrained ({ 0, 0, 3000, 3000 });
    EXPECT_LE (window.getWidth(), 2000);
    EXPECT_LE (window.getHeight(), 2000);
    EXPECT_NEAR ((double) window.getWidth() / window.getHeight(), 642.0 / 634.0, 0.01);

    window.setBoundsConstrained ({ 0, 0, 20, 20 });
    EXPECT_GE (window.getWidth(), 100);
    EXPECT_GE (window.getHeight(), 100);

    // The corner resizer, 18 x 18 at the bottom right, above the panel.
    juce::ResizableCornerComponent* corner = nullptr;
    for (auto* child : window.getChildren())
        if (auto* c = dynamic_cast<juce::ResizableCornerComponent*> (child))
            corner = c;
    ASSERT_NE (corner, nullptr);
    EXPECT_EQ (corner->getBounds(), juce::Rectangle<int> (window.getWidth() - 18, window.getHeight() - 18, 18, 18));
    EXPECT_TRUE (corner->isAlwaysOnTop());
}

//==================================================================================================
class EditorLifetime : public EditorTest
{
protected:
    static int liveEditorObjects()
    {
        return LiveObjectCount<ZelComponent>::get() + LiveObjectCount<ZelSubComponent>::get()
             + LiveObjectCount<ZelLookAndFeel>::get() + LiveObjectCount<ZelKnobComponent>::get()
             + LiveObjectCount<ZelSliderComponent>::get() + LiveObjectCount<ZelMeterComponent>::get()
             + LiveObjectCount<ZelTextButton>::get() + LiveObjectCount<ZelIconButtonComponent>::get()
             + LiveObjectCount<ZelArrowButtonComponent>::get();
    }

    /** Open, draw, tick the meters, close. */
    void cycle()
    {
        auto& window = openEditor();
        EXPECT_EQ (LiveObjectCount<ZelKnobComponent>::get(), 11);
        EXPECT_EQ (LiveObjectCount<ZelSliderComponent>::get(), 7);
        EXPECT_EQ (LiveObjectCount<ZelMeterComponent>::get(), 2);
        window.getPanel().timerCallback();
        juce::ignoreUnused (snapshot());
        closeEditor();
    }
};

TEST_F (EditorLifetime, FiftyOpenCloseCyclesLeaveNothingBehind)
{
    const int before = liveEditorObjects();

    // Warm-up: the framework's glyph caches grow over the first few dozen editors (to about
    // 140 kB here) and then stay put; messages posted by closed editors are delivered before
    // counting.
    for (int i = 0; i < 40; ++i)
        cycle();

    pumpMessages (100);
    const auto heapBefore = mallinfo2().uordblks;

    for (int i = 0; i < 50; ++i)
    {
        cycle();
        pumpMessages (2);
        ASSERT_EQ (liveEditorObjects(), before) << "cycle " << i;
    }

    pumpMessages (100);

    // What is still allocated after 50 cycles stays below a small object per cycle; one leaked
    // editor, panel, control, drawable or buffered image per cycle would be far above this.
    const auto heapGrowth = (long long) mallinfo2().uordblks - (long long) heapBefore;
    EXPECT_LT (heapGrowth, 50 * 256) << heapGrowth << " bytes";
}

TEST_F (EditorLifetime, TheDefaultLookAndFeelIsReleasedAndHandedBack)
{
    const auto* original = &juce::LookAndFeel::getDefaultLookAndFeel();

    auto first = std::unique_ptr<juce::AudioProcessorEditor> (core->createEditor());
    auto* firstLookAndFeel = &dynamic_cast<ZelComponent&> (*first).getZelLookAndFeel();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), firstLookAndFeel);

    // A second editor (a second instance of the plug-in) takes over and hands back when it goes.
    ZelCore otherCore;
    auto second = std::unique_ptr<juce::AudioProcessorEditor> (otherCore.createEditor());
    auto* secondLookAndFeel = &dynamic_cast<ZelComponent&> (*second).getZelLookAndFeel();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), secondLookAndFeel);

    // Each editor's own controls keep drawing with their own look and feel.
    EXPECT_EQ (&dynamic_cast<ZelComponent&> (*first).getPanel().findControl ("bits")->getLookAndFeel(), firstLookAndFeel);

    second.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), firstLookAndFeel);

    first.reset();
    auto* now = &juce::LookAndFeel::getDefaultLookAndFeel();
    EXPECT_NE (now, firstLookAndFeel);
    EXPECT_NE (now, secondLookAndFeel);
    EXPECT_EQ (dynamic_cast<ZelLookAndFeel*> (now), nullptr);
    EXPECT_EQ (now, original);
    EXPECT_EQ (LiveObjectCount<ZelLookAndFeel>::get(), 0);
}
