#pragma once

#include "dsp/DuckingCompressor.h"
#include "dsp/ReverbNetwork.h"
#include "dsp/ZelBitReduction.h"
#include "dsp/ZelPitchShifting.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

/** One-pole gain smoother: value += (target - value) * k, with c = time * fs / 44100 and
    k = 1 / (c + 1). A time of 2000 is about 45 ms. It arrives at its target exactly, so a gain
    of 1 really gives the signal back and a gain of 0 really silences it: where a step would round
    away to nothing the value walks on one ulp at a time, and within 1e-6 (-120 dB) it takes the
    target. Never overshoots. Audio thread only. */
struct GainSmoother
{
    float time = 2000.0f;
    float c = 0.0f;
    float k = 1.0f;
    float value = 0.0f;

    void setSampleRate (float sampleRate) noexcept
    {
        c = time * sampleRate / 44100.0f;
        k = 1.0f / (c + 1.0f);
        value = 0.0f;
    }

    float step (float target) noexcept
    {
        if (value == target)
            return value;

        float next = value + (target - value) * k;
        if (next == value)                         // the step rounds away: walk the last ulps
            next = std::nextafter (value, target);
        if (std::abs (target - next) < 1.0e-6f)    // within -120 dB: arrive
            next = target;
        value = next;
        return value;
    }
};

/** The whole per-frame chain of the plug-in:

        harmonic send -> reverb network -> ducking -> diffuse, stereo width, wet gain
          -> bit and sample-rate reduction -> dry/wet sum -> meters

    Only the wet path runs through the chain; the dry signal is the input times the dry gain.

    Settings arrive as plain values 0..1 through setParameter, from any thread; the engine maps
    them (gain curves, fourth powers, thresholds) and keeps the results in relaxed atomics. The
    audio thread takes one snapshot of them per call of process, so a change made during a block
    takes effect from the next block; the gains are still smoothed frame by frame.

    setSampleRate allocates: call it from prepare, outside the audio callback, whenever the rate
    changes. process never allocates, locks or throws. The three meter levels (0..1) are written
    by the audio thread at the end of each block and read by the editor. */
class ReverbEngine
{
public:
    /** The plain settings, one per automatable parameter of the plug-in. */
    enum class Parameter
    {
        on,                 // on above 0.5
        wet,                // wet gain (20^x - 1) / 19
        dry,                // dry gain (20^x - 1) / 19
        preDelay,           // x^2 of the longest pre-delay
        size,               // size gain 1 - (20^(1 - x) - 1) / 19
        highCut,            // x^4 of 30 kHz
        lowCut,             // x^4 of 30 kHz
        peakFrequency,      // x^4 of 30 kHz
        peakGain,           // -36 dB (0) .. +36 dB (1)
        modulationRate,
        modulationDepth,    // x^2
        diffuse,
        harmonicTune,
        harmonicAmount,
        stereoWidth,
        damp,
        ducking,            // threshold -60 x dB
        sideChain,          // on at 0.5 and above
        bits,
        sampleRateDivider   // hold increment min(1, 48000 / fs * x)
    };

    static constexpr int numParameters = 20;

    /** Starts at the placeholder rate of 1000 Hz with every plain value at 0 (the caller sets
        the real ones before the first block). */
    ReverbEngine();
    ~ReverbEngine();

    ReverbEngine (const ReverbEngine&) = delete;
    ReverbEngine& operator= (const ReverbEngine&) = delete;

    /** Any thread. A value outside 0..1 is limited to it; a NaN or infinity is ignored, so
        nothing but finite, in-range values ever reaches the signal path. */
    void setParameter (Parameter which, float plainValue) noexcept;

    /** Rebuilds everything that depends on the rate; the reverb tail is lost and wet and dry
        fade in from silence again. Allocates. */
    void setSampleRate (float sampleRate);

    /** One frame, in place, through the network's frame-by-frame reference form. The side-chain
        values feed only the ducking detector. */
    void processSample (float& left, float& right, float sideLeft, float sideRight) noexcept;

    /** A block, in place; the side-chain pointers may be null for silence. An input or
        side-chain sample that is not finite (hosts do send them) is taken as silence. The
        output equals processSample frame by frame, bit for bit. */
    void process (float* left, float* right, const float* sideLeft, const float* sideRight, int numSamples) noexcept;

    /** Stops the tail: silence in every delay line and filter, no gain reduction, the meters at
        zero. The settings and the smoothed gains stay. Audio thread (or no thread processing);
        allocates nothing. */
    void reset() noexcept;

    float getSampleRate() const noexcept { return get (sampleRate); }

    /** True while the reverb network has fallen silent and process() skips it (its output is
        still exactly what running it would give). */
    bool isIdle() const noexcept { return network->isIdle(); }

    /** Fraction of a held frame the sample-rate reducer advances per frame, 0..1, from the
        current rate and divider setting. */
    float getHoldIncrement() const noexcept;

    std::atomic<float> leftMeter { 0.0f };
    std::atomic<float> rightMeter { 0.0f };
    std::atomic<float> duckingMeter { 0.0f };

private:
    template <typename T>
    static T get (const std::atomic<T>& value) noexcept { return value.load (std::memory_order_relaxed); }

    template <typename T>
    static void put (std::atomic<T>& target, T value) noexcept { target.store (value, std::memory_order_relaxed); }

    /** Everything the chain reads, taken once per block. */
    struct Snapshot
    {
        bool on;
        float wetGainTarget, dryGainTarget;
        float harmonicTune, harmonicAmount;
        float diffuse, stereoWidth, ducking;
        bool sideChainDetection;
        float bits, holdIncrement;
        ReverbNetwork::Settings network;
    };

    /** What the start of a frame hands to its end: the smoothed gains and the network input. */
    struct FrameStart
    {
        float wetGain, dryGain;
        float sendLeft, sendRight;
    };

    /** The meter levels while a block runs; published once per block. */
    struct Meters
    {
        float left, right, ducking;
    };

    Snapshot takeSnapshot() const noexcept;
    Meters loadMeters() const noexcept;
    void storeMeters (const Meters& meters) noexcept;
    FrameStart beginFrame (float& left, float& right, const Snapshot& s) noexcept;
    void finishFrame (float& left, float& right, float sideLeft, float sideRight, const FrameStart& start,
                      const ReverbNetwork::Output& reverb, const Snapshot& s, Meters& meters) noexcept;
    void finishStretch (float* left, float* right, const float* sideLeft, const float* sideRight,
                        const float* wetGain, const float* dryGain, const ReverbNetwork::Output* reverb,
                        const Snapshot& s, Meters& meters, int n, const halvane::dsp::FollowerSteps* follower) noexcept;
    static void detectorLevels (const float* left, const float* right, const float* sideLeft, const float* sideRight,
                                const Snapshot& s, float* levels, int n) noexcept;
    void finishOutput (float* left, float* right, const float* dryGain, const float* wetLeft,
                       const float* wetRight, const float* e, const Snapshot& s, Meters& meters, int n) noexcept;
#if HALVANE_HAS_AVX2_PATH
    void finishWithAvx2 (float* left, float* right, const float* wetGain, const float* dryGain, const ReverbNetwork::Output* reverb,
                         const float* e, const Snapshot& s, Meters& meters, int n) noexcept;
#endif
    static float holdIncrementFor (float rate, float divider) noexcept;
    static void followMeter (float& meter, float level, float decay) noexcept;

    std::atomic<bool> on { true };
    std::atomic<float> wetGainTarget { 0.0f };
    std::atomic<float> dryGainTarget { 0.0f };
    std::atomic<float> preDelay { 0.0f };
    std::atomic<float> size { 0.0f };
    std::atomic<float> highCut { 1.0f };
    std::atomic<float> lowCut { 0.0f };
    std::atomic<float> modulationRate { 0.0f };
    std::atomic<float> modulationDepth { 0.0f };
    std::atomic<float> diffuse { 0.0f };
    std::atomic<float> harmonicTune { 0.0f };
    std::atomic<float> harmonicAmount { 0.0f };
    std::atomic<float> peakFrequency { 0.0f };
    std::atomic<float> peakGain { 0.5f };
    std::atomic<float> stereoWidth { 1.0f };
    std::atomic<float> damp { 0.0f };
    std::atomic<float> ducking { 0.0f };
    std::atomic<bool> sideChainDetection { false };
    std::atomic<float> bits { 1.0f };
    std::atomic<float> sampleRate { 1000.0f };
    std::atomic<float> sampleRateDivider { 1.0f };

    std::unique_ptr<ReverbNetwork> network;
    // The network's sums of a stretch in process(): a member, so that a block does not set up a
    // fresh array of them each time (their frames are written before they are read).
    std::array<ReverbNetwork::Output, ReverbNetwork::maxBlock> networkSums;
    halvane::dsp::SimdPath simdPath = halvane::dsp::SimdPath::scalar;   // the network's, for the shifters too
    ZelBitReduction bitReduction;
    std::array<ZelPitchShifting, 4> shifters;   // left up, right up, left down, right down
    DuckingCompressor ducker;

    float meterDecay = 1.0f;
    GainSmoother wetSmoother, drySmoother;
};
