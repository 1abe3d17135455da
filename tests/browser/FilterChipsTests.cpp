/*
 * Checks the filter chips without an editor: how a chip shortens its text, how a row of chips is
 * laid out, and how clicks turn into a list of selected keys. The layout test repeats the size and
 * wrap arithmetic by hand, so a change to a margin or gap in the view must be made here as well.
 * Clicks go straight to a chip's mouseUp, and the recorder stands in for the panel that listens to
 * the chips. Change messages arrive asynchronously, so the message loop has to run before the
 * recorder is read.
 */
#include "browser/BrowserFixture.h"
#include "browser/ZelFilterView.h"

namespace
{
/** Records which broadcasters told it of a change. */
struct ChangeRecorder : juce::ChangeListener
{
    juce::Array<juce::ChangeBroadcaster*> sources;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override { sources.add (source); }
};

class FilterChipsTest : public TempHomeTest
{
protected:
    juce::File presets = temp.home().getChildFile ("presets");
    ZelPresetListBox presetList { presets.getFullPathName(), 1.0f };
    ChangeRecorder recorder;
};
} // namespace

TEST_F (FilterChipsTest, LongTextsShowTheirLastTwentyEightCharacters)
{
    struct Case
    {
        juce::String text, shown;
    };

    const Case cases[] = {
        { "Short", "Short" },
        { juce::String::repeatedString ("a", 27) + "Z", juce::String::repeatedString ("a", 27) + "Z" },   // 28: whole
        { "X" + juce::String::repeatedString ("b", 27) + "Z", "..." + juce::String::repeatedString ("b", 27) + "Z" },   // 29
        { "Very Long Bank Name For Ambient Pads", "...g Bank Name For Ambient Pads" },
        { "Long Bank Name Ending In A Space ", "...Bank Name Ending In A Space" },   // then trimmed
    };

    for (const auto& c : cases)
    {
        // The same string serves as key and text, which shows that shortening touches the display
        // alone. The 36 characters of "Very Long Bank Name For Ambient Pads" lose their first 8
        // and gain three dots.
        FilterComponent chip (c.text, c.text, 1.0f);
        EXPECT_EQ (chip.displayText, c.shown) << c.text;
        EXPECT_EQ (chip.itemKey, c.text) << "the key stays whole";
    }
}

TEST_F (FilterChipsTest, ChipsFlowIntoRowsAndWrapBeforeAnyChipThatWouldPassTheEdge)
{
    for (const float scale : { 1.0f, 0.75f })
    {
        const int width = 300;
        ZelFilterViewList chips (recorder, presetList, width, scale);
        chips.setItems ({ "Ambience", "Drums", "Vocals and Choirs", "FX", "Guitars", "Synths" },
                        { "Ambience", "Drums", "Vocals and Choirs", "FX", "Guitars", "Synths" });

        // Chip size from its text, then the flow rule, computed independently of the layout code.
        float x = 0.0f, y = 0.0f;

        for (auto* chip : chips.getChips())
        {
            const auto textWidth = std::ceil (juce::Font (22.0f * scale).getStringWidthFloat (chip->displayText));
            EXPECT_EQ (chip->getWidth(), (int) (textWidth + 40.0f * scale));
            EXPECT_EQ (chip->getHeight(), (int) (32.0f * scale));

            // The 20 * scale counts towards the edge but not in the chip's position, so a row
            // starts at x = 0. At 0.75 the second row lies at y = 25.5, which the cast below turns
            // into 25.
            if (20.0f * scale + x + (float) chip->getWidth() > (float) width)
            {
                y += 34.0f * scale;
                x = 0.0f;
            }

            EXPECT_EQ (chip->getPosition(), juce::Point<int> ((int) x, (int) y)) << chip->displayText << " at scale " << scale;
            EXPECT_TRUE (chip->isVisible());
            x += (float) chip->getWidth() + 2.0f * scale;
        }

        EXPECT_GT (y, 0.0f) << "the fixture must wrap at least once";
        EXPECT_EQ (chips.getHeight(), (int) (34.0f * scale + y));
        EXPECT_EQ (chips.getWidth(), width);
    }

    // A first chip wider than the row starts on the second row.
    ZelFilterViewList narrow (recorder, presetList, 60, 1.0f);
    narrow.setItems ({ "Cathedral" }, { "Cathedral" });
    // The chip is 40 plus its text wide, so 20 + 0 + width passes 60 even with nothing before it.
    // The height is then two rows of 34.
    EXPECT_EQ (narrow.getChips()[0]->getPosition(), juce::Point<int> (0, 34));
    EXPECT_EQ (narrow.getHeight(), 68);
}

TEST_F (FilterChipsTest, ClickingTogglesAChipAndReportsTheSelectedKeysInChipOrder)
{
    ZelFilterView view (presetList, recorder, 1.0f);
    view.setBounds (0, 0, 400, 200);
    view.getList().setItems ({ "user strings", "other strings", "zel" }, { "Strings", "Strings", "ZEL" });

    auto& chips = view.getList().getChips();
    ASSERT_EQ (chips.size(), 3);

    const auto selectedKeys = [&]
    {
        juce::StringArray keys;
        view.getList().getSelectedItems (keys);
        return keys;
    };

    EXPECT_TRUE (selectedKeys().isEmpty());

    chips[2]->mouseUp (mouseEventOn (*chips[2]));
    chips[0]->mouseUp (mouseEventOn (*chips[0]));
    EXPECT_EQ (joined (selectedKeys()), joined ({ "user strings", "zel" }));   // chip order, not click order

    // Same text, different keys: each chip selects its own bank.
    chips[1]->mouseUp (mouseEventOn (*chips[1]));
    // A second click on the first chip takes it out again, leaving the second and third.
    chips[0]->mouseUp (mouseEventOn (*chips[0]));
    EXPECT_EQ (joined (selectedKeys()), joined ({ "other strings", "zel" }));

    pumpMessages (30);
    // Four clicks were made, two of them on the first chip. No messages ran in between, so those
    // two merge into one notification.
    EXPECT_EQ (recorder.sources.size(), 3) << "each chip reports its clicks to the panel (coalesced per chip)";

    // New items replace the chips and their selection; a zoom resizes them.
    view.setItems ({ "Pads", "Warm" });
    EXPECT_TRUE (selectedKeys().isEmpty());
    view.setScale (0.5f);
    EXPECT_EQ (view.getList().getChips()[0]->getHeight(), 16);
    EXPECT_EQ (view.getViewport().getScrollBarThickness(), 10);
}
