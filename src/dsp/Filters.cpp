/*
 * Turns frequency, q and gain settings into biquad coefficients and runs those filters over stereo
 * buffers in place. update() calls the shape's calculateCoefficients(), which goes through
 * computeCommon() and then setNormalised(), so the processing loops only read finished
 * coefficients. The block routines copy coefficients and both channels' histories into BiquadPair
 * values, run on those, and write the histories back at the end, which lets successive blocks
 * continue seamlessly. Set the sample rate before update(), since both the clamp and w0 depend on
 * it.
 */
#include "dsp/Filters.h"

#include "dsp/Avx2Kernels.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include "dsp/StereoBiquad.h"

 #include <emmintrin.h>
#endif

FilterBase::FilterBase (float gainRangeDb) noexcept
    : gainRange (gainRangeDb)
{
}

void FilterBase::setSampleRate (float fs) noexcept
{
    sampleRate = fs;
    cachedQ = cachedGain = cachedFrequency = 0.0f;
}

bool FilterBase::update (float frequency, float q, float gain) noexcept
{
    if (q == cachedQ && gain == cachedGain && frequency == cachedFrequency)
        return false;

    cachedQ = q;
    cachedGain = gain;
    cachedFrequency = frequency;

    // At 48 kHz the limit is about 22857 Hz, so w0 stays at or below 2*pi/2.1, about 2.99 rad.
    // Staying short of pi keeps sin w0 above zero, and with it alpha, which every shape relies on.
    const float limit = sampleRate / 2.1f;
    calculateCoefficients (frequency < limit ? frequency : limit, q, gain);
    return true;
}

void FilterBase::processPair (float* left, float* right, int numFrames) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    halvane::dsp::BiquadPair pair { b0, b1, b2, a1, a2, { history[0].x1, history[1].x1 }, { history[0].x2, history[1].x2 },
                                    { history[0].y1, history[1].y1 }, { history[0].y2, history[1].y2 } };
    auto filter = halvane::dsp::StereoBiquad::fromPair (pair);
    for (int f = 0; f < numFrames; ++f)
    {
        // Interleaves the two samples, left in lane 0 and right in lane 1, then widens both to
        // double for the recurrence.
        const __m128 y = filter.step (_mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + f), _mm_load_ss (right + f))));
        _mm_store_ss (left + f, y);
        // A scalar store writes lane 0 only, so the right result is first moved down from lane 1.
        _mm_store_ss (right + f, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    // The advanced state has to reach pair before the loop below copies it into history; otherwise
    // the next block would restart from old samples.
    filter.store (pair);
    for (int c = 0; c < 2; ++c)
        history[c] = { pair.x1[c], pair.x2[c], pair.y1[c], pair.y2[c] };
#else
    // The channels share coefficients but no history, so finishing left before starting right
    // gives the same samples as alternating them.
    for (int f = 0; f < numFrames; ++f)
        left[f] = process (0, left[f]);
    for (int f = 0; f < numFrames; ++f)
        right[f] = process (1, right[f]);
#endif
}

void FilterBase::toPairs (const FilterBase& first, const FilterBase& second, const FilterBase& third,
                          halvane::dsp::BiquadPair (&pairs)[3]) noexcept
{
    const FilterBase* const all[3] = { &first, &second, &third };
    for (int k = 0; k < 3; ++k)
    {
        // Regroups the state: History holds four values per channel, BiquadPair two channels per
        // delay, so history[1].y2 lands in y2[1].
        const FilterBase& f = *all[k];
        pairs[k] = { f.b0, f.b1, f.b2, f.a1, f.a2, { f.history[0].x1, f.history[1].x1 }, { f.history[0].x2, f.history[1].x2 },
                     { f.history[0].y1, f.history[1].y1 }, { f.history[0].y2, f.history[1].y2 } };
    }
}

// Only histories return, because a run leaves the coefficients unchanged.
void FilterBase::fromPairs (FilterBase& first, FilterBase& second, FilterBase& third,
                            const halvane::dsp::BiquadPair (&pairs)[3]) noexcept
{
    FilterBase* const all[3] = { &first, &second, &third };
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c)
            all[k]->history[c] = { pairs[k].x1[c], pairs[k].x2[c], pairs[k].y1[c], pairs[k].y2[c] };
}

// The three filters must be distinct objects: each is loaded once before the loop and written back
// once after it, so a filter passed twice would not see its own earlier pass.
void FilterBase::processPairInSeries (FilterBase& first, FilterBase& second, FilterBase& third,
                                      float* left, float* right, int numFrames, halvane::dsp::SimdPath path) noexcept
{
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (path))
    {
        halvane::dsp::BiquadPair pairs[3];
        toPairs (first, second, third, pairs);
        halvane::dsp::avx2::runBiquadsInSeries (pairs, left, right, numFrames);
        fromPairs (first, second, third, pairs);
        return;
    }
#endif
#if defined(__SSE2__) || defined(_M_X64)
    // Running each filter over the whole block before the next starts is equivalent to going frame
    // by frame, as an output depends only on current and past input.
    if (path == halvane::dsp::SimdPath::scalar)
    {
        first.processPair (left, right, numFrames);
        second.processPair (left, right, numFrames);
        third.processPair (left, right, numFrames);
        return;
    }

    halvane::dsp::BiquadPair pairs[3];
    toPairs (first, second, third, pairs);
    auto a = halvane::dsp::StereoBiquad::fromPair (pairs[0]);
    auto b = halvane::dsp::StereoBiquad::fromPair (pairs[1]);
    auto c = halvane::dsp::StereoBiquad::fromPair (pairs[2]);
    for (int f = 0; f < numFrames; ++f)
    {
        const __m128 y = halvane::dsp::filterFrame (a, b, c, left, right, f);
        _mm_store_ss (left + f, y);
        _mm_store_ss (right + f, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    a.store (pairs[0]);
    b.store (pairs[1]);
    c.store (pairs[2]);
    fromPairs (first, second, third, pairs);
#else
    first.processPair (left, right, numFrames);
    second.processPair (left, right, numFrames);
    third.processPair (left, right, numFrames);
#endif
}

void FilterBase::reset() noexcept
{
    // Coefficients and the cached settings stay, so an update() with unchanged settings still
    // returns false afterwards.
    for (auto& h : history)
        h = History {};
}

void FilterBase::computeCommon (float frequency, float gain) noexcept
{
    w0 = 6.283185307179586 * static_cast<double> (frequency) / static_cast<double> (sampleRate);
    cosW0 = std::cos (w0);
    const double halfSin = std::sin (0.5 * w0);
    oneMinusCosW0 = 2.0 * halfSin * halfSin;
    const double range = gainRange;
    // With a range of 12 and gain 0.75 this is 12 - 24 * 0.25 = 6 dB. Dividing by 40 then gives A
    // = 10^0.15, about 1.41, whose square is the 6 dB gain; gain 0.5 gives 0 dB and A = 1.
    const double gainDb = range - 2.0 * range * (1.0 - static_cast<double> (gain));
    amplitude = std::pow (10.0, gainDb / 40.0);
}

void FilterBase::setNormalised (double rb0, double rb1, double rb2, double ra0, double ra1, double ra2) noexcept
{
    // ra0 must not be zero. The pass filters hand in 1 + alpha, which exceeds 1 for a positive q
    // and a clamped frequency above zero.
    invA0 = 1.0 / ra0;
    b0 = rb0 * invA0;
    b1 = rb1 * invA0;
    b2 = rb2 * invA0;
    a1 = ra1 * invA0;
    a2 = ra2 * invA0;
}

void FilterLowPass::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    // At a quarter of the sample rate with q 0.7071, cos w0 is 0 and alpha 0.7071, so b0 = 0.5 /
    // 1.7071, about 0.293, and b1 is twice that. Numerator and denominator both sum to 2 * (1 -
    // cos w0), hence unity gain at DC.
    setNormalised (oneMinusCosW0 / 2.0, oneMinusCosW0, oneMinusCosW0 / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

void FilterHighPass::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    const double onePlusCos = 1.0 + cosW0;
    // The numerator sums to zero, which blocks DC.
    setNormalised (onePlusCos / 2.0, -onePlusCos, onePlusCos / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

void FilterPeak::calculateCoefficients (float frequency, float bandwidthOctaves, float gain) noexcept
{
    computeCommon (frequency, gain);
    const double sinW0 = std::sin (w0);
    // Needs a frequency above zero, since w0 / sinW0 is 0 / 0 there.
    alpha = sinW0 * std::sinh (0.34657359027997264 * static_cast<double> (bandwidthOctaves) * w0 / sinW0);
    const double a = amplitude;
    // With A = 1 numerator and denominator coincide, so the band passes its input unchanged.
    setNormalised (1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a);
}

void FilterLowShelf::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    sqrtAmplitude = std::sqrt (amplitude);
    const double a = amplitude;
    const double twoSqrtAAlpha = 2.0 * sqrtAmplitude * alpha;
    // At DC the numerator sums to 4 * A^2 * (1 - cos w0) and the denominator to 4 * (1 - cos w0),
    // leaving the gain A^2.
    setNormalised (a * ((a + 1.0) - (a - 1.0) * cosW0 + twoSqrtAAlpha),
                   2.0 * a * ((a - 1.0) - (a + 1.0) * cosW0),
                   a * ((a + 1.0) - (a - 1.0) * cosW0 - twoSqrtAAlpha),
                   (a + 1.0) + (a - 1.0) * cosW0 + twoSqrtAAlpha,
                   -2.0 * ((a - 1.0) + (a + 1.0) * cosW0),
                   (a + 1.0) + (a - 1.0) * cosW0 - twoSqrtAAlpha);
}

void FilterHighShelf::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    sqrtAmplitude = std::sqrt (amplitude);
    const double a = amplitude;
    const double twoSqrtAAlpha = 2.0 * sqrtAmplitude * alpha;
    // The low shelf mirrored in frequency: the cosine terms change sign and so do the two middle
    // coefficients, which moves the A^2 gain from DC to Nyquist. Edit the two shelves together.
    setNormalised (a * ((a + 1.0) + (a - 1.0) * cosW0 + twoSqrtAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
                   a * ((a + 1.0) + (a - 1.0) * cosW0 - twoSqrtAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW0 + twoSqrtAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW0),
                   (a + 1.0) - (a - 1.0) * cosW0 - twoSqrtAAlpha);
}
