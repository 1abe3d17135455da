#pragma once

// Biquad filters after the Audio EQ Cookbook, one coefficient set shared by a stereo pair.
//
// Every filter keeps a separate direct-form-I history per channel (0 = left, 1 = right):
//   y = b0*x + b1*x1 + b2*x2 - a1*y1 - a2*y2        (coefficients normalised by a0)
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
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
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
    float process (int channel, float x) noexcept
    {
        History& h = history[channel];
        const float y = b0 * x + b1 * h.x1 + b2 * h.x2 - a1 * h.y1 - a2 * h.y2;
        h.x2 = h.x1;
        h.x1 = x;
        h.y2 = h.y1;
        h.y1 = y;
        return y;
    }

    void reset() noexcept;

    Coefficients getCoefficients() const noexcept { return { b0, b1, b2, a1, a2 }; }
    float getSampleRate() const noexcept { return sampleRate; }
    float getGainRange() const noexcept { return gainRange; }

protected:
    // Shared first steps: w0 = 2*pi*f/fs, cos w0, A = 10^(G/40).
    void computeCommon (float frequency, float gain) noexcept;

    // Divides the raw coefficients by a0 and stores them.
    void setNormalised (float rb0, float rb1, float rb2, float ra0, float ra1, float ra2) noexcept;

    float gainRange;
    float sampleRate = 1000.0f;
    float invA0 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, b0 = 0.0f, b1 = 0.0f, b2 = 0.0f;

    struct History
    {
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
    };
    History history[2];

    float amplitude = 0.0f; // A
    float w0 = 0.0f;
    float alpha = 0.0f;
    float cosW0 = 0.0f;
    float sqrtAmplitude = 0.0f; // shelves only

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
