/*
 * Checks the editor's blur, path shadow and small controls largely by drawing them into off-screen
 * images and reading single pixels back. The blur tests work on bare single-channel images built
 * by impulse(), while the shadow test draws through a juce::Graphics. The control tests share the
 * Controls fixture, set bounds first because paintOf() sizes its image from the component, then
 * change members, toggle state or mouse input and paint again. Expected coordinates and levels are
 * worked out by hand from the sizes set in the test, so changing a size means redoing its numbers.
 */
#include "EditorFixture.h"

#include "editor/PathShadow.h"
#include "editor/ZelArrowButtonComponent.h"
#include "editor/ZelButton.h"

#include <HalvaneBinaryData.h>

//==================================================================================================
TEST (StackBlur, TablesMatchThePublishedValues)
{
    // Entries of the published multiplier and shift tables.
    struct Entry { int radius, mul, shg; };
    // Each pair stands in for a division by (radius + 1) squared, as a multiply and a right shift.
    // Radius 4 gives 328 / 2^13 = 0.04004, close to 1/25, and radius 0 gives 512 / 2^9 = 1
    // exactly.
    const Entry entries[] = { { 0, 512, 9 }, { 1, 512, 11 }, { 2, 456, 12 }, { 3, 512, 13 }, { 4, 328, 13 },
                              { 6, 335, 14 }, { 10, 271, 15 }, { 22, 496, 18 }, { 44, 259, 19 }, { 90, 507, 22 },
                              { 253, 261, 24 }, { 254, 259, 24 } };

    for (const auto& e : entries)
    {
        EXPECT_EQ (StackBlur::multiplier (e.radius), e.mul) << e.radius;
        EXPECT_EQ (StackBlur::shift (e.radius), e.shg) << e.radius;
    }
}

namespace
{
// One lit pixel on an empty image, so that a blur of it shows the kernel itself. An odd size puts
// size / 2 at the exact centre: 41 gives 20, with 20 pixels on either side.
juce::Image impulse (int size, juce::uint8 level)
{
    juce::Image image (juce::Image::SingleChannel, size, size, true);
    image.setPixelAt (size / 2, size / 2, juce::Colour::fromRGBA (0, 0, 0, level));
    return image;
}

// A single-channel image keeps its level as alpha, so the same helper reads blur masks and ARGB
// images.
int alphaAt (const juce::Image& image, int x, int y) { return image.getPixelAt (x, y).getAlpha(); }

// Walks the bounds of a and doesn't compare sizes, so both images must be equally large.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}
} // namespace

TEST (StackBlur, SpreadsATriangleOfTheRadiusAndKeepsFlatAreasFlat)
{
    auto image = impulse (41, 255);
    StackBlur::blurImage (image, 4);

    // Separable triangle: weight 5/25 at the centre, 1/25 four pixels out, nothing beyond.
    const int c = 20;
    // The blur runs once per axis and the integer divisions mirror the rounding down after each
    // pass: 255 * 5 / 25 = 51, then 51 * 5 / 25 = 10. Multiplying the two weights first would hide
    // that intermediate step.
    EXPECT_EQ (alphaAt (image, c, c), (255 * 5 / 25) * 5 / 25);
    // Four pixels out the weight is 1/25 on one axis and 5/25 on the other: 255 / 25 = 10, then 10
    // * 5 / 25 = 2. The bright 255 impulse is what keeps this outermost value above zero.
    EXPECT_GT (alphaAt (image, c + 4, c), 0);
    EXPECT_EQ (alphaAt (image, c + 5, c), 0);
    EXPECT_EQ (alphaAt (image, c, c - 5), 0);
    for (int d = 1; d <= 4; ++d)
    {
        // Left must match right, and the vertical arm must match the horizontal one, so neither
        // pass may lean to a side. The levels must not rise going outwards.
        EXPECT_EQ (alphaAt (image, c + d, c), alphaAt (image, c - d, c));
        EXPECT_EQ (alphaAt (image, c, c + d), alphaAt (image, c + d, c));
        EXPECT_LE (alphaAt (image, c + d, c), alphaAt (image, c + d - 1, c));
    }

    // A flat image stays exactly flat, edges included (edge pixels repeat).
    juce::Image flat (juce::Image::SingleChannel, 30, 12, false);
    // The image was created without clearing, so its pixels are undefined until this fill.
    flat.clear (flat.getBounds(), juce::Colour::fromRGBA (0, 0, 0, 200));
    StackBlur::blurImage (flat, 7);
    for (auto [x, y] : { std::pair { 0, 0 }, std::pair { 29, 11 }, std::pair { 15, 6 } })
        EXPECT_EQ (alphaAt (flat, x, y), 200);
}

TEST (StackBlur, RadiusIsClampedTo2To254)
{
    // Each pair holds the radius asked for and the one it must behave like, one pair for each
    // value below the range and one above it.
    for (const auto& [asked, used] : { std::pair { 0, 2 }, std::pair { 1, 2 }, std::pair { 400, 254 } })
    {
        auto a = impulse (61, 255), b = impulse (61, 255);
        StackBlur::blurImage (a, asked);
        StackBlur::blurImage (b, used);
        EXPECT_TRUE (sameImage (a, b)) << asked;
    }

    // Radii 2 and 3 must differ, or the comparisons above would also pass for a blur that ignored
    // its radius.
    auto two = impulse (61, 255), three = impulse (61, 255);
    StackBlur::blurImage (two, 2);
    StackBlur::blurImage (three, 3);
    EXPECT_FALSE (sameImage (two, three));
}

TEST (PathShadow, DrawsTheBlurredShapeAtItsOffsetAndOnlyInsideTheClip)
{
    juce::Path square;
    square.addRectangle (10.0f, 10.0f, 10.0f, 10.0f);
    // The 30 and 0 move the square from x = 10..20 to x = 40..50 and leave its rows alone, which
    // is why the checks below read row 15 around those columns.
    const PathShadow shadow { juce::Colour (0xFF000000), 30, 0, 4, 0.0f };

    juce::Image image (juce::Image::ARGB, 80, 30, true);
    {
        // The inner block destroys the Graphics before any pixel is read, so that all drawing has
        // reached the image.
        juce::Graphics g (image);
        drawPathShadow (shadow, g, square);
    }

    EXPECT_EQ (image.getPixelAt (15, 15).getAlpha(), 0);      // not the path itself
    EXPECT_GT (image.getPixelAt (45, 15).getAlpha(), 200);    // the middle of the moved shape
    EXPECT_GT (image.getPixelAt (39, 15).getAlpha(), 0);      // blurred beyond its edge
    // Column 39 lies just outside the moved edge at 40 and column 41 just inside, so the alpha has
    // to climb across the edge.
    EXPECT_LT (image.getPixelAt (39, 15).getAlpha(), image.getPixelAt (41, 15).getAlpha());
    EXPECT_EQ (image.getPixelAt (60, 15).getAlpha(), 0);      // beyond the blur margin

    // The colour's alpha scales the whole shadow.
    juce::Image faint (juce::Image::ARGB, 80, 30, true);
    {
        juce::Graphics g (faint);
        drawPathShadow ({ juce::Colour (0x44000000), 30, 0, 4, 0.0f }, g, square);
    }
    // In the middle of the shape the coverage is full, which leaves the colour's own alpha, 0x44 =
    // 68. The tolerance accepts 66 to 70 for rounding.
    EXPECT_NEAR (faint.getPixelAt (45, 15).getAlpha(), 0x44, 2);

    // Clipped away: nothing at all.
    juce::Image clipped (juce::Image::ARGB, 80, 30, true);
    {
        juce::Graphics g (clipped);
        // The clip keeps columns 0 to 4, far from the shadow at 40..50. Row 15 crosses the middle
        // of the shape, so a shadow that ignored the clip would show there.
        g.reduceClipRegion (0, 0, 5, 30);
        drawPathShadow (shadow, g, square);
    }
    for (int x = 0; x < 80; ++x)
        EXPECT_EQ (clipped.getPixelAt (x, 15).getAlpha(), 0) << x;
}

//==================================================================================================
class Controls : public TempHomeTest
{
protected:
    // As a fixture member it outlives the controls that are local to a test body and refer to it.
    ZelLookAndFeel lookAndFeel;
};

TEST_F (Controls, KnobAndFaderDefaultsAndCaptions)
{
    ZelKnobComponent knob ("RATE"), bare ("");
    ZelSliderComponent fader ("SIZE"), bareFader ("");

    // The casts give both pointers one type, which the braced list needs to be deduced.
    for (juce::Slider* s : { static_cast<juce::Slider*> (&knob), static_cast<juce::Slider*> (&fader) })
    {
        EXPECT_EQ (s->getSliderStyle(), juce::Slider::RotaryVerticalDrag);
        EXPECT_EQ (s->getTextBoxPosition(), juce::Slider::TextBoxAbove);
        // A double negative: this passes when the text box is editable.
        EXPECT_FALSE (s->isTextBoxEditable() == false);
        EXPECT_NE (s->getCachedComponentImage(), nullptr);   // buffered to an image
    }

    EXPECT_FALSE (knob.bipolar);
    EXPECT_EQ (knob.accentColour, juce::Colour (0xFF88FFFF));

    knob.setBounds (0, 0, 76, 80);
    EXPECT_EQ (knob.captionLabel->getParentComponent(), &knob);
    EXPECT_TRUE (knob.captionLabel->isVisible());
    // The caption fills the bottom 23 rows across the full width: 80 - 23 = 57 here, and 280 - 23
    // = 257 for the fader below.
    EXPECT_EQ (knob.captionLabel->getBounds(), juce::Rectangle<int> (0, 57, 76, 23));
    EXPECT_EQ (knob.captionLabel->getText(), "RATE");

    fader.setBounds (0, 0, 70, 280);
    EXPECT_EQ (fader.captionLabel->getBounds(), juce::Rectangle<int> (0, 257, 70, 23));

    // With an empty caption the label object must still exist, since it is dereferenced here, but
    // it isn't added to the control.
    EXPECT_EQ (bare.captionLabel->getParentComponent(), nullptr);
    EXPECT_EQ (bareFader.captionLabel->getParentComponent(), nullptr);
}

namespace
{
// Paints the component and its children without a window. The image starts transparent, so alpha 0
// in the result means that nothing was drawn there. The component needs a non-empty size
// beforehand.
juce::Image paintOf (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, true);
    return image;
}
} // namespace

TEST_F (Controls, TextButtonColoursFollowStateHoverAndEnablement)
{
    ZelTextButton button ("S-CHAIN");
    button.setLookAndFeel (&lookAndFeel);
    button.offColour = juce::Colour (0xFF454545);
    button.onColour = juce::Colour (0xFF458845);
    button.setBounds (0, 0, 68, 40);
    EXPECT_EQ (button.getName(), "S-CHAIN");
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_TRUE (button.getClickingTogglesState());

    // One button goes through all the cases, so each case sets all three values and nothing
    // carries over from the one before.
    struct Case { bool on, hovered, enabled; juce::Colour block; };
    const Case cases[] = {
        { false, false, true, juce::Colour (0xFF454545) },
        { true, false, true, juce::Colour (0xFF458845) },
        { true, true, true, juce::Colour (0xFF458845).brighter (0.2f) },
        { false, true, true, juce::Colour (0xFF454545).brighter (0.2f) },
        { true, false, false, juce::Colour (0xFF454545) },   // disabled: the off colour
    };

    for (const auto& c : cases)
    {
        button.setToggleState (c.on, juce::dontSendNotification);
        button.hovered = c.hovered;
        button.setEnabled (c.enabled);
        const auto image = paintOf (button);
        EXPECT_EQ (image.getPixelAt (4, 4), c.block) << c.on << c.hovered << c.enabled;

        // The text is the lighter grey when on, even while disabled.
        bool lighter = false;
        // Looks along the middle row for any pixel brighter than the blocks can be. Their red is
        // at most 255 - (255 - 69) / 1.2 = 100, far below 0xC0 = 192, so a hit has to come from
        // the text.
        for (int x = 0; x < 68 && ! lighter; ++x)
            lighter = image.getPixelAt (x, 20).getRed() > 0xC0;
        EXPECT_EQ (lighter, c.on) << c.on << c.hovered << c.enabled;
    }

    // The button doesn't own its look and feel, so the link is dropped before either is destroyed.
    button.setLookAndFeel (nullptr);
}

TEST_F (Controls, MomentaryIconButtonIsOnWhileHeldAndNotifiesTwice)
{
    const auto svg = juce::String::fromUTF8 (HalvaneBinaryData::undo_svg, HalvaneBinaryData::undo_svgSize);
    ZelIconButtonComponent button (svg, juce::Colour (0xFF797979), juce::Colour (0xFFAAAAAA), true);
    button.setBounds (0, 0, 24, 24);

    // Records the toggle state at the moment of each click, because the order of on and off can't
    // be told from the count alone.
    struct Counter : juce::Button::Listener
    {
        int clicks = 0, states = 0;
        std::vector<bool> stateAtClick;
        void buttonClicked (juce::Button* b) override { ++clicks; stateAtClick.push_back (b->getToggleState()); }
        void buttonStateChanged (juce::Button*) override { ++states; }
    } counter;
    button.addListener (&counter);

    button.mouseDown (mouseEventOn (button));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (button.pressed);
    button.mouseUp (mouseEventOn (button));
    EXPECT_FALSE (button.getToggleState());

    EXPECT_EQ (counter.clicks, 2);
    // The press clicks with the state already on, the release with it already off.
    EXPECT_EQ (counter.stateAtClick, (std::vector<bool> { true, false }));
    // A lower bound, because juce::Button also reports changes such as over and down to this
    // callback.
    EXPECT_GE (counter.states, 2);

    // The counter is declared after the button and so is destroyed first; without this the button
    // would be left holding a dangling listener.
    button.removeListener (&counter);
}

TEST_F (Controls, IconButtonShowsTheIconOfItsStateAndHover)
{
    const auto svg = juce::String::fromUTF8 (HalvaneBinaryData::star_svg, HalvaneBinaryData::star_svgSize);
    ZelIconButtonComponent button (svg, juce::Colour (0xFF0BA9E3), juce::Colour (0xFF3D3D3D), false);
    button.setBounds (0, 0, 48, 24);

    const auto iconColour = [&button]
    {
        // The star's centre, drawn at the icon's own colour.
        const auto image = paintOf (button);
        // The middle of the 48 x 24 button.
        return image.getPixelAt (24, 12);
    };

    EXPECT_EQ (iconColour(), juce::Colour (0xFF3D3D3D));

    button.setToggleState (true, juce::sendNotification);
    EXPECT_EQ (iconColour(), juce::Colour (0xFF0BA9E3));

    button.mouseEnter (mouseEventOn (button));
    EXPECT_EQ (iconColour(), juce::Colour (0xFF0BA9E3).brighter (0.4f));

    button.mouseDown (mouseEventOn (button));   // a press ends hovering
    EXPECT_FALSE (button.hovered);
    // Still the on colour: the press has removed the hover brightening but has not switched the
    // state off.
    EXPECT_EQ (iconColour(), juce::Colour (0xFF0BA9E3));

    button.setToggleState (false, juce::sendNotification);
    EXPECT_EQ (iconColour(), juce::Colour (0xFF3D3D3D));

    // Kept in proportion: a 24 x 24 icon in a 48 x 24 button leaves the sides empty.
    EXPECT_EQ (paintOf (button).getPixelAt (3, 12).getAlpha(), 0);
}

TEST_F (Controls, EveryIconParsesAndIsBlack)
{
    const std::pair<const char*, int> icons[] = {
        { HalvaneBinaryData::file_svg, HalvaneBinaryData::file_svgSize },
        { HalvaneBinaryData::save_svg, HalvaneBinaryData::save_svgSize },
        { HalvaneBinaryData::undo_svg, HalvaneBinaryData::undo_svgSize },
        { HalvaneBinaryData::redo_svg, HalvaneBinaryData::redo_svgSize },
        { HalvaneBinaryData::star_svg, HalvaneBinaryData::star_svgSize },
        { HalvaneBinaryData::search_svg, HalvaneBinaryData::search_svgSize },
    };

    for (const auto& [data, size] : icons)
    {
        auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
        // Stops the test on a null drawable, which the next lines would dereference.
        ASSERT_NE (drawable, nullptr);
        const auto bounds = drawable->getDrawableBounds();
        EXPECT_GT (bounds.getWidth(), 12.0f);
        EXPECT_LE (bounds.getRight(), 24.0f);
        EXPECT_LE (bounds.getBottom(), 24.0f);

        // Recolouring black reaches every filled pixel.
        EXPECT_TRUE (drawable->replaceColour (juce::Colours::black, juce::Colours::red));
        // replaceColour() returns whether it changed anything, so false on the second call shows
        // that the first left no black behind.
        EXPECT_FALSE (drawable->replaceColour (juce::Colours::black, juce::Colours::red));
    }
}

TEST_F (Controls, ArrowButtonFlashesFor200MillisecondsFromTheLastClick)
{
    ZelArrowButtonComponent arrow (lookAndFeel, true);
    arrow.setBounds (0, 0, 20, 20);
    EXPECT_EQ (arrow.getName(), "no name");

    int clicks = 0;
    arrow.onClick = [&clicks] { ++clicks; };

    const juce::Colour rest (0xFFAAAAAA), flash (0xFF767676);
    EXPECT_EQ (arrow.getArrowColour(), rest);
    EXPECT_EQ (paintOf (arrow).getPixelAt (10, 10), rest);

    const auto now = [] { return juce::Time::getMillisecondCounterHiRes(); };

    // triggerClick() delivers its click asynchronously, so the count and the colour change once
    // messages are pumped.
    arrow.triggerClick();
    const auto firstClick = now();
    pumpMessages (20);
    EXPECT_EQ (clicks, 1);
    EXPECT_EQ (arrow.getArrowColour(), flash);
    EXPECT_EQ (paintOf (arrow).getPixelAt (10, 10), flash);

    pumpMessages (80);
    arrow.triggerClick();           // about 100 ms after the first
    const auto secondClick = now();
    pumpMessages (130);             // about 230 ms after the first click, 130 after the second
    EXPECT_EQ (clicks, 2);

    // The shade lasts from the last click. A machine too busy to come back within the window
    // cannot tell, so the check needs the first click's 200 ms over and the second's still on.
    if (now() - firstClick > 205.0 && now() - secondClick < 185.0)
    {
        // Reached with, say, 230 ms since the first click and 130 ms since the second. A flash
        // timed from the first click would have ended at 200, so the shade still showing proves
        // that the second click restarted it. On a slow run the check is skipped rather than
        // failed.
        EXPECT_EQ (arrow.getArrowColour(), flash);
    }

    // Longer than the whole 200 ms flash, so it is over however late the pumping above ran.
    pumpMessages (250);
    EXPECT_EQ (arrow.getArrowColour(), rest);

    // Pointing right: the tip is on the right, the left edge at x = 5 is filled full height.
    ZelArrowButtonComponent right (lookAndFeel, false);
    right.setBounds (0, 0, 20, 20);
    const auto image = paintOf (right);
    // Columns 6 and 13 mirror each other in a 20-pixel button (19 - 6 = 13). On row 6, above the
    // tip's row, the wide left side is filled and the narrowing right side is empty; an arrow
    // pointing left would swap the two.
    EXPECT_EQ (image.getPixelAt (6, 6), rest);
    EXPECT_EQ (image.getPixelAt (13, 6).getAlpha(), 0);
}

TEST_F (Controls, MeterBarsFollowTheLevelsAndAMonoMeterIgnoresTheRightLevel)
{
    const juce::Colour background (0xFF232323), fill (0xFF999999), track (0xFF2A2A2A);

    ZelMeterComponent mono (false, track);
    mono.setBounds (0, 0, 68, 20);
    EXPECT_TRUE (mono.isOpaque());
    mono.levelLeft = 0.5f;
    // Set to full so that a mono meter that used it would draw past the half-way column.
    mono.levelRight = 1.0f;

    auto image = paintOf (mono);
    for (int y : { 0, 10, 19 })
    {
        // Half of 68 columns is 34, so column 33 is the last filled one and 34 the first of the
        // track. The three rows show that the bar takes the full height.
        EXPECT_EQ (image.getPixelAt (33, y), fill) << y;
        EXPECT_EQ (image.getPixelAt (34, y), track) << y;
        EXPECT_EQ (image.getPixelAt (67, y), track) << y;
    }

    // Stereo with an inset: two bars of H/2 - 1 rows, the gap and the sides in the background.
    ZelMeterComponent stereo (true, track);
    stereo.setBounds (0, 0, 100, 24);
    // Leaves columns 10 to 89 for the bars. With 24 / 2 - 1 = 11 rows each, the left bar covers
    // rows 0 to 10 and the right one rows 13 to 23.
    stereo.inset = 10;
    stereo.levelLeft = 0.0f;
    stereo.levelRight = 1.0f;

    image = paintOf (stereo);
    EXPECT_EQ (image.getPixelAt (5, 5), background);
    // Track and background are different greys, so an empty bar can be told from the inset beside
    // it.
    EXPECT_EQ (image.getPixelAt (10, 5), track);       // left level 0: empty bar
    EXPECT_EQ (image.getPixelAt (89, 5), track);
    EXPECT_EQ (image.getPixelAt (90, 5), background);
    EXPECT_EQ (image.getPixelAt (50, 11), background);  // the two-row gap
    EXPECT_EQ (image.getPixelAt (50, 12), background);
    EXPECT_EQ (image.getPixelAt (10, 13), fill);        // right level 1: full bar
    EXPECT_EQ (image.getPixelAt (89, 23), fill);
    EXPECT_EQ (image.getPixelAt (90, 23), background);
}
