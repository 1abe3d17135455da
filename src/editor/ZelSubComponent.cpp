/*
 * Builds and runs the main panel: it creates the controls, ties them to their parameters, animates
 * two meters and paints a static backdrop. A control's parameter ID doubles as its component ID,
 * which the attachments are made from and findControl searches by. Many controls are placed from
 * the bounds of one made earlier, and the backdrop reads those same bounds, so bands, titles and
 * scales follow the controls. A timer copies levels from the engine into the meters, while the
 * backdrop is kept as an image and redrawn only when its pixel size or scale changes.
 */
#include "editor/ZelSubComponent.h"

#include "browser/ToolbarComponent.h"
#include "browser/ZelPresetPopupMenu.h"
#include "presets/ZelProperties.h"
#include "dsp/ReverbEngine.h"
#include "editor/IZelLookAndFeel.h"
#include "processor/ZelCore.h"

#include <HalvaneBinaryData.h>

namespace
{
const juce::Colour modAccent (0xFF8C5ECC);
const juce::Colour tuneAccent (0xFFAD50A2);
const juce::Colour eqAccent (0xFF3A86FF);
const juce::Colour loFiAccent (0xFFAD815C);
const juce::Colour duckingAccent (0xFF127898);
const juce::Colour titleColour (0xFFAAAAAA);

// Reads the anchor's current bounds, so the anchor must already have been placed. A later move of
// the anchor does not carry the result along.
juce::Rectangle<int> below (const juce::Component& c, int width, int height)
{
    return { c.getX(), c.getBottom(), width, height };
}

// Shares the anchor's top edge. A negative gap makes the two boxes overlap.
juce::Rectangle<int> rightOf (const juce::Component& c, int gap, int width, int height)
{
    return { c.getRight() + gap, c.getY(), width, height };
}
} // namespace

// The order of the steps matters: a control must exist before another is placed from it, before
// its attachment is made and before its accent is set, and the panel needs its size before the
// logo, version label, output meter and toolbar are laid out.
ZelSubComponent::ZelSubComponent (ZelCore& processorToUse, IZelLookAndFeel& zelLookAndFeel)
    : processor (processorToUse)
{
    auto& params = processor.getParams();

    // Knobs of the lower rows, left to right in pairs.
    addKnob (rate, "RATE", "RATE", params.modRateId, { 20, 398, 76, 80 });
    addKnob (modAmount, "MOD AMOUNT", "AMOUNT", params.modDepthId, below (*rate.control, 76, 80));
    // A gap of 80 after a 76 px knob puts the pairs 156 px apart: RATE at x = 20, TUNE at 176, LOW
    // CUT at 332.
    addKnob (tune, "TUNE", "TUNE", params.harmonicTuneId, rightOf (*rate.control, 80, 76, 80));
    addKnob (tuneAmount, "TUNE AMOUNT", "AMOUNT", params.harmonicAmountId, below (*tune.control, 76, 80));
    addKnob (lowCut, "LOW CUT", "LOW CUT", params.lowCutId, rightOf (*tune.control, 80, 76, 80));
    addKnob (highCut, "HIGH CUT", "HIGH CUT", params.highCutId, below (*lowCut.control, 76, 80));
    // The empty caption means no label is made, so this slot's caption stays unset;
    // paintBackground runs a line through the free space down to PEAK. The gap of -10 puts the
    // knob at x = 398, overlapping the LOW CUT box by 10 px.
    addKnob (peakFrequency, "PEAK FREQ", {}, params.peakFreqId, rightOf (*lowCut.control, -10, 76, 80));
    addKnob (peak, "PEAK", "PEAK", params.peakAmountId, below (*peakFrequency.control, 76, 80));
    peak.control->bipolar = true;
    addKnob (bits, "BITS", "BITS", params.bitsId, rightOf (*peakFrequency.control, 80, 76, 80));
    addKnob (sampleRate, "SR", "SR", params.sampleRateId, below (*bits.control, 76, 80));

    // The MAIN faders, side by side.
    addFader (size, "SIZE", params.sizeId, { 20, 80, 70, 280 });
    addFader (damp, "DAMP", params.dampId, rightOf (*size.control, 0, 70, 280));
    addFader (delay, "DELAY", params.delayId, rightOf (*damp.control, 0, 70, 280));
    addFader (diffuse, "DIFFUSE", params.diffuseId, rightOf (*delay.control, 0, 70, 280));
    addFader (stereo, "STEREO", params.stereoId, rightOf (*diffuse.control, 0, 70, 280));

    // Side-chain switch, ducking meter and knob, then the MIX faders.
    sideChain = std::make_unique<ZelTextButton> ("S-CHAIN");
    sideChain->setComponentID (params.sidechainId);
    sideChain->offColour = juce::Colour (0xFF454545);
    sideChain->onColour = juce::Colour (0xFF458845);
    // The five faders fill x = 20 to 370, so the switch starts at 394.
    sideChain->setBounds (stereo.control->getRight() + 24, 180, 68, 40);
    sideChain->setBufferedToImage (true);
    addAndMakeVisible (*sideChain);

    // Starting 4 px further left centres the 76 px knob under the 68 px switch: both have their
    // middle at x = 428.
    addKnob (ducking, "DUCKING", "DUCKING", params.duckingId, { sideChain->getX() - 4, 257, 76, 94 });

    duckingMeter = std::make_unique<ZelMeterComponent> (false, juce::Colour (0xFF353535));
    duckingMeter->setName ("ducking meter");
    duckingMeter->trackColour = juce::Colour (0xFF2A2A2A);
    // The switch ends at y = 220, so the meter fills 230 to 250, just above the knob's top at 257.
    duckingMeter->setBounds (sideChain->getX(), sideChain->getBottom() + 10, 68, 20);
    addAndMakeVisible (*duckingMeter);

    // rightOf would give the ducking knob's y of 257; withY puts the fader back on the row of the
    // MAIN faders at 80.
    addFader (dry, "DRY", params.dryId, rightOf (*ducking.control, 20, 70, 280).withY (80));
    addFader (wet, "WET", params.wetId, rightOf (*dry.control, 0, 70, 280));

    // Attachments: each sets its control's range, value text and double-click default.
    auto& state = *params.state;

    // The component ID was set to the parameter ID in addControl, so it serves as the key here. A
    // new fader or knob must also be added to one of these two lists, or it will show but not
    // follow its parameter.
    for (auto* fader : { &dry, &wet, &size, &damp, &delay, &diffuse, &stereo })
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, fader->control->getComponentID(), *fader->control));

    for (auto* knob : { &rate, &modAmount, &highCut, &lowCut, &peakFrequency, &peak, &tune, &tuneAmount,
                        &ducking, &bits, &sampleRate })
        sliderAttachments.push_back (std::make_unique<SliderAttachment> (state, knob->control->getComponentID(), *knob->control));

    sideChainAttachment = std::make_unique<ButtonAttachment> (state, params.sidechainId, *sideChain);

    // paintBackground tints the section headers with some of these accents and its result is
    // cached, so they have to be set before the first paint. A later change would recolour the
    // knob but not its header.
    for (auto* knob : { &rate, &modAmount })                          knob->control->accentColour = modAccent;
    for (auto* knob : { &tune, &tuneAmount })                         knob->control->accentColour = tuneAccent;
    for (auto* knob : { &lowCut, &highCut, &peakFrequency, &peak })   knob->control->accentColour = eqAccent;
    for (auto* knob : { &bits, &sampleRate })                         knob->control->accentColour = loFiAccent;
    ducking.control->accentColour = duckingAccent;

    // Everything below that uses getWidth, getHeight or getLocalBounds depends on this call having
    // been made.
    setSize (panelWidth, panelHeight);

    // The logo's drawable encloses its glyphs; moving its top-left corner moves the wordmark's.
    logo = juce::Drawable::createFromImageData (HalvaneBinaryData::logo_svg, (size_t) HalvaneBinaryData::logo_svgSize);
    logo->setName ("logo");
    logo->setBounds (14, 576, getWidth(), getHeight());
    addAndMakeVisible (*logo);

    versionLabel = std::make_unique<juce::Label> ("version", juce::String (JucePlugin_Manufacturer) + " " + JucePlugin_VersionString);
    versionLabel->setFont (juce::Font (14.1f).withTypefaceStyle ("Regular"));
    versionLabel->setJustificationType (juce::Justification::right);
    versionLabel->setEditable (false, false);
    versionLabel->setWantsKeyboardFocus (false);
    versionLabel->setColour (juce::Label::textColourId, juce::Colour (0xFF818686));
    versionLabel->setColour (juce::TextEditor::textColourId, juce::Colour (0xFF000000));
    versionLabel->setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
    versionLabel->setBounds (12, getHeight() - 28, getWidth() - 24, 24);
    addAndMakeVisible (*versionLabel);

    outputMeter = std::make_unique<ZelMeterComponent> (true, juce::Colour (0xFF353535));
    outputMeter->setName ("output meter");
    // Ends 16 px from the right edge of the panel.
    outputMeter->setBounds (getWidth() - 216, 8, 200, 24);
    addAndMakeVisible (*outputMeter);

    // Made before the toolbar, whose constructor takes a reference to it.
    presetMenu = std::make_unique<ZelPresetPopupMenu> (&processor);
    toolbar = std::make_unique<ToolbarComponent> (*presetMenu, zelLookAndFeel, processor, processor.getProperties());
    toolbar->setBounds (getLocalBounds());
    // The toolbar covers the whole panel and is added last, on top of everything. It lets clicks
    // on its own empty area through to the knobs and faders below, while its child components
    // still receive theirs.
    toolbar->setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*toolbar);

    // Started once both meters exist, since the callback writes to them through their pointers.
    startTimer (meterIntervalMs);
}

ZelSubComponent::~ZelSubComponent()
{
    // Stops the ticks before the members are destroyed, so the callback cannot reach a meter that
    // is gone.
    stopTimer();
}

// Creates one control with its optional caption and adds both to the panel. The control is given
// an empty caption of its own because the text is a separate sibling label, kept in the slot. That
// label is added first, so the control lies above it. Its name gets the suffix " caption" and it
// gets no component ID, which keeps it from being mistaken for the control in a lookup.
template <typename Control>
void ZelSubComponent::addControl (Captioned<Control>& slot, const juce::String& name, const juce::String& caption,
                                  const juce::String& parameterId, juce::Rectangle<int> bounds, int captionOffset)
{
    slot.control = std::make_unique<Control> (juce::String());
    slot.control->setName (name);
    slot.control->setComponentID (parameterId);
    slot.control->setBounds (bounds);

    if (caption.isNotEmpty())
    {
        const int h = bounds.getHeight();
        slot.caption = std::make_unique<juce::Label> (name + " caption", caption);
        slot.caption->setJustificationType (juce::Justification::centred);
        // The caption fills the lowest quarter of the bounds, moved down by the offset. A knob 80
        // px high at y = 398 has it at 458 to 478. A fader 280 px high at y = 80 has it at 304 to
        // 374, so the text is centred on 339, below the thumb's lowest edge at 330.
        slot.caption->setBounds (bounds.getX(), bounds.getY() + h - h / 4 + captionOffset, bounds.getWidth(), h / 4);
        addAndMakeVisible (*slot.caption);
    }

    addAndMakeVisible (*slot.control);
}

void ZelSubComponent::addKnob (Knob& knob, const juce::String& name, const juce::String& caption,
                               const juce::String& parameterId, juce::Rectangle<int> bounds)
{
    addControl (knob, name, caption, parameterId, bounds, 0);
}

void ZelSubComponent::addFader (Fader& fader, const juce::String& name, const juce::String& parameterId,
                                juce::Rectangle<int> bounds)
{
    // Fader captions sit 14 px lower, over the lower part of the fader.
    addControl (fader, name, name, parameterId, bounds, 14);
}

// Looks through direct children only, with an exact, case-sensitive ID match. The casts limit the
// result to sliders and buttons. Returns null when nothing matches.
juce::Component* ZelSubComponent::findControl (const juce::String& parameterId) const
{
    for (auto* child : getChildren())
        if (child->getComponentID() == parameterId && (dynamic_cast<juce::Slider*> (child) != nullptr
                                                        || dynamic_cast<juce::Button*> (child) != nullptr))
            return child;

    return nullptr;
}

// Accepts a name in any case or an exact component ID, and returns the first child that fits, or
// null. Unlike findControl it can also return meters, labels and the logo: "Output Meter" finds
// the output meter, and "dry" finds the fader, not the label named "DRY caption".
juce::Component* ZelSubComponent::findChild (const juce::String& nameOrId) const
{
    for (auto* child : getChildren())
        if (child->getName().equalsIgnoreCase (nameOrId) || child->getComponentID() == nameOrId)
            return child;

    return nullptr;
}

//==================================================================================================
void ZelSubComponent::timerCallback()
{
    // The levels are atomics read with relaxed order: each is a separate number for display, so no
    // order between them is needed.
    auto& engine = processor.getEngine();
    // Computes 1 - (1 - p)^3, which lifts low levels and keeps both ends fixed: 0 gives 0, 0.1
    // gives 0.271, 0.5 gives 0.875 and 1 gives 1.
    const auto cubic = [] (float peakLevel) { const float rest = 1.0f - peakLevel; return 1.0f - rest * rest * rest; };

    outputMeter->levelLeft = cubic (engine.leftMeter.load (std::memory_order_relaxed));
    outputMeter->levelRight = cubic (engine.rightMeter.load (std::memory_order_relaxed));
    outputMeter->repaint();

    // Shown linearly, without the cubic curve. The meter is mono, so only levelLeft is read.
    duckingMeter->levelLeft = engine.duckingMeter.load (std::memory_order_relaxed);
    duckingMeter->repaint();
}

void ZelSubComponent::paint (juce::Graphics& g)
{
    // The background never changes after construction, so it is drawn once per pixel scale and
    // then copied: a meter tick that repaints the whole window costs a blit, not the gradients,
    // titles and scales again.
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int imageWidth = juce::roundToInt ((float) getWidth() * scale);
    const int imageHeight = juce::roundToInt ((float) getHeight() * scale);

    // Also protects the divisions by width, height and image size below from a zero.
    if (imageWidth <= 0 || imageHeight <= 0)
        return;

    // Only scale and pixel size are compared. A control moved or recoloured later does not renew
    // the image; background would have to be reset for that.
    if (background.isNull() || backgroundScale != scale
        || background.getWidth() != imageWidth || background.getHeight() != imageHeight)
    {
        // The image is not cleared on creation, which works because paintBackground starts by
        // filling all of it with an opaque gradient.
        background = juce::Image (juce::Image::RGB, imageWidth, imageHeight, false);
        backgroundScale = scale;

        juce::Graphics bg (background);
        // Uses the rounded image size, not scale itself, so that the panel fits the image exactly.
        // A width of 645 at scale 1.25 gives 806 pixels, and the factor is 806 / 645.
        bg.addTransform (juce::AffineTransform::scale ((float) imageWidth / (float) getWidth(),
                                                       (float) imageHeight / (float) getHeight()));
        paintBackground (bg);
    }

    // The inverse of the transform above: it brings the image back to panel units, so its pixels
    // match the screen's.
    g.drawImageTransformed (background, juce::AffineTransform::scale ((float) getWidth() / (float) imageWidth,
                                                                      (float) getHeight() / (float) imageHeight));
}

// Draws in panel units and takes positions from the controls, so it may run only after the
// constructor has created them. Later fills lie over earlier ones, and child components are
// painted over the result.
void ZelSubComponent::paintBackground (juce::Graphics& g) const
{
    const int width = getWidth(), height = getHeight();

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF131413), 0.0f, 0.0f,
                                             juce::Colour (0xFF222222), 0.0f, (float) height, false));
    g.fillAll();

    g.setFont (juce::Font ("RobotoBlack", 20.0f, juce::Font::plain));

    // Main band behind the faders.
    const auto& sizeFader = *size.control;
    // With the fader at y = 80 and 280 px high, the band runs from 44 to 360, ending level with
    // the fader and leaving 36 px above it for the section titles.
    const int mainTop = sizeFader.getY() - 36;
    const int mainHeight = sizeFader.getHeight() + 36;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x08FFCCCC), 0.0f, (float) mainTop,
                                             juce::Colour (0x0FFFCCCC), 0.0f, (float) (mainTop + mainHeight), false));
    g.fillRect (0, mainTop, width, mainHeight);

    drawSectionHeader (g, "MAIN", 54, sizeFader.getX(), *stereo.control, juce::Colour (0x33FF0000), 4);
    drawSectionHeader (g, "MIX", 54, dry.control->getX(), *wet.control, juce::Colour (0x3300FFFF), 4);

    // Lower band behind the knobs.
    const auto& rateKnob = *rate.control;
    const auto& amountKnob = *modAmount.control;
    const int lowerTop = rateKnob.getY() - 33;
    // The knobs' two rows span y = 398 to 558; 33 px above and 2 px below are added, so the band
    // runs from 365 to 560.
    const int lowerHeight = amountKnob.getHeight() + (amountKnob.getY() - rateKnob.getY()) + 35;
    g.setGradientFill (juce::ColourGradient (juce::Colour (0x0ACCCCCC), 0.0f, (float) lowerTop,
                                             juce::Colour (0x14CCCCCC), 0.0f, (float) (lowerTop + lowerHeight), false));
    g.fillRect (0, lowerTop, width, lowerHeight);

    if (width > 0)
    {
        g.setColour (juce::Colour (0x1ACCCCCC));

        // One hairline at the top and bottom of each band, drawn after the fills so that they stay
        // visible.
        for (int y : { lowerTop, lowerTop + lowerHeight, mainTop, sizeFader.getBottom() })
            g.fillRect (0, y, width, 1);
    }

    const int headerY = rateKnob.getY() - 23;
    // Replaces the accent's alpha with 0x33, or 20 %, so each header is a faint version of its
    // knob's colour.
    const auto tinted = [] (const ZelKnobComponent& knob) { return knob.accentColour.withAlpha ((juce::uint8) 0x33); };

    drawSectionHeader (g, "MOD", headerY, rateKnob.getX(), rateKnob, tinted (rateKnob), 0);
    drawSectionHeader (g, "TUNE", headerY, tune.control->getX(), *tune.control, tinted (*tune.control), 0);
    drawSectionHeader (g, "LO-FI", headerY, bits.control->getX(), *bits.control, tinted (*bits.control), 0);
    // Runs from the left column to the peak-frequency knob in the right one, x = 332 to 474, so
    // that one title covers both columns.
    drawSectionHeader (g, "EQ", headerY, highCut.control->getX(), *peakFrequency.control,
                       tinted (*peakFrequency.control), 0);

    // Connector from the peak-frequency knob down to the PEAK knob.
    const auto& peakFreqKnob = *peakFrequency.control;
    const auto connectorX = (float) peakFreqKnob.getBounds().getCentreX();
    juce::Path connector;
    // Starts 24 px above the knob's bottom edge and ends 2 px inside the PEAK box, here y = 454 to
    // 480.
    connector.startNewSubPath (connectorX, (float) (peakFreqKnob.getBottom() - 24));
    connector.lineTo (connectorX, (float) (peak.control->getY() + 2));
    g.setColour (titleColour);
    g.strokePath (connector, juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

    drawScale (g, sizeFader, "10", "5", "0", stereo.control.get());
    drawScale (g, *dry.control, "10", "5", "0", wet.control.get());
}

// Draws a rounded tint box 24 px high from firstX to the right edge of last, widened by margin on
// both sides. For MAIN, 20 to 370 with a margin of 4 gives x = 16 and a width of 358.
void ZelSubComponent::drawSectionHeader (juce::Graphics& g, const juce::String& title, int y, int firstX,
                                         const juce::Component& last, juce::Colour tint, int margin) const
{
    const juce::Rectangle<int> box (firstX - margin, y, (last.getRight() - firstX) + 2 * margin, 24);

    g.setColour (tint);
    g.fillRoundedRectangle (box.toFloat(), 4.0f);

    g.setColour (titleColour);
    g.drawText (title, box.getX(), y + 2, box.getWidth(), 24, juce::Justification::centredTop, true);
}

// Draws one scale across a row of faders, from the first to the right edge of last, or of the
// first alone when last is null. The offsets 31 and 72 repeat the track geometry in
// ZelSliderComponent::paint and must change together with it.
void ZelSubComponent::drawScale (juce::Graphics& g, const juce::Component& first, const juce::String& topLabel,
                                 const juce::String& middleLabel, const juce::String& bottomLabel,
                                 const juce::Component* last) const
{
    // Eleven ticks over the thumb centre's travel, labelled at the ends and the middle.
    const int x0 = first.getX() - 2;
    const int x1 = last != nullptr ? last->getRight() : first.getRight();
    const int lineWidth = x1 - x0;
    const auto top = (float) (first.getY() + 31);
    const auto travel = (float) (first.getHeight() - 72);

    for (int i = 0; i <= 10; ++i)
    {
        // For a fader at y = 80 and 280 px high, top is 111 and travel 208, so the ticks lie 20.8
        // px apart, from 111 to 319.
        const float y = top + travel * (float) i / 10.0f;

        if (i % 5 != 0)
        {
            g.setColour (juce::Colour (0x4CAAAAAA));
        }
        else
        {
            g.setColour (juce::Colour (0x99AAAAAA));
            g.setFont (juce::Font ("arial", 12.0f, juce::Font::bold));

            // Only 0, 5 and 10 get here. Tick 0 is at the top, where the fader's value is 1, so it
            // takes the top label.
            const auto& label = i == 0 ? topLabel : (i == 5 ? middleLabel : bottomLabel);
            // Places the 12 px text box directly above the line: the middle tick at y = 215 has
            // its label from 203 to 215.
            const int labelY = (int) (y - 12.0f);
            g.drawText (label, x0, labelY, 16, 12, juce::Justification::centredLeft, true);
            g.drawText (label, x1 - 16, labelY, 16, 12, juce::Justification::centredRight, true);
        }

        if (x1 > x0)
        {
            // Two adjacent rows make a 2 px line. The top tick covers rows 111 and 112, which meet
            // at y = 112, the thumb's centre at v = 1.
            g.fillRect (x0, (int) y, lineWidth, 1);
            g.fillRect (x0, (int) (y + 1.0f), lineWidth, 1);
        }
    }
}
