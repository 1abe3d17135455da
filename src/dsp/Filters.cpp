#include "dsp/Filters.h"

#include "dsp/Avx2Kernels.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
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

    const float limit = sampleRate / 2.1f;
    calculateCoefficients (frequency < limit ? frequency : limit, q, gain);
    return true;
}

void FilterBase::processPair (float* left, float* right, int numFrames) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    const __m128d cb0 = _mm_set1_pd (b0), cb1 = _mm_set1_pd (b1), cb2 = _mm_set1_pd (b2);
    const __m128d ca1 = _mm_set1_pd (a1), ca2 = _mm_set1_pd (a2);
    __m128d x1 = _mm_setr_pd (history[0].x1, history[1].x1), x2 = _mm_setr_pd (history[0].x2, history[1].x2);
    __m128d y1 = _mm_setr_pd (history[0].y1, history[1].y1), y2 = _mm_setr_pd (history[0].y2, history[1].y2);

    for (int f = 0; f < numFrames; ++f)
    {
        const __m128d x = _mm_setr_pd (left[f], right[f]);
        __m128d y = _mm_add_pd (_mm_mul_pd (cb0, x), _mm_mul_pd (cb1, x1));
        y = _mm_add_pd (y, _mm_mul_pd (cb2, x2));
        y = _mm_sub_pd (y, _mm_mul_pd (ca1, y1));
        y = _mm_sub_pd (y, _mm_mul_pd (ca2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;

        alignas (16) float out[4];
        _mm_store_ps (out, _mm_cvtpd_ps (y));
        left[f] = out[0];
        right[f] = out[1];
    }

    alignas (16) double v[2];
    _mm_store_pd (v, x1); history[0].x1 = v[0]; history[1].x1 = v[1];
    _mm_store_pd (v, x2); history[0].x2 = v[0]; history[1].x2 = v[1];
    _mm_store_pd (v, y1); history[0].y1 = v[0]; history[1].y1 = v[1];
    _mm_store_pd (v, y2); history[0].y2 = v[0]; history[1].y2 = v[1];
#else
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
        const FilterBase& f = *all[k];
        pairs[k] = { f.b0, f.b1, f.b2, f.a1, f.a2, { f.history[0].x1, f.history[1].x1 }, { f.history[0].x2, f.history[1].x2 },
                     { f.history[0].y1, f.history[1].y1 }, { f.history[0].y2, f.history[1].y2 } };
    }
}

void FilterBase::fromPairs (FilterBase& first, FilterBase& second, FilterBase& third,
                            const halvane::dsp::BiquadPair (&pairs)[3]) noexcept
{
    FilterBase* const all[3] = { &first, &second, &third };
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 2; ++c)
            all[k]->history[c] = { pairs[k].x1[c], pairs[k].x2[c], pairs[k].y1[c], pairs[k].y2[c] };
}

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
    if (path == halvane::dsp::SimdPath::scalar)
    {
        first.processPair (left, right, numFrames);
        second.processPair (left, right, numFrames);
        third.processPair (left, right, numFrames);
        return;
    }

    struct State
    {
        __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;

        explicit State (const FilterBase& f)
            : b0 (_mm_set1_pd (f.b0)), b1 (_mm_set1_pd (f.b1)), b2 (_mm_set1_pd (f.b2)),
              a1 (_mm_set1_pd (f.a1)), a2 (_mm_set1_pd (f.a2)),
              x1 (_mm_setr_pd (f.history[0].x1, f.history[1].x1)), x2 (_mm_setr_pd (f.history[0].x2, f.history[1].x2)),
              y1 (_mm_setr_pd (f.history[0].y1, f.history[1].y1)), y2 (_mm_setr_pd (f.history[0].y2, f.history[1].y2))
        {
        }

        // One frame; the output rounded to float and back, as the next filter receives it.
        __m128d step (__m128d x) noexcept
        {
            __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
            y = _mm_add_pd (y, _mm_mul_pd (b2, x2));
            y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
            y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            return _mm_cvtps_pd (_mm_cvtpd_ps (y));
        }

        void store (FilterBase& f) const noexcept
        {
            alignas (16) double v[2];
            _mm_store_pd (v, x1); f.history[0].x1 = v[0]; f.history[1].x1 = v[1];
            _mm_store_pd (v, x2); f.history[0].x2 = v[0]; f.history[1].x2 = v[1];
            _mm_store_pd (v, y1); f.history[0].y1 = v[0]; f.history[1].y1 = v[1];
            _mm_store_pd (v, y2); f.history[0].y2 = v[0]; f.history[1].y2 = v[1];
        }
    };

    State s1 (first), s2 (second), s3 (third);
    for (int f = 0; f < numFrames; ++f)
    {
        const __m128d x = _mm_cvtps_pd (_mm_setr_ps (left[f], right[f], 0.0f, 0.0f));
        const __m128 y = _mm_cvtpd_ps (s3.step (s2.step (s1.step (x))));
        alignas (16) float out[4];
        _mm_store_ps (out, y);
        left[f] = out[0];
        right[f] = out[1];
    }
    s1.store (first);
    s2.store (second);
    s3.store (third);
#else
    first.processPair (left, right, numFrames);
    second.processPair (left, right, numFrames);
    third.processPair (left, right, numFrames);
#endif
}

void FilterBase::reset() noexcept
{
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
    const double gainDb = range - 2.0 * range * (1.0 - static_cast<double> (gain));
    amplitude = std::pow (10.0, gainDb / 40.0);
}

void FilterBase::setNormalised (double rb0, double rb1, double rb2, double ra0, double ra1, double ra2) noexcept
{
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
    setNormalised (oneMinusCosW0 / 2.0, oneMinusCosW0, oneMinusCosW0 / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

void FilterHighPass::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    const double onePlusCos = 1.0 + cosW0;
    setNormalised (onePlusCos / 2.0, -onePlusCos, onePlusCos / 2.0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
}

void FilterPeak::calculateCoefficients (float frequency, float bandwidthOctaves, float gain) noexcept
{
    computeCommon (frequency, gain);
    const double sinW0 = std::sin (w0);
    alpha = sinW0 * std::sinh (0.34657359027997264 * static_cast<double> (bandwidthOctaves) * w0 / sinW0);
    const double a = amplitude;
    setNormalised (1.0 + alpha * a, -2.0 * cosW0, 1.0 - alpha * a, 1.0 + alpha / a, -2.0 * cosW0, 1.0 - alpha / a);
}

void FilterLowShelf::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0 * static_cast<double> (q));
    sqrtAmplitude = std::sqrt (amplitude);
    const double a = amplitude;
    const double twoSqrtAAlpha = 2.0 * sqrtAmplitude * alpha;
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
    setNormalised (a * ((a + 1.0) + (a - 1.0) * cosW0 + twoSqrtAAlpha),
                   -2.0 * a * ((a - 1.0) + (a + 1.0) * cosW0),
                   a * ((a + 1.0) + (a - 1.0) * cosW0 - twoSqrtAAlpha),
                   (a + 1.0) - (a - 1.0) * cosW0 + twoSqrtAAlpha,
                   2.0 * ((a - 1.0) - (a + 1.0) * cosW0),
                   (a + 1.0) - (a - 1.0) * cosW0 - twoSqrtAAlpha);
}
