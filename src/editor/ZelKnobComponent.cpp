/*
 * Paints a rotary knob from the slider's current value: a faint track ring, the value ring, a drop
 * shadow, three stacked discs, a dot on the ring and a pointer. The value is read once and turned
 * into one angle, which places the dot and the pointer. Later shapes cover earlier ones, so the
 * drawing order matters.
 */
#include "editor/ZelKnobComponent.h"

#include "editor/PathShadow.h"

#include <cmath>

namespace
{
// About 135 degrees, which leaves a gap of roughly 90 degrees at the bottom. fullSweep must stay
// twice this value, or the middle value would no longer point straight up.
constexpr float halfSweep = 2.355f;     // radians either side of twelve o'clock
constexpr float fullSweep = 4.71f;

/** A point at distance `length` from the centre along angle a (clockwise from twelve o'clock).
    The vertical side is chosen by the same 1.57 limit the pointer uses, not by pi / 2. */
juce::Point<float> onRadius (float cx, float cy, float length, float a)
{
    const float sx = length * std::sin (a);
    // Rounding could push the difference slightly below zero, and the square root would then be
    // NaN.
    const float dy = std::sqrt (juce::jmax (0.0f, length * length - sx * sx));
    const bool upper = a > -1.57f && a < 1.57f;
    return { cx + sx, upper ? cy - dy : cy + dy };
}
} // namespace

ZelKnobComponent::ZelKnobComponent (const juce::String& caption)
    : CaptionedSlider (caption)
{
}

ZelKnobComponent::~ZelKnobComponent() = default;

void ZelKnobComponent::paint (juce::Graphics& g)
{
    const int width = getWidth(), height = getHeight();
    const int cx = width / 2, cy = height / 2;
    const auto r = (float) (0.26 * (double) juce::jmin (width, height));
    const auto v = (float) getValue();
    // A value of 0 gives -2.355, 0.5 gives 0 and 0.75 gives 1.1775.
    const float a = fullSweep * v - halfSweep;

    const float left = (float) cx - r, top = (float) cy - r, size = 2.0f * r;

    // Track ring, then the value ring over it.
    juce::Path track;
    track.addPieSegment (left, top, size, size, -halfSweep, halfSweep, 0.88f);
    // The cast selects the overload that takes 0 to 255, so 0x4C means about 30 percent opacity.
    g.setColour (accentColour.withAlpha ((juce::uint8) 0x4C));
    g.fillPath (track);

    juce::Path value;
    // The bipolar ring grows from twelve o'clock in either direction, ends at the same angle as a,
    // and vanishes at 0.5.
    if (bipolar)
        value.addPieSegment (left, top, size, size, 0.0f, (v - 0.5f) * 2.0f * halfSweep, 0.88f);
    else
        value.addPieSegment (left, top, size, size, -halfSweep, a, 0.88f);
    g.setColour (accentColour);
    g.fillPath (value);

    juce::Path body;
    body.addEllipse (left, top, size, size);
    // Drawn after the rings, so the shadow also falls on them, but before the discs and the dot,
    // which stay unshaded.
    drawPathShadow ({ juce::Colour (0x44000000), 8, 8, 12, 0.0f }, g, body);

    const auto circle = [&g, cx, cy] (int radius)
    {
        g.fillEllipse ((float) (cx - radius), (float) (cy - radius), (float) (2 * radius), (float) (2 * radius));
    };

    // The radii step inwards by a pixel so each disc leaves a thin edge of the one below. In a 100
    // by 100 knob r is 26 and the discs are 20, 19 and 18.
    const int rim = (int) (r - 6.0f);
    g.setColour (juce::Colour (0xFF060606));
    circle (rim);

    const int bodyRadius = (int) (r - 7.0f);
    const juce::Point<float> from ((float) (cx - bodyRadius), (float) (cy - bodyRadius));
    const juce::Point<float> to ((float) (cx + bodyRadius), (float) (cy + bodyRadius));

    // This radial gradient starts at the upper left corner, so the light agrees with a shadow
    // falling to the lower right.
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFF6F6D6D), from, juce::Colour (0xFF434141), to, true));
    circle (bodyRadius);

    g.setGradientFill (juce::ColourGradient (juce::Colour (0xFFAAAAAA), from, juce::Colour (0xFF989898), to, true));
    circle ((int) (r - 8.0f));

    const auto dot = onRadius ((float) cx, (float) cy, r - 1.5f, a);
    g.setColour (accentColour);
    g.fillEllipse (dot.x - 3.0f, dot.y - 3.0f, 6.0f, 6.0f);

    const auto pointerLength = (float) (int) (r - 9.0f);
    const auto tip = onRadius ((float) cx, (float) cy, pointerLength, a);
    // The pointer starts at 30 percent of its length, leaving the centre free.
    const auto root = juce::Point<float> ((float) cx, (float) cy) + (tip - juce::Point<float> ((float) cx, (float) cy)) * 0.3f;
    g.setColour (juce::Colour (0xFF0C0C0C));
    g.drawLine (root.x, root.y, tip.x, tip.y, 3.0f);
}
