#include "dsp/DuckingCompressor.h"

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

float DuckingCompressor::process (float level) noexcept
{
    float levelDb = -100.0f;
    if (level > 0.0f)
    {
        levelDb = 20.0f * std::log10 (level);
        if (levelDb < -100.0f)
            levelDb = -100.0f;
    }

    const float overshoot = levelDb - threshold.load (std::memory_order_relaxed);
    const float target = overshoot <= 0.0f ? 0.0f : slope * overshoot;

    const float difference = target - envelope;
    envelope = envelope + difference * (difference < 0.0f ? attackCoefficient : releaseCoefficient);

    const float g = envelope + makeupGain;
    return g > -100.0f ? std::pow (10.0f, g / 20.0f) : 0.0f;
}
