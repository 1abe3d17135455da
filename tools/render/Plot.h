#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace halvane::plot
{
/** Writes a PNG with the energy decay of the impulse response (both channels, dB over time) on
    top and a spectrogram of the rendered output below. False when the file cannot be written. */
bool write (const juce::File& file, const juce::AudioBuffer<float>& impulseResponse,
            const juce::AudioBuffer<float>& output, double sampleRate);
}
