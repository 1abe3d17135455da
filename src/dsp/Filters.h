#pragma once

#include "dsp/DspMath.h"
#include "dsp/SimdPath.h"

namespace halvane::dsp
{
struct BiquadPair;
}

// Biquad filters after the Audio EQ Cookbook, one coefficient set shared by a stereo pair.
//
// Every filter keeps a separate direct-form-I history per channel (0 = left, 1 = right):
//   y = b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2        (coefficients normalised by a0)
//
// Coefficients, history and the recurrence are double precision. A low corner at a high rate
// (10 Hz at 768 kHz) puts both poles within about 1e-8 of z = 1: single precision can neither
// hold such coefficients (cos w0 rounds to 1 and the poles land on or outside the unit circle)
// nor run the recurrence without amplifying its rounding error a million times. In double the
// poles stay strictly inside the unit circle at every rate from 8 kHz to 768 kHz; 1 - cos w0 is
// computed as 2 sin^2(w0 / 2), so it keeps its precision for small w0 as well.
//
// Settings go through update(frequency Hz, q, gain 0..1). It recomputes the coefficients only when
// the triple differs from the one of the last update, and clamps the frequency to
// sampleRate / 2.1 before computing (the cached triple keeps the unclamped frequency). The gain
// argument maps linearly in dB onto -range..+range: G = range * (2 * gain - 1), A = 10^(G / 40).
// Pass filters ignore the gain; for FilterPeak q is a bandwidth in octaves.
//
// Transcendental functions run only inside calculateCoefficients(); process() is five multiplies
// and four adds and never allocates.
class FilterBase
{
public:
    struct Coefficients
    {
        double b0 = 0.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    };

    explicit FilterBase (float gainRangeDb) noexcept;
    virtual ~FilterBase() = default;

    // Sample rate in Hz (1000 until set). Clears the cached settings so the next update()
    // recomputes the coefficients for the new rate; the history is kept.
    void setSampleRate (float sampleRate) noexcept;

    // Applies (frequency, q, gain) if it differs from the last applied triple. Returns true when
    // the coefficients were recomputed.
    bool update (float frequency, float q, float gain) noexcept;

    // Computes the coefficients for the current sample rate; frequency is used as given (update()
    // has already clamped it). Called by update(); overridden by each filter shape.
    virtual void calculateCoefficients (float frequency, float q, float gain) noexcept = 0;

    // One step of the difference equation on channel 0 (left) or 1 (right).
    float process (int channel, float input) noexcept
    {
        History& h = history[channel];
        const double x = input;
        const double y = b0 * x + b1 * h.x1 + b2 * h.x2 - a1 * h.y1 - a2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return static_cast<float> (y);
    }

    // Both channels over a run of frames, in place: the same steps as process() on each channel,
    // with SSE2 the two channels side by side in one register.
    void processPair (float* left, float* right, int numFrames) noexcept;

    // Three filters in series over a run of frames, in place: frame by frame first, second, third,
    // each rounding its output to float as processPair does, so the result equals three
    // processPair calls bit for bit. In one loop the three recurrences overlap instead of each
    // waiting on its own chain of multiplies and adds.
    // On the AVX2 path the first two share a register, skewed by a frame (the same steps).
    static void processPairInSeries (FilterBase& first, FilterBase& second, FilterBase& third,
                                     float* left, float* right, int numFrames,
                                     halvane::dsp::SimdPath path = halvane::dsp::SimdPath::sse2) noexcept;

    // Three filters' coefficients and histories as the AVX2 kernels take them, and the histories
    // back (see Avx2Kernels.h).
    static void toPairs (const FilterBase& first, const FilterBase& second, const FilterBase& third,
                         halvane::dsp::BiquadPair (&pairs)[3]) noexcept;
    static void fromPairs (FilterBase& first, FilterBase& second, FilterBase& third,
                           const halvane::dsp::BiquadPair (&pairs)[3]) noexcept;

    void reset() noexcept;

    // True when both histories are exactly zero: silence in, silence out.
    bool isSilent() const noexcept
    {
        const double all[] = { history[0].x1, history[0].x2, history[0].y1, history[0].y2,
                               history[1].x1, history[1].x2, history[1].y1, history[1].y2 };
        return halvane::dsp::onlyZeros (all, 8);
    }

    Coefficients getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getGainRange() const noexcept { return gainRange; }

protected:
    // Shared first steps: w0 = 2*pi*f/fs, cos w0, 1 - cos w0 (as 2 sin^2(w0/2)), A = 10^(G/40).
    void computeCommon (float frequency, float gain) noexcept;

    // Divides the raw coefficients by a0 and stores them.
    void setNormalised (double rb0, double rb1, double rb2, double ra0, double ra1, double ra2) noexcept;

    float gainRange;
    float sampleRate = 1000.0f;
    double invA0 = 0.0;
    double a1 = 0.0, a2 = 0.0, b0 = 0.0, b1 = 0.0, b2 = 0.0;

    struct History
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };
    History history[2];

    double amplitude = 0.0; // A
    double w0 = 0.0;
    double alpha = 0.0;
    double cosW0 = 0.0;
    double oneMinusCosW0 = 0.0;
    double sqrtAmplitude = 0.0; // shelves only

private:
    float cachedQ = 0.0f, cachedGain = 0.0f, cachedFrequency = 0.0f;
};

// Low-pass: H(s) = 1 / (s^2 + s/Q + 1); gain at the corner frequency is Q.
class FilterLowPass : public FilterBase
{
public:
    explicit FilterLowPass (float gainRangeDb = 12.0f) noexcept : FilterBase (gainRangeDb) {}
    void calculateCoefficients (float frequency, float q, float gain) noexcept override;
};

// High-pass: H(s) = s^2 / (s^2 + s/Q + 1); gain at the corner frequency is Q.
class FilterHighPass : public FilterBase
{
public:
    explicit FilterHighPass (float gainRangeDb = 12.0f) noexcept : FilterBase (gainRangeDb) {}
    void calculateCoefficients (float frequency, float q, float gain) noexcept override;
};

// Peaking band: H(s) = (s^2 + s*A/Q + 1) / (s^2 + s/(A*Q) + 1); gain A^2 (= G dB) at the centre.
// q is the bandwidth in octaves: alpha = sin w0 * sinh(ln2/2 * bw * w0 / sin w0).
class FilterPeak : public FilterBase
{
public:
    explicit FilterPeak (float gainRangeDb = 36.0f) noexcept : FilterBase (gainRangeDb) {}
    void calculateCoefficients (float frequency, float bandwidthOctaves, float gain) noexcept override;
};

// Low shelf: A^2 (G dB) at DC, 1 at Nyquist, A (G/2 dB) at the corner.
class FilterLowShelf : public FilterBase
{
public:
    explicit FilterLowShelf (float gainRangeDb = 12.0f) noexcept : FilterBase (gainRangeDb) {}
    void calculateCoefficients (float frequency, float q, float gain) noexcept override;
};

// High shelf: 1 at DC, A^2 (G dB) at Nyquist, A (G/2 dB) at the corner.
class FilterHighShelf : public FilterBase
{
public:
    explicit FilterHighShelf (float gainRangeDb = 12.0f) noexcept : FilterBase (gainRangeDb) {}
    void calculateCoefficients (float frequency, float q, float gain) noexcept override;
};
