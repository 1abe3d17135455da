/*
 * Prepares a ZelCore with a chosen bus layout and sample rate, then feeds it audio in blocks.
 * process copies the main and side-chain samples into one shared buffer, runs processBlock in
 * place and copies the first two channels back over the input. render builds on it for mono input
 * without a side-chain.
 */
#include "common/HostHarness.h"

#include "presets/FactoryBundle.h"

#include <random>

HostHarness::HostHarness (double sampleRate, int size, int side)
    : processor (std::make_unique<ZelCore>()), rate (sampleRate), blockSize (size), sideChannels (side)
{
    auto layout = processor->getBusesLayout();
    // Input bus 1 is the side-chain. The layout is set before setRate, so that prepareToPlay
    // already sees the final channels.
    layout.inputBuses.getReference (1) = side == 0 ? juce::AudioChannelSet::disabled()
                                                   : juce::AudioChannelSet::canonicalChannelSet (side);
    processor->setBusesLayout (layout);
    setRate (sampleRate);
}

void HostHarness::setRate (double sampleRate)
{
    rate = sampleRate;
    // prepareToPlay does not store the rate and block size in JUCE's base class, so they are set
    // first.
    processor->setRateAndBufferSizeDetails (rate, blockSize);
    processor->prepareToPlay (rate, blockSize);
}

void HostHarness::set (const juce::String& id, float value)
{
    // JUCE expects a normalised value from 0 to 1 here. The id must name an existing parameter.
    processor->getParams().idMap[id]->setValueNotifyingHost (value);
}

float HostHarness::get (const juce::String& id)
{
    return processor->getParams().idMap[id]->get();
}

bool HostHarness::applyFactoryPreset (const juce::String& name)
{
    const auto preset = FactoryBundle::findPreset (name);
    if (preset != nullptr)
        processor->applyStateXml (preset.get());
    return preset != nullptr;
}

void HostHarness::process (std::vector<float>& left, std::vector<float>& right,
                           const std::vector<float>& sideLeft, const std::vector<float>& sideRight)
{
    const int total = processor->getTotalNumInputChannels();
    // Channels 0 and 1 are the main pair, and 2 and 3 the side-chain when it is enabled.
    juce::AudioBuffer<float> buffer (std::max (2, total), blockSize);
    juce::MidiBuffer midi;

    for (size_t start = 0; start < left.size(); start += (size_t) blockSize)
    {
        // The last block may be shorter: 1200 samples in blocks of 512 give 512, 512 and 176.
        const int n = (int) std::min ((size_t) blockSize, left.size() - start);
        buffer.setSize (buffer.getNumChannels(), n, false, false, true);
        // Clears what the previous block left, so side channels without input stay silent.
        buffer.clear();

        std::copy_n (left.data() + start, n, buffer.getWritePointer (0));
        std::copy_n (right.data() + start, n, buffer.getWritePointer (1));

        if (sideChannels > 0 && ! sideLeft.empty())
        {
            // The side vectors must be at least as long as left. A missing right side repeats the
            // left one.
            std::copy_n (sideLeft.data() + start, n, buffer.getWritePointer (2));
            if (sideChannels > 1)
                std::copy_n ((sideRight.empty() ? sideLeft : sideRight).data() + start, n, buffer.getWritePointer (3));
        }

        processor->processBlock (buffer, midi);

        std::copy_n (buffer.getReadPointer (0), n, left.data() + start);
        std::copy_n (buffer.getReadPointer (1), n, right.data() + start);
    }
}

HostHarness::Stereo HostHarness::render (const std::vector<float>& input, double seconds)
{
    Stereo out;
    // Input longer than the requested time is kept whole: at 48000 Hz, 0.5 seconds asks for 24000
    // samples, but 30000 input samples stay 30000.
    const auto length = std::max (input.size(), (size_t) (seconds * rate));
    out.left.assign (length, 0.0f);
    std::copy (input.begin(), input.end(), out.left.begin());
    out.right = out.left;
    process (out.left, out.right);
    return out;
}

std::vector<float> whiteNoise (size_t length, float amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> dist (-amplitude, amplitude);
    std::vector<float> noise (length);
    for (auto& s : noise)
        s = dist (random);
    return noise;
}
