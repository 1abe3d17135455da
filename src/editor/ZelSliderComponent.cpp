/*
 * Draws a fader from the slider's current value, back to front: track shadow, track, thumb shadow,
 * thumb body, grip line. The value is used as a fraction without clamping, so the slider's range
 * must be 0..1 for the thumb to stay on its travel. Sizes are worked out from the component's
 * bounds at each paint.
 */
#include "editor/ZelSliderComponent.h"

#include "editor/PathShadow.h"

ZelSliderComponent::ZelSliderComponent (const juce::String& caption)
    : CaptionedSlider (caption)
{
}

ZelSliderComponent::~ZelSliderComponent() = default;

void ZelSliderComponent::paint (juce::Graphics& g)
{
    const auto width = (float) getWidth();
    const float x = width * 0.5f - 3.0f;
    const auto h = (float) (getHeight() - 72);
    const auto v = (float) getValue();

    juce::Path trackShape;
    trackShape.addRectangle (x, 31.0f, 6.0f, h);
    drawPathShadow ({ juce::Colour (0x80000000), 0, 0, 16, 0.0f }, g, trackShape);

    g.setColour (juce::Colour (0xFF232323));
    g.fillRoundedRectangle (x, 31.0f, 6.0f, h, 2.0f);
    g.setColour (juce::Colour (0xFF010101));
    g.fillRoundedRectangle (x + 1.0f, 32.0f, 4.0f, h - 2.0f, 2.0f);

    // The thumb: 20 px high, its top 22 px above the travel point. The gradients are anchored
    // at the travel point itself, which shades the thumb a little differently along the track.
    const float travel = h * (1.0f - v);
    const float tx = width / 6.0f;
    const float tw = width - 2.0f * (width / 6.0f);
    // At 280 px high h is 208, so the top edge moves from 230 at v = 0 to 22 at v = 1.
    const float ty = 22.0f + travel;

    juce::Path thumbShape;
    thumbShape.addRectangle (tx, ty, tw, 20.0f);
    drawPathShadow ({ juce::Colour (0x88000000), 4, 4, 12, 0.0f }, g, thumbShape);

    const juce::Point<float> from (tx, travel), to (tx + tw, travel + 20.0f);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF666666), from, juce::Colour (0xFF444444), to, true));
    g.fillRoundedRectangle (tx, ty, tw, 20.0f, 2.0f);

    juce::ColourGradient face (juce::Colour (0xFF222222), from, juce::Colour (0xFF222222), to, false);
    face.addColour (0.5, juce::Colour (0xFF343333));
    g.setGradientFill (face);
    // Inset by 1 px on each side, which leaves the lighter fill beneath showing as a rim.
    g.fillRoundedRectangle (tx + 1.0f, ty + 1.0f, tw - 2.0f, 18.0f, 2.0f);

    juce::ColourGradient grip (juce::Colour (0xFF989999), from, juce::Colour (0xFF989999), to, false);
    grip.addColour (0.5, juce::Colour (0xFFCCCCCC));
    g.setGradientFill (grip);
    g.fillRect (tx + 1.0f, ty + 8.5f, tw - 2.0f, 3.0f);
}
