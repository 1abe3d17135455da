#include "dsp/DuckingCompressor.h"

#include "dsp/DspMath.h"

#include <cmath>

static_assert (std::atomic<float>::is_always_lock_free, "the ducker threshold must be lock-free");

DuckingCompressor::DuckingCompressor() noexcept
    : attackCoefficient (1.0f - std::exp (-1.0f / (44100.0f * 0.01f))),
      releaseCoefficient (1.0f - std::exp (-1.0f / (44100.0f * 0.15f)))
{
}

void DuckingCompressor::setSampleRate (float fs) noexcept
{
    sampleRate = fs;
    slope = -0.95f;
    attackTime = 0.02f;
    releaseTime = 0.05f;
    attackCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * attackTime));
    releaseCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * releaseTime));
}

float DuckingCompressor::levelInDecibels (float level) noexcept
{
    float levelDb = -100.0f;
    if (level > 0.0f)
    {
        levelDb = 20.0f * halvane::dsp::log10Of (level);
        if (levelDb < -100.0f)
            levelDb = -100.0f;
    }
    return levelDb;
}

float DuckingCompressor::gainOf (float g) noexcept
{
    return g > -100.0f ? halvane::dsp::tenToThe (g / 20.0f) : 0.0f;
}

float DuckingCompressor::process (float level) noexcept
{
    const float g = followLevel (levelInDecibels (level), threshold.load (std::memory_order_relaxed));
    return gainOf (g);
}

void DuckingCompressor::process (const float* levels, float* gains, int n) noexcept
{
    const float thresholdDb = threshold.load (std::memory_order_relaxed);

    for (int f = 0; f < n; ++f)
        gains[f] = levelInDecibels (levels[f]);
    for (int f = 0; f < n; ++f)
        gains[f] = followLevel (gains[f], thresholdDb);
    for (int f = 0; f < n; ++f)
        gains[f] = gainOf (gains[f]);
}
