/*
 * Draws a 1200 by 900 picture of a rendered reverb and saves it as a PNG. The upper part plots the
 * energy decay of the impulse response, one curve per channel, and the lower part a spectrogram of
 * the left and right output mixed together. write splits the canvas, hands each part to its
 * drawing function and then encodes the image. Both functions cut strips for title and axis labels
 * off their own rectangle first, so the data and the grid share what is left.
 */
#include "Plot.h"

#include "Analysis.h"

#include <HalvaneBinaryData.h>
#include <juce_dsp/juce_dsp.h>
#include <juce_graphics/juce_graphics.h>

namespace halvane::plot
{
namespace
{
constexpr int width = 1200, height = 900;
const juce::Colour background (0xff1b1d21), grid (0xff3a3d44), text (0xffc8c8c8);
const juce::Colour leftColour (0xff4fc3f7), rightColour (0xffffb74d);

// The typeface is built from the embedded font data on the first call and kept for later ones;
// only the height differs between calls.
juce::Font font (float size)
{
    static auto typeface = juce::Typeface::createSystemTypefaceFor (HalvaneBinaryData::RobotoRegular_ttf,
                                                                    (size_t) HalvaneBinaryData::RobotoRegular_ttfSize);
    return juce::Font (typeface).withHeight (size);
}

void drawDecay (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& ir, double rate)
{
    // This one floor sets the axis range, where the time axis ends and where the curves are
    // clamped, so the three stay in step when it changes.
    const double floorDb = -80.0;
    std::vector<std::vector<double>> curves;
    size_t usable = 1;

    for (int ch = 0; ch < ir.getNumChannels(); ++ch)
    {
        std::vector<float> samples (ir.getReadPointer (ch), ir.getReadPointer (ch) + ir.getNumSamples());
        curves.push_back (analysis::energyDecayCurve (samples));
        const auto& curve = curves.back();
        // The first sample below the floor ends a channel's useful part. A curve that never gets
        // there yields end(), so its whole length counts. The longest channel decides for both.
        const auto end = std::find_if (curve.begin(), curve.end(), [floorDb] (double v) { return v < floorDb; });
        usable = std::max (usable, (size_t) (end - curve.begin()));
    }

    // Adds 5 % of room on the right and keeps the axis at least 0.1 s long. With 96000 usable
    // samples at 48 kHz this gives 2.1 s, hence a grid step of 0.25 s below.
    const double seconds = std::max (0.1, (double) usable / rate * 1.05);

    g.setFont (font (15.0f));
    g.setColour (text);
    // removeFromTop shrinks area itself, so the title must be taken off before plot is derived
    // from it.
    g.drawText ("Energy decay of the impulse response (Schroeder), dB", area.removeFromTop (24), juce::Justification::centredLeft);

    auto plot = area.withTrimmedLeft (50).withTrimmedBottom (24);
    g.setFont (font (12.0f));

    for (double db = 0.0; db >= floorDb; db -= 10.0)
    {
        // Both values are negative or zero, so the ratio runs from 0 at the top to 1 at the
        // bottom: -20 dB lies a quarter of the way down.
        const float y = plot.getY() + (float) (db / floorDb) * plot.getHeight();
        g.setColour (grid);
        g.drawHorizontalLine ((int) y, plot.getX(), plot.getRight());
        g.setColour (text);
        g.drawText (juce::String ((int) db), juce::Rectangle<float> (area.getX(), y - 8, 44, 16), juce::Justification::centredRight);
    }

    const double step = seconds > 8 ? 2.0 : seconds > 3 ? 1.0 : seconds > 1 ? 0.25 : 0.1;
    for (double t = 0.0; t <= seconds; t += step)
    {
        const float x = plot.getX() + (float) (t / seconds) * plot.getWidth();
        g.setColour (grid);
        g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        g.setColour (text);
        g.drawText (juce::String (t, 2) + " s", juce::Rectangle<float> (x - 30, plot.getBottom() + 4, 60, 16), juce::Justification::centred);
    }

    for (size_t ch = 0; ch < curves.size(); ++ch)
    {
        juce::Path path;
        const auto& curve = curves[ch];
        const size_t points = std::min (usable, curve.size());
        // Thins long curves: 96000 points give a stride of 48 and 2000 path points. Below 4000
        // points every sample is drawn.
        const size_t stride = std::max<size_t> (1, points / 2000);

        for (size_t i = 0; i < points; i += stride)
        {
            const float x = plot.getX() + (float) ((double) i / rate / seconds) * plot.getWidth();
            // Clamping to the floor keeps a channel that decays sooner on the bottom edge instead
            // of letting it run into the time labels.
            const float y = plot.getY() + (float) (std::max (curve[i], floorDb) / floorDb) * plot.getHeight();
            if (i == 0) path.startNewSubPath (x, y); else path.lineTo (x, y);
        }

        g.setColour (ch == 0 ? leftColour : rightColour);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    g.setFont (font (13.0f));
    g.setColour (leftColour);
    g.drawText ("left", plot.withTrimmedRight (10).removeFromTop (20), juce::Justification::centredRight);
    g.setColour (rightColour);
    g.drawText ("right", plot.withTrimmedRight (10).withTrimmedTop (20).removeFromTop (20), juce::Justification::centredRight);
}

// Hue goes from blue (0.7) to red (0) while brightness rises from 0.15 and is full from about
// level 0.71. Levels outside 0..1 are clamped, so callers may pass them.
juce::Colour heat (float level)   // level 0..1
{
    level = juce::jlimit (0.0f, 1.0f, level);
    return juce::Colour::fromHSV (0.7f - 0.7f * level, 0.9f, juce::jmin (1.0f, 0.15f + level * 1.2f), 1.0f);
}

void drawSpectrogram (juce::Graphics& g, juce::Rectangle<float> area, const juce::AudioBuffer<float>& output, double rate)
{
    g.setFont (font (15.0f));
    g.setColour (text);
    g.drawText ("Spectrogram of the output (left + right), 20 Hz to " + juce::String ((int) std::min (20000.0, rate / 2)) + " Hz",
                area.removeFromTop (24), juce::Justification::centredLeft);

    auto plot = area.withTrimmedLeft (50).withTrimmedBottom (24);
    const int order = 11, size = 1 << order;
    juce::dsp::FFT fft (order);
    juce::dsp::WindowingFunction<float> window ((size_t) size, juce::dsp::WindowingFunction<float>::hann);

    const int columns = (int) plot.getWidth();
    const int total = output.getNumSamples();
    const int rows = (int) plot.getHeight();
    juce::Image image (juce::Image::RGB, columns, rows, true);
    // The frequency-only transform works in place and needs twice the FFT size as room; the window
    // covers just the first half, which holds the samples.
    std::vector<float> frame ((size_t) size * 2);
    const double topHz = std::min (20000.0, rate / 2), bottomHz = 20.0;

    for (int column = 0; column < columns; ++column)
    {
        // Spreads the frame starts evenly over the output. When the output is shorter than one
        // frame, each start is 0 and the zeros filled in below pad the rest.
        const int start = (int) ((double) column / columns * std::max (0, total - size));
        // The buffer still holds the previous column's magnitudes, so it is cleared before new
        // samples go in. The mix reads channels 0 and 1, so the output must have both.
        std::fill (frame.begin(), frame.end(), 0.0f);
        for (int i = 0; i < size && start + i < total; ++i)
            frame[(size_t) i] = 0.5f * (output.getSample (0, start + i) + output.getSample (1, start + i));

        window.multiplyWithWindowingTable (frame.data(), (size_t) size);
        fft.performFrequencyOnlyForwardTransform (frame.data());

        for (int row = 0; row < rows; ++row)
        {
            // Rows are spaced logarithmically with topHz at row 0. Between 20 Hz and 20 kHz the
            // middle row is about 632 Hz, which at 48 kHz falls in bin 27.
            const double hz = bottomHz * std::pow (topHz / bottomHz, 1.0 - (double) row / rows);
            // The limits leave out the DC and Nyquist bins. Bins are about 23 Hz wide at 48 kHz,
            // so neighbouring rows at the low end share one.
            const int bin = juce::jlimit (1, size / 2 - 1, (int) std::lround (hz / rate * size));
            const float db = juce::Decibels::gainToDecibels (frame[(size_t) bin] / (size * 0.25f), -120.0f);
            // Maps -100..0 dB to 0..1, so -50 dB gives 0.5; the -120 dB used for silence is
            // clamped to 0 by heat.
            image.setPixelAt (column, row, heat ((db + 100.0f) / 100.0f));
        }
    }

    g.drawImageAt (image, (int) plot.getX(), (int) plot.getY());

    g.setFont (font (12.0f));
    g.setColour (text);
    for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
    {
        // Low sample rates lower topHz: at 22050 Hz it is 11025, and the 20k label is dropped.
        if (hz > topHz)
            continue;
        // The inverse of the row formula above; the two must change together or the labels no
        // longer match the image. 1 kHz lands about 43 % of the way down when topHz is 20 kHz.
        const float y = plot.getY() + (float) (1.0 - std::log (hz / bottomHz) / std::log (topHz / bottomHz)) * plot.getHeight();
        g.drawText (hz >= 1000 ? juce::String (hz / 1000, 0) + "k" : juce::String ((int) hz),
                    juce::Rectangle<float> (area.getX(), y - 8, 44, 16), juce::Justification::centredRight);
    }

    const double seconds = (double) total / rate;
    const double step = seconds > 8 ? 2.0 : seconds > 3 ? 1.0 : 0.5;
    for (double t = 0.0; t <= seconds; t += step)
    {
        const float x = plot.getX() + (float) (t / seconds) * plot.getWidth();
        g.drawText (juce::String (t, 1) + " s", juce::Rectangle<float> (x - 30, plot.getBottom() + 4, 60, 16), juce::Justification::centred);
    }
}
} // namespace

bool write (const juce::File& file, const juce::AudioBuffer<float>& impulseResponse,
            const juce::AudioBuffer<float>& output, double sampleRate)
{
    juce::Image image (juce::Image::RGB, width, height, true);
    {
        // The inner scope ends the Graphics object, and with it all drawing, before the image is
        // encoded.
        juce::Graphics g (image);
        g.fillAll (background);
        auto area = juce::Rectangle<float> (0, 0, (float) width, (float) height).reduced (20);
        drawDecay (g, area.removeFromTop (area.getHeight() * 0.45f), impulseResponse, sampleRate);
        area.removeFromTop (20);
        drawSpectrogram (g, area, output, sampleRate);
    }

    // The PNG goes to a temporary file first and replaces the target only once it is encoded, so a
    // failed open or encode leaves an existing picture untouched.
    juce::TemporaryFile temporary (file);
    {
        // The stream is flushed and closed at the end of this scope, which has to happen before
        // the file is moved over the target.
        juce::FileOutputStream stream (temporary.getFile());
        if (stream.failedToOpen() || ! juce::PNGImageFormat().writeImageToStream (image, stream))
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}
} // namespace halvane::plot
