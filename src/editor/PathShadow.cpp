/*
 * Renders a path into a single-channel mask, blurs the mask in place and paints a colour through
 * it, which gives a soft shadow. drawPathShadow limits the mask to what the clip region needs,
 * then blurImage runs blurLine over the rows and after that over the columns. Each output value is
 * divided by a multiply and a shift looked up in a table built at compile time. No state is
 * carried from one call to the next.
 */
#include "editor/PathShadow.h"

#include <array>
#include <vector>

namespace StackBlur
{
namespace
{
/** The published tables follow one rule: for a divisor d = (r + 1)^2 the shift s is the largest
    for which mul = ceil (2^s / d) is at most 512, and mul is that value (r = 2: 456 and 12;
    r = 254: 259 and 24). */
struct Tables
{
    std::array<int, maxRadius + 1> mul {};
    std::array<int, maxRadius + 1> shg {};

    constexpr Tables()
    {
        for (int r = 0; r <= maxRadius; ++r)
        {
            const unsigned long long divisor = (unsigned long long) (r + 1) * (unsigned long long) (r + 1);
            int s = 0;

            // The rounded-up quotient never falls as s grows, so the first failure marks the
            // largest usable shift. For r = 0 the divisor is 1 and the loop stops at s = 9, giving
            // mul = 512.
            while ((((1ull << (s + 1)) + divisor - 1) / divisor) <= 512)
                ++s;

            mul[(size_t) r] = (int) (((1ull << s) + divisor - 1) / divisor);
            shg[(size_t) r] = s;
        }
    }
};

constexpr Tables tables;
} // namespace

int multiplier (int radius) noexcept { return tables.mul[(size_t) juce::jlimit (0, maxRadius, radius)]; }
int shift (int radius) noexcept      { return tables.shg[(size_t) juce::jlimit (0, maxRadius, radius)]; }

void blurLine (juce::uint8* values, int count, int stride, int radius, juce::uint8* stack) noexcept
{
    if (count <= 0)
        return;

    const int div = radius + radius + 1;
    const auto mul = (juce::uint64) multiplier (radius);
    const auto shg = shift (radius);
    const auto at = [values, stride, count] (int i) noexcept { return values[(size_t) juce::jmin (i, count - 1) * (size_t) stride]; };

    // The stack holds the window x - r .. x + r; slot k holds position (x - r + k) at x = 0.
    juce::uint64 sum = 0, sumOut = 0, sumIn = 0;
    const juce::uint8 first = values[0];

    // Positions up to 0 all take the first value, with weights 1 to r + 1. sumOut covers this half
    // including the centre; sumIn covers only the values to the right of it.
    for (int k = 0; k <= radius; ++k)
    {
        stack[k] = first;
        sum += (juce::uint64) first * (juce::uint64) (k + 1);
        sumOut += first;
    }

    for (int k = 1; k <= radius; ++k)
    {
        const auto v = at (k);
        stack[radius + k] = v;
        sum += (juce::uint64) v * (juce::uint64) (radius + 1 - k);
        sumIn += v;
    }

    int start = 0;   // slot of position x - r

    for (int x = 0; x < count; ++x)
    {
        // Rounding mul up adds less than one part in 256, so a flat line keeps its value and 255
        // still fits the byte. At r = 2, a lone 9 among zeros becomes 1, 2, 3, 2, 1: the peak is
        // 27 * 456 >> 12 = 3.
        values[(size_t) x * (size_t) stride] = (juce::uint8) ((sum * mul) >> shg);

        // Slide the window by one: the left half loses x - r, the right half gains x + r + 1,
        // and x + 1 moves from the right half to the left.
        sum -= sumOut;
        sumOut -= stack[start];

        // Working in place is possible because this read stays ahead of the write at x. Only the
        // last step reads a value already blurred, and no output follows it.
        const auto incoming = at (x + radius + 1);
        stack[start] = incoming;
        sumIn += incoming;
        sum += sumIn;

        // Position x + 1 lies r + 1 slots after the oldest one. As start is below div, one
        // subtraction is enough to wrap.
        int next = start + radius + 1;
        if (next >= div)
            next -= div;

        sumOut += stack[next];
        sumIn -= stack[next];

        if (++start == div)
            start = 0;
    }
}

void blurImage (juce::Image& image, int radius)
{
    jassert (image.getFormat() == juce::Image::SingleChannel);

    radius = juce::jlimit (minRadius, maxRadius, radius);
    // One buffer serves all lines, since blurLine refills the slots it uses before it reads them.
    std::array<juce::uint8, 2 * maxRadius + 1> stack {};

    juce::Image::BitmapData pixels (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < pixels.height; ++y)
        blurLine (pixels.getLinePointer (y), pixels.width, pixels.pixelStride, radius, stack.data());

    for (int x = 0; x < pixels.width; ++x)
        blurLine (pixels.getPixelPointer (x, 0), pixels.height, pixels.lineStride, radius, stack.data());
}
} // namespace StackBlur

void drawPathShadow (const PathShadow& shadow, juce::Graphics& g, const juce::Path& path)
{
    const auto bounds = path.getBounds();
    const auto box = juce::Rectangle<int>::leftTopRightBottom ((int) std::floor (bounds.getX()),
                                                               (int) std::floor (bounds.getY()),
                                                               (int) std::ceil (bounds.getRight()),
                                                               (int) std::ceil (bounds.getBottom()));
    const int margin = shadow.radius + 1;

    // Parts of the shape just outside the clip still bleed into it, so the clip grows by the
    // margin too. That also keeps the mask's cut edges, where blurLine repeats the end value, from
    // affecting visible pixels.
    const auto area = box.expanded (margin)
                         .translated (shadow.offsetX, shadow.offsetY)
                         .getIntersection (g.getClipBounds().expanded (margin));

    if (area.getWidth() <= 2 || area.getHeight() <= 2)
        return;

    juce::Image mask (juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);

    {
        juce::Graphics maskGraphics (mask);
        auto shape = path;

        if (shadow.spread != 0.0f && ! box.isEmpty())
        {
            // Separate factors per axis add the same number of pixels to width and height, half on
            // each side: a box 20 wide with spread 4 is scaled by 1.2 to 24. An empty box is
            // skipped above because its size is the divisor.
            const auto centre = box.toFloat().getCentre();
            shape.applyTransform (juce::AffineTransform::scale (1.0f + shadow.spread / (float) box.getWidth(),
                                                                1.0f + shadow.spread / (float) box.getHeight(),
                                                                centre.x, centre.y));
        }

        maskGraphics.setColour (juce::Colours::white);
        maskGraphics.fillPath (shape, juce::AffineTransform::translation ((float) (shadow.offsetX - area.getX()),
                                                                          (float) (shadow.offsetY - area.getY())));
    }

    StackBlur::blurImage (mask, shadow.radius);

    g.saveState();
    g.setColour (shadow.colour);
    // The blurred mask becomes the clip, so fillAll lays down the colour in proportion to each
    // mask value. The saved state must be restored afterwards, or the caller's later drawing would
    // stay clipped to the shadow.
    g.reduceClipRegion (mask, juce::AffineTransform::translation ((float) area.getX(), (float) area.getY()));
    g.fillAll();
    g.restoreState();
}
