#pragma once

#include "dsp/DuckingCompressor.h"
#include "dsp/ReverbNetwork.h"
#include "dsp/ZelBitReduction.h"
#include "dsp/ZelPitchShifting.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <memory>

class Params;

/** One-pole gain smoother: value = (c * value + target) * k, with c = time * fs / 44100 and
    k = 1 / (c + 1). A time of 2000 is about 45 ms. Audio thread only. */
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
        value = (c * value + target) * k;
        return value;
    }
};

/** The whole per-frame chain of the plug-in:

        harmonic send -> reverb network -> ducking -> diffuse, stereo width, wet gain
          -> bit and sample-rate reduction -> dry/wet sum -> meters

    Only the wet path runs through the chain; the dry signal is the input times the dry gain.

    Threads: parameterChanged runs on whichever thread changes a parameter and writes the mapped
    values below; the audio thread reads them every frame. They are relaxed atomics (the same
    cost as plain floats on x86, and no data race). setSampleRate and processSample run on the
    audio thread only; setSampleRate allocates and is called only when the host rate changes.
    The three meter levels (0..1) are written by the audio thread and read by the editor. */
class ReverbEngine : public juce::AudioProcessorValueTreeState::Listener
{
public:
    /** Starts at the placeholder rate of 1000 Hz, listens to every parameter of the set and takes
        each current value at once. */
    explicit ReverbEngine (Params& params);
    ~ReverbEngine() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;

    /** Rebuilds everything that depends on the rate; the reverb tail is lost and wet and dry
        fade in from silence again. */
    void setSampleRate (float sampleRate);

    /** One frame, in place. The side-chain values feed only the ducking detector. */
    void processSample (float& left, float& right, float sideLeft, float sideRight) noexcept;

    /** processSample over a block; the side-chain pointers may be null for silence. */
    void process (float* left, float* right, const float* sideLeft, const float* sideRight, int numSamples) noexcept;

    float getSampleRate() const noexcept { return get (sampleRate); }

    /** Fraction of a held frame the sample-rate reducer advances per frame, 0..1. */
    float getHoldIncrement() const noexcept { return get (holdIncrement); }

    std::atomic<float> leftMeter { 0.0f };
    std::atomic<float> rightMeter { 0.0f };
    std::atomic<float> duckingMeter { 0.0f };

private:
    template <typename T>
    static T get (const std::atomic<T>& value) noexcept { return value.load (std::memory_order_relaxed); }

    template <typename T>
    static void put (std::atomic<T>& target, T value) noexcept { target.store (value, std::memory_order_relaxed); }

    void updateHoldIncrement() noexcept;
    static void followMeter (std::atomic<float>& meter, float level, float decay) noexcept;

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
    std::atomic<float> holdIncrement { 1.0f };
    std::atomic<float> sampleRate { 1000.0f };

    std::unique_ptr<ReverbNetwork> network;
    ZelBitReduction bitReduction;
    Params& params;
    std::array<ZelPitchShifting, 4> shifters;   // left up, right up, left down, right down
    DuckingCompressor ducker;

    float meterDecay = 1.0f;
    GainSmoother wetSmoother, drySmoother;
    std::atomic<float> lastSampleRateValue { 1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverbEngine)
};
