#pragma once

#include "processor/ZelCore.h"

#include <vector>

/** Drives a ZelCore the way a host does: a bus layout, a sample rate, and blocks of a fixed size
    through processBlock. */
class HostHarness
{
public:
    /** sideChannels: 0 leaves the side-chain bus disabled. */
    explicit HostHarness (double sampleRate = 48000.0, int blockSize = 512, int sideChannels = 0);

    ZelCore& core() { return *processor; }

    void setRate (double sampleRate);
    void set (const juce::String& id, float value);
    float get (const juce::String& id);

    /** Sets every parameter from a factory preset in the embedded bundle; false when missing. */
    bool applyFactoryPreset (const juce::String& name);

    /** Processes left/right in place in blocks; side, when not empty, goes to the side-chain. */
    void process (std::vector<float>& left, std::vector<float>& right,
                  const std::vector<float>& sideLeft = {}, const std::vector<float>& sideRight = {});

    /** Renders `seconds` of the given mono input (padded with silence) into both channels. */
    struct Stereo { std::vector<float> left, right; };
    Stereo render (const std::vector<float>& input, double seconds);

private:
    std::unique_ptr<ZelCore> processor;
    double rate;
    int blockSize;
    int sideChannels;
};

/** Uniform white noise in [-amplitude, amplitude] from a fixed seed. */
std::vector<float> whiteNoise (size_t length, float amplitude = 0.5f, unsigned seed = 1);
