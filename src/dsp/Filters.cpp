#include "dsp/Filters.h"

#include <cmath>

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

void FilterBase::reset() noexcept
{
    for (auto& h : history)
        h = History {};
}

void FilterBase::computeCommon (float frequency, float gain) noexcept
{
    w0 = 6.2831855f * frequency / sampleRate;
    cosW0 = std::cos (w0);
    const float gainDb = gainRange - 2.0f * gainRange * (1.0f - gain);
    amplitude = std::pow (10.0f, gainDb / 40.0f);
}

void FilterBase::setNormalised (float rb0, float rb1, float rb2, float ra0, float ra1, float ra2) noexcept
{
    invA0 = 1.0f / ra0;
    b0 = rb0 * invA0;
    b1 = rb1 * invA0;
    b2 = rb2 * invA0;
    a1 = ra1 * invA0;
    a2 = ra2 * invA0;
}

void FilterLowPass::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0f * q);
    const float oneMinusCos = 1.0f - cosW0;
    setNormalised (oneMinusCos / 2.0f, oneMinusCos, oneMinusCos / 2.0f, 1.0f + alpha, -2.0f * cosW0, 1.0f - alpha);
}

void FilterHighPass::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0f * q);
    const float onePlusCos = 1.0f + cosW0;
    setNormalised (onePlusCos / 2.0f, -onePlusCos, onePlusCos / 2.0f, 1.0f + alpha, -2.0f * cosW0, 1.0f - alpha);
}

void FilterPeak::calculateCoefficients (float frequency, float bandwidthOctaves, float gain) noexcept
{
    computeCommon (frequency, gain);
    const float sinW0 = std::sin (w0);
    alpha = sinW0 * std::sinh (0.3465736f * bandwidthOctaves * w0 / sinW0);
    const float a = amplitude;
    setNormalised (1.0f + alpha * a, -2.0f * cosW0, 1.0f - alpha * a, 1.0f + alpha / a, -2.0f * cosW0, 1.0f - alpha / a);
}

void FilterLowShelf::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0f * q);
    sqrtAmplitude = std::sqrt (amplitude);
    const float a = amplitude;
    const float twoSqrtAAlpha = 2.0f * sqrtAmplitude * alpha;
    setNormalised (a * ((a + 1.0f) - (a - 1.0f) * cosW0 + twoSqrtAAlpha),
                   2.0f * a * ((a - 1.0f) - (a + 1.0f) * cosW0),
                   a * ((a + 1.0f) - (a - 1.0f) * cosW0 - twoSqrtAAlpha),
                   (a + 1.0f) + (a - 1.0f) * cosW0 + twoSqrtAAlpha,
                   -2.0f * ((a - 1.0f) + (a + 1.0f) * cosW0),
                   (a + 1.0f) + (a - 1.0f) * cosW0 - twoSqrtAAlpha);
}

void FilterHighShelf::calculateCoefficients (float frequency, float q, float gain) noexcept
{
    computeCommon (frequency, gain);
    alpha = std::sin (w0) / (2.0f * q);
    sqrtAmplitude = std::sqrt (amplitude);
    const float a = amplitude;
    const float twoSqrtAAlpha = 2.0f * sqrtAmplitude * alpha;
    setNormalised (a * ((a + 1.0f) + (a - 1.0f) * cosW0 + twoSqrtAAlpha),
                   -2.0f * a * ((a - 1.0f) + (a + 1.0f) * cosW0),
                   a * ((a + 1.0f) + (a - 1.0f) * cosW0 - twoSqrtAAlpha),
                   (a + 1.0f) - (a - 1.0f) * cosW0 + twoSqrtAAlpha,
                   2.0f * ((a - 1.0f) - (a + 1.0f) * cosW0),
                   (a + 1.0f) - (a - 1.0f) * cosW0 - twoSqrtAAlpha);
}
