#pragma once

#include <juce_graphics/juce_graphics.h>

/** A soft drop shadow: the path's shape, moved by the offset, blurred by the radius and painted
    in the colour (whose alpha scales the whole shadow). */
struct PathShadow
{
    juce::Colour colour;
    int offsetX = 0;        // pixels
    int offsetY = 0;        // pixels
    int radius = 2;         // blur radius in pixels, used clamped to 2..254
    float spread = 0.0f;    // growth of the shape in pixels
};

/** Paints the blurred shadow of a path (never the path itself). Only the part of the shadow
    inside the context's clip region, plus the blur margin, is rendered and blurred. */
void drawPathShadow (const PathShadow& shadow, juce::Graphics& g, const juce::Path& path);

/** Stack Blur (Mario Klingemann's algorithm) on one channel of 8-bit values.

    Each output value is the triangle-weighted mean of the 2r + 1 values around it: weights
    1, 2, ..., r + 1, ..., 2, 1, which sum to (r + 1)^2. A running sum with an incoming and an
    outgoing half keeps the cost at a few additions per value whatever the radius. The division
    by (r + 1)^2 is a multiply and a shift, mul / 2^shift ~ 1 / (r + 1)^2. Values beyond the
    ends of a line are the end values repeated. */
namespace StackBlur
{
    constexpr int minRadius = 2;
    constexpr int maxRadius = 254;

    /** The published multiplier and shift for a radius of 0..254. */
    int multiplier (int radius) noexcept;
    int shift (int radius) noexcept;

    /** Blurs a line of `count` values in place; consecutive values lie `stride` bytes apart.
        The radius must already be clamped to 2..254; `stack` holds at least 2r + 1 values. */
    void blurLine (juce::uint8* values, int count, int stride, int radius, juce::uint8* stack) noexcept;

    /** A horizontal pass along every row, then a vertical pass along every column, of a
        single-channel image; the radius is clamped to 2..254. */
    void blurImage (juce::Image& singleChannelImage, int radius);
}
