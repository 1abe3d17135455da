#pragma once

#include "dsp/Avx2Kernels.h"
#include "dsp/SimdPath.h"

#include <atomic>

// Feed-forward ducking gain computer in decibels: hard knee, 20:1, separate attack and release.
//
// Per frame, with the detector level (linear amplitude >= 0):
//   L = max(-100, 20 log10(level))   (-100 dB for silence)
//   y = 0 when L <= threshold, else -0.95 * (L - threshold)      target reduction in dB
//   env += (y - env) * (y < env ? attack : release)             one-pole smoothing in dB
//   e = 10^((env + makeup) / 20), or 0 at -100 dB and below
// with attack 20 ms and release 50 ms time constants (coefficient 1 - exp(-1 / (fs * t))).
// log10 and 10^x are the library-free halvane::dsp::log10Of and tenToThe, so the gain is the same
// bit for bit whichever C library a build links.
// The envelope starts at 0 dB and is never reset, so ducking resumes where it stopped.
//
// The threshold (dB, 0 .. -60 from the engine) may be written from any thread; everything else
// runs on the audio thread.
class DuckingCompressor
{
public:
    DuckingCompressor() noexcept;
    virtual ~DuckingCompressor() = default;

    // Sets the rate and the fixed attack/release/slope, and takes the vector path for the run
    // form (chosenSimdPath). Keeps the envelope.
    void setSampleRate (float sampleRate) noexcept;

    // Threshold in dB. Thread-safe (relaxed atomic).
    void setThreshold (float thresholdDb) noexcept { threshold.store (thresholdDb, std::memory_order_relaxed); }
    float getThreshold() const noexcept { return threshold.load (std::memory_order_relaxed); }

    // One frame: detector level (linear) -> gain e in 0..1.
    float process (float level) noexcept;

    // A run of frames: the same steps as process() frame by frame, equal bit for bit, with the
    // threshold read once. The decibel and gain conversions run over the whole run (they keep no
    // state, so they vectorise); only the envelope steps frame by frame. levels and gains may be
    // the same array.
    void process (const float* levels, float* gains, int numFrames) noexcept;

    // The run form in parts, for a kernel that steps the envelope beside work of its own: the
    // targets (the steps that keep no state: each frame's level in dB and the reduction it asks
    // for; levels and targets may be the same array), the follower that the kernel steps over
    // them, and the rest (the envelope from the follower, or stepped here where no kernel did,
    // and the gains, in place of the targets).
    void targetsOf (const float* levels, float* targets, int numFrames) const noexcept;
    halvane::dsp::FollowerSteps followerFor (float* targets) const noexcept;
    void finishRun (const halvane::dsp::FollowerSteps& follower, int numFrames) noexcept;

    // Detector level (linear, >= 0) in dB, at least -100 (silence is -100).
    static float levelInDecibels (float level) noexcept;

    // Gain for an envelope plus makeup in dB: 10^(g / 20), or 0 at -100 dB and below.
    static float gainOf (float decibels) noexcept;

    // Back to no gain reduction.
    void clear() noexcept { envelope = 0.0f; }

    // Smoothed gain reduction in dB (0 or negative).
    float getEnvelope() const noexcept { return envelope; }

private:
    // The envelope over targets in place, each frame's gain in place of its target.
    void followTargets (float* gains, int numFrames) noexcept;
    void gainsOver (float* decibels, int count) const noexcept;

    // One envelope step toward the target reduction for a level in dB.
    float followLevel (float levelDb, float thresholdDb) noexcept
    {
        const float overshoot = levelDb - thresholdDb;
        const float target = overshoot <= 0.0f ? 0.0f : slope * overshoot;
        const float difference = target - envelope;
        envelope = envelope + difference * (difference < 0.0f ? attackCoefficient : releaseCoefficient);
        return envelope + makeupGain;
    }

    float sampleRate = 44100.0f;
    std::atomic<float> threshold { -10.0f };
    float attackTime = 0.01f;
    float releaseTime = 0.15f;
    float slope = 0.0f;
    float makeupGain = 0.0f;
    float envelope = 0.0f;
    halvane::dsp::SimdPath path = halvane::dsp::SimdPath::scalar;
    float attackCoefficient;
    float releaseCoefficient;
};
