#include "dsp/RandomTriangleLfo.h"

#include "dsp/DspMath.h"

#include <atomic>

namespace
{
std::atomic<std::uint32_t> seedCounter { 0x2545f491u };
static_assert (std::atomic<std::uint32_t>::is_always_lock_free, "the LFO seed source must be lock-free");

// Bijective 32-bit integer mix (xorshift-multiply), so consecutive counter values give
// well-spread, distinct seeds.
std::uint32_t mix32 (std::uint32_t x) noexcept
{
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
} // namespace

std::uint32_t RandomTriangleLfo::drawSeed() noexcept
{
    return mix32 (seedCounter.fetch_add (1u, std::memory_order_relaxed));
}

void RandomTriangleLfo::restartSeedSource (std::uint32_t position) noexcept
{
    seedCounter.store (position, std::memory_order_relaxed);
}

int RandomTriangleLfo::travelTimeFor (float base, float fs) noexcept
{
    // At least one frame: below about 2757 Hz a fast rate base would otherwise give P = 0 and a
    // division by zero in the slope.
    const int p = static_cast<int> (base * fs / 44100.0f);
    return p < 1 ? 1 : p;
}

RandomTriangleLfo::RandomTriangleLfo (float fs) noexcept
    : sampleRate (fs)
{
    rateBase = 1000.0f;
    travelTime = travelTimeFor (rateBase, sampleRate);
    value = 1.001f;
    seed = halvane::dsp::nextSeed16807 (drawSeed());
    const float u = halvane::dsp::unitFromSeed (seed);
    slope = 1.0f / (static_cast<float> (travelTime) * (0.8f + 0.2f * u));
}

void RandomTriangleLfo::retune (float base) noexcept
{
    rateBase = base;
    travelTime = travelTimeFor (rateBase, sampleRate);
    value = 0.0f;
    seed = drawSeed();
    if (seed == 0)
        seed = 16807u;
}

float RandomTriangleLfo::drawDuration() noexcept
{
    seed = halvane::dsp::nextSeed16807 (seed);
    const float u = halvane::dsp::unitFromSeed (seed);
    const float p = static_cast<float> (travelTime);
    return u * p * 0.2f + p * 0.8f;
}
