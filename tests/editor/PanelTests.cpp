/*
 * Pins down the panel's geometry, painted pixels, parameter bindings and meters. One table of
 * control ids with bounds and captions drives the layout, hit and binding tests, and helpers
 * recompute the expected background and points on a knob's ring. The pixel tests set a parameter
 * or engine level, draw the unscaled 642 x 634 window and read single pixels, so panel coordinates
 * equal image coordinates. Meter levels travel from the engine through the panel's
 * timerCallback(), called by hand except where the timer itself is under test.
 */
#include "EditorFixture.h"
#include "browser/ToolbarComponent.h"

namespace
{
/** The panel's background at a row, away from any control: the vertical gradient, the tinted
    band behind the faders or the knobs. */
juce::Colour panelBackground (int y)
{
    // The blend would reach 0xFF222222 at row 634, one below the window's last row.
    auto colour = juce::Colour (0xFF131413).interpolatedWith (juce::Colour (0xFF222222), (float) y / 634.0f);

    // Bands include their first row and exclude their end. Row 70 lies 26 rows in, giving alpha (8
    // + 7 * 26 / 316) / 255, about 8.6 / 255. Rows 0 to 43, 360 to 364 and from 560 on keep the
    // bare gradient.
    if (y >= 44 && y < 360)
        colour = colour.overlaidWith (juce::Colour (0xFFFFCCCC).withAlpha ((8.0f + 7.0f * (float) (y - 44) / 316.0f) / 255.0f));

    if (y >= 365 && y < 560)
        colour = colour.overlaidWith (juce::Colour (0xFFCCCCCC).withAlpha ((10.0f + 10.0f * (float) (y - 365) / 195.0f) / 255.0f));

    return colour;
}

// Turns an angle, clockwise from the top, into a pixel on the ring. Image y grows downwards, hence
// the minus before the cosine. The knob at (20, 398) has its centre at (58, 438); angle -1.0 gives
// about (42.35, 427.95), so pixel (42, 427).
juce::Point<int> onRing (juce::Rectangle<int> knob, float angle)
{
    const float cx = (float) (knob.getX() + knob.getWidth() / 2), cy = (float) (knob.getY() + knob.getHeight() / 2);
    const float radius = 18.6f;   // the middle of the ring of a 76 x 80 knob (17.4 .. 19.8)
    return { (int) std::floor (cx + radius * std::sin (angle)), (int) std::floor (cy - radius * std::cos (angle)) };
}

// Bounds are in unscaled panel coordinates; captionBounds goes unread when caption is null.
struct Placement
{
    const char* id;
    juce::Rectangle<int> bounds;
    const char* caption;                  // nullptr: no caption
    juce::Rectangle<int> captionBounds;
};

// Nineteen controls: eleven knobs, seven faders and the side-chain switch. Later totals rest on
// these rows: 17 have a caption, and 18 are sliders once the switch is skipped. A new control
// needs a row here and new totals in the layout and binding tests.
const Placement placements[] = {
    { "effectmodaltionspeed",     { 20, 398, 76, 80 },   "RATE",     { 20, 458, 76, 20 } },
    { "effectdepth",              { 20, 478, 76, 80 },   "AMOUNT",   { 20, 538, 76, 20 } },
    { "depth",                    { 176, 398, 76, 80 },  "TUNE",     { 176, 458, 76, 20 } },
    { "depthamount",              { 176, 478, 76, 80 },  "AMOUNT",   { 176, 538, 76, 20 } },
    { "effectreverbhigh",         { 332, 398, 76, 80 },  "LOW CUT",  { 332, 458, 76, 20 } },
    { "effectreverblow",          { 332, 478, 76, 80 },  "HIGH CUT", { 332, 538, 76, 20 } },
    { "effectreverbpeak",         { 398, 398, 76, 80 },  nullptr,    {} },
    { "effectreverbpeakamount",   { 398, 478, 76, 80 },  "PEAK",     { 398, 538, 76, 20 } },
    { "bits",                     { 554, 398, 76, 80 },  "BITS",     { 554, 458, 76, 20 } },
    { "samplerate",               { 554, 478, 76, 80 },  "SR",       { 554, 538, 76, 20 } },
    { "effectreverbsize",         { 20, 80, 70, 280 },   "SIZE",     { 20, 304, 70, 70 } },
    { "damp",                     { 90, 80, 70, 280 },   "DAMP",     { 90, 304, 70, 70 } },
    { "effectreverbdelay",        { 160, 80, 70, 280 },  "DELAY",    { 160, 304, 70, 70 } },
    { "effectdiffuse",            { 230, 80, 70, 280 },  "DIFFUSE",  { 230, 304, 70, 70 } },
    { "stereo",                   { 300, 80, 70, 280 },  "STEREO",   { 300, 304, 70, 70 } },
    { "sidechain",                { 394, 180, 68, 40 },  nullptr,    {} },
    { "ducking",                  { 390, 257, 76, 94 },  "DUCKING",  { 390, 328, 76, 23 } },
    { "effectreverbsignalamount", { 486, 80, 70, 280 },  "DRY",      { 486, 304, 70, 70 } },
    { "effectreverbamount",       { 556, 80, 70, 280 },  "WET",      { 556, 304, 70, 70 } },
};

// Looks at direct children only, so the text-box labels nested inside sliders stay out of the
// count.
std::vector<juce::Label*> labelsOf (const juce::Component& panel)
{
    std::vector<juce::Label*> labels;
    for (auto* child : panel.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.push_back (label);
    return labels;
}
} // namespace

//==================================================================================================
class PanelLayout : public EditorTest {};

TEST_F (PanelLayout, EveryControlAndCaptionSitsWhereTheLayoutPutsIt)
{
    openEditor();
    const auto labels = labelsOf (panel());

    for (const auto& p : placements)
    {
        SCOPED_TRACE (p.id);
        auto* control = panel().findControl (p.id);
        ASSERT_NE (control, nullptr);
        EXPECT_EQ (control->getBounds(), p.bounds);
        EXPECT_TRUE (control->isVisible());
        EXPECT_NE (control->getCachedComponentImage(), nullptr);   // a meter tick does not redraw it

        if (p.caption != nullptr)
        {
            // A caption is found by its exact bounds and then compared by text, so a moved caption
            // and a swapped one fail at different checks.
            const auto found = std::find_if (labels.begin(), labels.end(), [&p] (juce::Label* label)
                                             { return label->getBounds() == p.captionBounds; });
            ASSERT_NE (found, labels.end());
            EXPECT_EQ ((*found)->getText(), juce::String (p.caption));
            EXPECT_EQ ((*found)->getJustificationType(), juce::Justification (juce::Justification::centred));
        }
    }

    // Seventeen captions and the version label; the peak-frequency knob has no caption at all.
    EXPECT_EQ (labels.size(), 18u);
    auto& peakFrequency = *dynamic_cast<ZelKnobComponent*> (panel().findControl ("effectreverbpeak"));
    for (auto* label : labels)
        EXPECT_FALSE (label->getX() >= 398 && label->getX() < 474 && label->getY() == 458) << label->getText();
    // The knob still has a label object; without a parent it is not drawn.
    EXPECT_EQ (peakFrequency.captionLabel->getParentComponent(), nullptr);

    EXPECT_TRUE (dynamic_cast<ZelKnobComponent*> (panel().findControl ("effectreverbpeakamount"))->bipolar);
    // The cast yields null for the faders and the switch, so this covers the ten other knobs.
    for (const auto& p : placements)
    {
        auto* knob = dynamic_cast<ZelKnobComponent*> (panel().findControl (p.id));
        if (knob != nullptr && juce::String (p.id) != "effectreverbpeakamount")
        {
            EXPECT_FALSE (knob->bipolar) << p.id;
        }
    }
}

TEST_F (PanelLayout, MetersLogoVersionAndToolbarSlot)
{
    openEditor();

    EXPECT_EQ (panel().getBounds(), juce::Rectangle<int> (0, 0, 642, 634));
    EXPECT_EQ (panel().getOutputMeter().getBounds(), juce::Rectangle<int> (426, 8, 200, 24));
    EXPECT_TRUE (panel().getOutputMeter().stereo);
    EXPECT_EQ (panel().getOutputMeter().trackColour, juce::Colour (0xFF353535));
    EXPECT_EQ (panel().getDuckingMeter().getBounds(), juce::Rectangle<int> (394, 230, 68, 20));
    EXPECT_FALSE (panel().getDuckingMeter().stereo);
    EXPECT_EQ (panel().getDuckingMeter().trackColour, juce::Colour (0xFF2A2A2A));

    auto* version = dynamic_cast<juce::Label*> (panel().findChild ("version"));
    ASSERT_NE (version, nullptr);
    EXPECT_EQ (version->getText(), "Quillfen 4.0.4");
    EXPECT_EQ (version->getBounds(), juce::Rectangle<int> (12, 606, 618, 24));
    EXPECT_EQ (version->getJustificationType(), juce::Justification (juce::Justification::right));
    EXPECT_FALSE (version->isEditableOnSingleClick() || version->isEditableOnDoubleClick());

    // The wordmark's top-left corner sits at (14, 576), about 375 x 45 pixels large.
    auto* logo = dynamic_cast<juce::Drawable*> (panel().findChild ("logo"));
    ASSERT_NE (logo, nullptr);
    // Drawable bounds are in the logo's own coordinates and may start away from zero. Shifting
    // their left edge onto getX() gives the right edge in panel coordinates: 14 + 375 = 389.
    const auto glyphs = logo->getDrawableBounds().translated ((float) logo->getX() - logo->getDrawableBounds().getX(),
                                                              (float) logo->getY() - logo->getDrawableBounds().getY());
    EXPECT_EQ (logo->getPosition(), juce::Point<int> (14, 576));
    EXPECT_NEAR (logo->getDrawableBounds().getWidth(), 375.0f, 10.0f);
    EXPECT_NEAR (logo->getDrawableBounds().getHeight(), 45.0f, 5.0f);
    EXPECT_NEAR (glyphs.getRight(), 389.0f, 10.0f);

    // The toolbar slot is on top of everything and covers the panel, yet clicks reach the controls.
    auto& toolbar = panel().getToolbar();
    EXPECT_EQ (panel().getChildren().getLast(), static_cast<juce::Component*> (&toolbar));
    EXPECT_EQ (toolbar.getBounds(), panel().getLocalBounds());

    for (const auto& p : placements)
    {
        // The hit may be a child, such as a slider's text box, so anything inside the control
        // counts. A toolbar that took the click would be returned instead and fail both
        // conditions.
        auto* hit = panel().getComponentAt (p.bounds.getCentre());
        auto* control = panel().findControl (p.id);
        EXPECT_TRUE (hit == control || control->isParentOf (hit)) << p.id;
    }
}

//==================================================================================================
class PanelPixels : public EditorTest {};

TEST_F (PanelPixels, BackgroundHeadersSeparatorsAndMeters)
{
    openEditor();
    // Levels are set straight on the engine and no audio runs, so nothing overwrites them before
    // the tick brings them to the meters.
    auto& engine = core->getEngine();
    engine.leftMeter = 0.5f;     // 1 - 0.5^3 = 0.875 of 200 px: 175
    engine.rightMeter = 0.1f;    // 1 - 0.9^3 = 0.271: 54 px
    engine.duckingMeter = 0.25f; // unmapped: 17 of 68 px
    panel().timerCallback();

    const auto image = snapshot();
    ASSERT_EQ (image.getWidth(), 642);
    ASSERT_EQ (image.getHeight(), 634);

    // Panel gradient, top and bottom.
    EXPECT_COLOUR_NEAR (image.getPixelAt (2, 1), panelBackground (1), 3);
    EXPECT_COLOUR_NEAR (image.getPixelAt (2, 632), panelBackground (632), 3);
    // Row 632 is so near the gradient's end that the literal end colour fits the tolerance too, a
    // check that does not depend on panelBackground().
    EXPECT_COLOUR_NEAR (image.getPixelAt (2, 632), juce::Colour (0xFF222222), 3);

    // Section headers: MAIN's red tint and MOD's tint from the knob accent.
    EXPECT_COLOUR_NEAR (image.getPixelAt (20, 70), panelBackground (70).overlaidWith (juce::Colour (0x33FF0000)), 3);
    EXPECT_COLOUR_NEAR (image.getPixelAt (23, 387), panelBackground (387).overlaidWith (juce::Colour (0x338C5ECC)), 3);
    EXPECT_COLOUR_NEAR (image.getPixelAt (626, 387), panelBackground (387).overlaidWith (juce::Colour (0x33AD815C)), 3);

    // The separator under the lower band, and the row just under it.
    EXPECT_COLOUR_NEAR (image.getPixelAt (300, 560), panelBackground (560).overlaidWith (juce::Colour (0x1ACCCCCC)), 3);
    EXPECT_COLOUR_NEAR (image.getPixelAt (300, 561), panelBackground (561), 3);

    // Output meter: left bar rows 8..18, a two-row gap, right bar rows 21..31.
    const juce::Colour fill (0xFF999999), track (0xFF353535), gap (0xFF232323);
    // The meter colours are opaque, so exact equality works. The left bar fills 175 columns, 426
    // to 600, and column 601 is track; the right bar fills 54 columns, 426 to 479.
    EXPECT_EQ (image.getPixelAt (426, 10), fill);
    EXPECT_EQ (image.getPixelAt (426 + 174, 10), fill);
    EXPECT_EQ (image.getPixelAt (426 + 175, 10), track);
    EXPECT_EQ (image.getPixelAt (426 + 100, 19), gap);
    EXPECT_EQ (image.getPixelAt (426 + 100, 20), gap);
    EXPECT_EQ (image.getPixelAt (426 + 53, 25), fill);
    EXPECT_EQ (image.getPixelAt (426 + 54, 25), track);
    EXPECT_EQ (image.getPixelAt (426 + 199, 31), track);

    // Ducking meter: one bar over the whole height.
    EXPECT_EQ (image.getPixelAt (394 + 16, 240), fill);
    EXPECT_EQ (image.getPixelAt (394 + 17, 240), juce::Colour (0xFF2A2A2A));
    EXPECT_EQ (image.getPixelAt (394 + 16, 249), fill);
}

TEST_F (PanelPixels, KnobRingsFollowTheValue)
{
    openEditor();

    const juce::Rectangle<int> rateKnob (20, 398, 76, 80), peakKnob (398, 478, 76, 80);
    const juce::Colour rateAccent (0xFF8C5ECC), eqAccent (0xFF3A86FF);

    struct Case
    {
        const char* id;
        juce::Rectangle<int> knob;
        juce::Colour accent;
        float value;
        float angle;        // clockwise from twelve o'clock
        bool valueRing;     // value ring there, or only the track ring
    };

    // At 0.5 the unipolar arc ends between the two sampled angles, so -1.0 is filled and 0.35 is
    // not; at 0 neither is, at 1 both are. For the bipolar knob at 0.25, 9:45 is about -1.18 rad:
    // -0.6 lies between that and the top and is filled, while -1.6 lies past the end and 0.35 on
    // the other side.
    const Case cases[] = {
        // Unipolar: the ring grows clockwise from 7:30 (-2.355 rad) to the value's angle.
        { "effectmodaltionspeed", rateKnob, rateAccent, 0.0f, -1.0f, false },
        { "effectmodaltionspeed", rateKnob, rateAccent, 0.0f, 0.35f, false },
        { "effectmodaltionspeed", rateKnob, rateAccent, 0.5f, -1.0f, true },
        { "effectmodaltionspeed", rateKnob, rateAccent, 0.5f, 0.35f, false },
        { "effectmodaltionspeed", rateKnob, rateAccent, 1.0f, -1.0f, true },
        { "effectmodaltionspeed", rateKnob, rateAccent, 1.0f, 0.35f, true },
        // Bipolar: from the top, anticlockwise to 9:45 at 0.25, nothing at 0.5.
        { "effectreverbpeakamount", peakKnob, eqAccent, 0.25f, -0.6f, true },
        { "effectreverbpeakamount", peakKnob, eqAccent, 0.25f, 0.35f, false },
        { "effectreverbpeakamount", peakKnob, eqAccent, 0.25f, -1.6f, false },
        { "effectreverbpeakamount", peakKnob, eqAccent, 0.5f, -0.6f, false },
        { "effectreverbpeakamount", peakKnob, eqAccent, 0.5f, 0.35f, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.value) + ", angle " + juce::String (c.angle));
        // No message pump follows, so the knob must take the new value during this call, before
        // the snapshot.
        parameter (c.id).setValueNotifyingHost (c.value);

        const auto point = onRing (c.knob, c.angle);
        const auto pixel = snapshot().getPixelAt (point.x, point.y);
        // 0x4C is 76 / 255, about 30 % accent over the background of that row.
        const auto trackRing = panelBackground (point.y).overlaidWith (c.accent.withAlpha ((juce::uint8) 0x4C));

        // The value ring is opaque accent; the track ring lets the background through. The knob's
        // soft shadow may darken either a little.
        EXPECT_COLOUR_NEAR (pixel, c.valueRing ? c.accent : trackRing, 20);
    }
}

TEST_F (PanelPixels, FaderThumbTopFollowsTheValue)
{
    openEditor();

    // SIZE at (20, 80): the thumb's top row is at 80 + 22 for v = 1 and at 80 + 230 for v = 0.
    for (const auto& [value, top] : { std::pair { 1.0f, 102 }, std::pair { 0.0f, 310 } })
    {
        SCOPED_TRACE (value);
        parameter ("effectreverbsize").setValueNotifyingHost (value);
        const auto image = snapshot();

        // Column 40 crosses the fader 20 pixels from its left edge. The two reads bracket the
        // thumb's upper edge, bright on its top row and still dark two rows above, so a thumb two
        // rows off in either direction fails.
        EXPECT_GT (image.getPixelAt (40, top).getBrightness(), 0.25f);
        EXPECT_LT (image.getPixelAt (40, top - 2).getBrightness(), 0.16f);
    }
}

//==================================================================================================
class PanelBinding : public EditorTest {};

TEST_F (PanelBinding, EverySliderMovesItsParameterAndFollowsIt)
{
    openEditor();
    int sliders = 0;

    for (const auto& p : placements)
    {
        // The side-chain switch is no slider and gets skipped. A failed cast would skip a row just
        // as quietly, which is why the sliders are counted and compared with 18 at the end.
        auto* slider = dynamic_cast<juce::Slider*> (panel().findControl (p.id));
        if (slider == nullptr)
            continue;

        SCOPED_TRACE (p.id);
        ++sliders;
        auto& param = parameter (p.id);

        // Slider and parameter share the normalised 0 to 1 scale. The way back uses 0.8, so it
        // cannot pass on the 0.3 left by this step.
        slider->setValue (0.3, juce::sendNotificationSync);
        EXPECT_NEAR (param.getValue(), 0.3f, 1.0e-6f);

        param.setValueNotifyingHost (0.8f);
        EXPECT_NEAR (slider->getValue(), 0.8, 1.0e-6);

        // The value box shows the parameter's own text.
        EXPECT_EQ (slider->getTextFromValue (slider->getValue()), param.getText (0.8f, 100));

        // Double-click returns to the parameter's default.
        slider->mouseDoubleClick (mouseEventOn (*slider, 2));
        EXPECT_NEAR (param.getValue(), param.getDefaultValue(), 1.0e-6f);
    }

    EXPECT_EQ (sliders, 18);
}

TEST_F (PanelBinding, SideChainSwitchTogglesTheParameterAndFollowsItFromHalfUp)
{
    openEditor();
    auto* button = dynamic_cast<ZelTextButton*> (panel().findControl ("sidechain"));
    ASSERT_NE (button, nullptr);
    auto& param = parameter ("sidechain");

    // Starts from off whatever the default is, so the first click must switch it on.
    param.setValueNotifyingHost (0.0f);
    // triggerClick() posts a message rather than clicking at once, so the queue has to run before
    // the state is read.
    button->triggerClick();
    pumpMessages (50);
    EXPECT_TRUE (button->getToggleState());
    EXPECT_EQ (param.getValue(), 1.0f);

    button->triggerClick();
    pumpMessages (50);
    EXPECT_FALSE (button->getToggleState());
    EXPECT_EQ (param.getValue(), 0.0f);

    // The switch turns on from 0.5 inclusive. After 0.49 the expected states alternate, so those
    // steps cannot pass on a stale state. Unlike clicks, parameter changes must arrive without
    // pumping.
    for (const auto& [value, on] : { std::pair { 0.49f, false }, std::pair { 0.5f, true },
                                     std::pair { 0.2f, false }, std::pair { 1.0f, true } })
    {
        param.setValueNotifyingHost (value);
        EXPECT_EQ (button->getToggleState(), on) << value;
    }

    EXPECT_EQ (button->getButtonText(), "S-CHAIN");
    EXPECT_EQ (button->offColour, juce::Colour (0xFF454545));
    EXPECT_EQ (button->onColour, juce::Colour (0xFF458845));
}

//==================================================================================================
class PanelMeters : public EditorTest {};

TEST_F (PanelMeters, EngineLevelsReachTheMetersThroughTheCubicMapping)
{
    openEditor();
    auto& engine = core->getEngine();

    struct Case { float peak, shown; };
    // The shown level is 1 - (1 - peak)^3: for 0.1 that is 1 - 0.729 = 0.271. Quiet levels are
    // lifted while 0 and 1 stay put.
    const Case cases[] = { { 0.0f, 0.0f }, { 0.1f, 0.271f }, { 0.5f, 0.875f }, { 0.9f, 0.999f }, { 1.0f, 1.0f } };

    for (const auto& c : cases)
    {
        engine.leftMeter = c.peak;
        // The right level mirrors the left: a peak of 0.1 puts 0.9 here, shown as 1 - 0.1^3 =
        // 0.999, hence the 1 - peak^3 below.
        engine.rightMeter = 1.0f - c.peak;
        engine.duckingMeter = c.peak;
        panel().timerCallback();

        EXPECT_NEAR (panel().getOutputMeter().levelLeft, c.shown, 1.0e-3f) << c.peak;
        EXPECT_NEAR (panel().getOutputMeter().levelRight, 1.0f - std::pow (c.peak, 3.0f), 1.0e-3f) << c.peak;
        EXPECT_FLOAT_EQ (panel().getDuckingMeter().levelLeft, c.peak);
    }
}

TEST_F (PanelMeters, TheTimerRefreshesTheMetersOnItsOwn)
{
    openEditor();
    EXPECT_EQ (panel().getTimerInterval(), 40);

    core->getEngine().leftMeter = 0.5f;
    // 150 ms spans the 40 ms interval more than three times, which leaves room for a late tick.
    pumpMessages (150);
    EXPECT_NEAR (panel().getOutputMeter().levelLeft, 0.875f, 1.0e-6f);
}

TEST_F (PanelMeters, WithTheEffectOffTheMetersFreeze)
{
    openEditor();
    core->setPlayConfigDetails (2, 2, 48000.0, 512);
    core->prepareToPlay (48000.0, 512);

    // Feeds the given number of noise blocks, then ticks the panel and returns the left level
    // shown. Amplitude 0 turns the noise into silence, and the fixed seed makes runs repeatable.
    const auto run = [this] (float amplitude, int blocks)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        juce::Random random (7);

        for (int b = 0; b < blocks; ++b)
        {
            // Refilled for each block, because processBlock() works in place on the same buffer.
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));

            core->processBlock (buffer, midi);
        }

        panel().timerCallback();
        return panel().getOutputMeter().levelLeft;
    };

    // 20 blocks are 10240 samples, about 0.21 s at 48 kHz. Through the cubic mapping, a shown
    // level above 0.5 needs a raw level above about 0.21.
    const float loud = run (0.5f, 20);
    EXPECT_GT (loud, 0.5f);

    parameter ("effectreverbon").setValueNotifyingHost (0.0f);
    // With the effect off, 50 silent blocks must leave the shown level as it was, although run()
    // still ticks the panel.
    EXPECT_FLOAT_EQ (run (0.0f, 50), loud);

    parameter ("effectreverbon").setValueNotifyingHost (1.0f);
    // The same silence with the effect on lowers the level, so the frozen reading came from the
    // switch and not from too short a run.
    EXPECT_LT (run (0.0f, 50), loud);
}
