#pragma once

#include <cstdint>

// Triangle LFO with a random slope drawn at every turn.
//
// The value runs from -1 to +1 and back. At each turn (value >= 1 or value <= -1) a new slope of
// magnitude 1 / (P * (0.8 + 0.2 * U)) is drawn, U uniform in [0, 1) from a 16807 generator, so one
// sweep from -1 to +1 (or back) lasts between 1.6 * P and 2 * P frames. The travel time P is the
// rate base (in frames at 44100 Hz) scaled to the sample rate: P = int(rateBase * fs / 44100),
// at least 1.
//
// Seeds come from a process-wide, lock-free source so that every LFO sweeps differently.
// Construction draws a seed and a first slope; retune() draws a new seed and restarts the value at
// 0 but keeps the current slope until the next turn. step() is allocation- and lock-free.
class RandomTriangleLfo
{
public:
    // Starts with rate base 1000, value 1.001 and a slope drawn for that travel time.
    explicit RandomTriangleLfo (float sampleRate) noexcept;

    // Sets a new rate base (frames at 44100 Hz per unit of travel), value 0 and a fresh seed.
    // Lock-free, so it may run on the audio thread.
    void retune (float rateBase) noexcept;

    // Advances one frame and returns the new value (about -1..+1).
    float step() noexcept
    {
        if (value >= 1.0f)
            slope = -1.0f / drawDuration();
        if (value <= -1.0f)
            slope = 1.0f / drawDuration();

        value += slope;
        return value;
    }

    float getValue() const noexcept { return value; }
    float getRateBase() const noexcept { return rateBase; }
    int getTravelTime() const noexcept { return travelTime; }

    // Process-wide seed source: wait-free and safe to call from any number of threads. Returns a
    // new 32-bit value on every call (distinct across 2^32 consecutive calls).
    static std::uint32_t drawSeed() noexcept;

    // Restarts the process-wide seed sequence from a given point: LFOs built and retuned in the
    // same order after the same restart sweep alike, which lets two ways of running the same
    // settings be compared sample for sample.
    static void restartSeedSource (std::uint32_t position) noexcept;

private:
    friend class ReverbNetwork;   // advances four LFOs side by side between turns

    static int travelTimeFor (float rateBase, float sampleRate) noexcept;

    // New draw from the seed: U * P * 0.2 + P * 0.8 frames for a unit of travel.
    float drawDuration() noexcept;

    std::uint32_t seed = 0;
    float value = 1.001f;
    float slope = 0.0f;
    float rateBase = 1000.0f;
    int travelTime = 1;
    float sampleRate = 44100.0f;
};
