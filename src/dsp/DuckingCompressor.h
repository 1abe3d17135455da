#pragma once

#include <atomic>

// Feed-forward ducking gain computer in decibels: hard knee, 20:1, separate attack and release.
//
// Per frame, with the detector level (linear amplitude >= 0):
//   L = max(-100, 20 log10(level))   (-100 dB for silence)
//   y = 0 when L <= threshold, else -0.95 * (L - threshold)      target reduction in dB
//   env += (y - env) * (y < env ? attack : release)             one-pole smoothing in dB
//   e = 10^((env + makeup) / 20), or 0 at -100 dB and below
// with attack 20 ms and release 50 ms time constants (coefficient 1 - exp(-1 / (fs * t))).
// The envelope starts at 0 dB and is never reset, so ducking resumes where it stopped.
//
// The threshold (dB, 0 .. -60 from the engine) may be written from any thread; everything else
// runs on the audio thread.
class DuckingCompressor
{
public:
    DuckingCompressor() noexcept;
    virtual ~DuckingCompressor() = default;

    // Sets the rate and the fixed attack/release/slope. Keeps the envelope.
    void setSampleRate (float sampleRate) noexcept;

    // Threshold in dB. Thread-safe (relaxed atomic).
    void setThreshold (float thresholdDb) noexcept { threshold.store (thresholdDb, std::memory_order_relaxed); }
    float getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }

    // One frame: detector level (linear) -> gain e in 0..1.
    float process (float level) noexcept;

    // Back to no gain reduction.
    void clear() noexcept { envelope = 0.0f; }

    // Smoothed gain reduction in dB (0 or negative).
    float getEnvelope() const noexcept { return envelope; }

private:
    float sampleRate = 44100.0f;
    std::atomic<float> threshold { -10.0f };
    float attackTime = 0.01f;
    float releaseTime = 0.15f;
    float slope = 0.0f;
    float makeupGain = 0.0f;
    float envelope = 0.0f;
    float attackCoefficient;
    float releaseCoefficient;
};
