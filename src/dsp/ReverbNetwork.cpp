#include "dsp/ReverbNetwork.h"

#include <cmath>
#include <utility>

namespace
{
using halvane::dsp::nextPrimeAbove;
using halvane::dsp::nextPrimeAtLeast;

constexpr float allpassTimesMs[ReverbNetwork::numAllpasses] = { 2.5f, 6.0f, 12.0f, 29.0f, 37.5f, 57.5f, 67.5f, 77.5f };
constexpr float allpassGainFactors[ReverbNetwork::numAllpasses] = { 0.987f, 1.01f, 0.997f, 1.0f, 0.99989f, 1.0f, 0.9456f, 1.0f };

float combBaseTimeMs (int i) noexcept
{
    return 82.0f / std::pow (2.0f, static_cast<float> (13 - i) / 14.0f);
}

float combGain (int i) noexcept
{
    return std::pow (10.0f, -3.0f * combBaseTimeMs (i) / 1968.9651f);
}

// Comb length for channel 0 (left) or 1 (right); products evaluated left to right in single
// precision and truncated before raising to a prime.
int combLength (int channel, int i, float s) noexcept
{
    const float ms = combBaseTimeMs (i);
    const bool even = (i % 2) == 0;
    const bool stretched = even ? channel == 0 : channel == 1;
    float v = even ? ms * 2.0f : ms * 2.01f;
    if (stretched)
        v = v * 1.008f;
    v = v * s / 1000.0f;
    return nextPrimeAtLeast (static_cast<int> (v));
}

template <typename T, std::size_t... I, typename Make>
std::array<T, sizeof...(I)> makeArray (std::index_sequence<I...>, Make make)
{
    return { { make (static_cast<int> (I))... } };
}

template <typename T, std::size_t N, typename Make>
std::array<T, N> makeArray (Make make)
{
    return makeArray<T> (std::make_index_sequence<N> {}, make);
}
} // namespace

ReverbNetwork::Channel::Channel (int channelIndex, float fs)
    : preDelay (nextPrimeAtLeast (static_cast<int> (fs))),
      combs (makeArray<ModulatedCombLine, numCombs> ([&] (int i) {
          const auto s = static_cast<float> (static_cast<int> (fs));
          return ModulatedCombLine (combLength (channelIndex, i, s), combGain (i));
      })),
      dcBlocker (fs),
      allpasses (makeArray<AllpassStage, numAllpasses> ([&] (int j) {
          const int length = nextPrimeAbove (static_cast<int> (allpassTimesMs[j] * fs / 1000.0f));
          return AllpassStage (length, 0.68f * allpassGainFactors[j]);
      }))
{
}

ReverbNetwork::ReverbNetwork (float fs)
    : sampleRate (fs),
      modulators (makeArray<RandomTriangleLfo, numCombs> ([fs] (int) { return RandomTriangleLfo (fs); })),
      wobblers (makeArray<RandomTriangleLfo, numCombs> ([fs] (int) { return RandomTriangleLfo (fs); })),
      channels (makeArray<Channel, numChannels> ([fs] (int c) { return Channel (c, fs); }))
{
    lowCut.setSampleRate (fs);
    peak.setSampleRate (fs);
    highCut.setSampleRate (fs);

    for (int i = 0; i < numCombs; ++i)
        wobblers[static_cast<std::size_t> (i)].retune (16.0f * (1.0f + static_cast<float> (i) * 0.1f * 0.125f));
}

void ReverbNetwork::retuneIfRateChanged (float modulationRate) noexcept
{
    if (modulationRate != cachedModulationRate)
    {
        cachedModulationRate = modulationRate;
        const float inverse = 1.0f - modulationRate;
        const float h = inverse * inverse * 88200.0f + 1000.0f;
        for (int i = 0; i < numCombs; ++i)
            modulators[static_cast<std::size_t> (i)].retune ((0.9f + static_cast<float> (i) * 0.2f / 6.0f) * h);
    }
}

void ReverbNetwork::updateFilters (const Settings& s) noexcept
{
    lowCut.update (s.lowCut * 30000.0f + 10.0f, 0.68f, 1.0f);
    peak.update (s.peakFrequency * 30000.0f + 10.0f, 0.68f, s.peakGain);
    highCut.update (s.highCut * 30000.0f + 10.0f, 0.68f, 1.0f);
}

ReverbNetwork::Output ReverbNetwork::process (float inLeft, float inRight, const Settings& s) noexcept
{
    retuneIfRateChanged (s.modulationRate);
    updateFilters (s);

    // Both channels share the LFOs: step them once per frame, before the per-channel work.
    const float feedback = 0.997f * s.size;
    const float base = 0.5f * feedback;
    const float damp2 = s.damp * s.damp;
    float sweep[numCombs];
    float damping[numCombs];
    for (int i = 0; i < numCombs; ++i)
    {
        const float p = modulators[static_cast<std::size_t> (i)].step();
        const float q = wobblers[static_cast<std::size_t> (i)].step();
        damping[i] = (q + 1.0f) * 0.005f + damp2;
        const float k = (i % 2) == 0 ? 1.0f : -1.0f;
        sweep[i] = 0.1f * s.modulationDepth * (0.5f * p + 0.5f) * k;
    }

    const float allpassRead = 0.8f * s.size + 0.2f;
    const float inputs[numChannels] = { inLeft, inRight };
    float combSum[numChannels];
    float diffusedSum[numChannels];

    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = channels[static_cast<std::size_t> (c)];
        const float direction = c == 0 ? 1.0f : -1.0f; // left reads base + m, right base - m

        float x = ch.preDelay.process (inputs[c], s.preDelay);
        x = lowCut.process (c, x);
        x = peak.process (c, x);
        x = highCut.process (c, x);

        float sum = 0.0f;
        for (int i = 0; i < numCombs; ++i)
        {
            float phi = base + direction * sweep[i];
            phi = phi < 0.0f ? 0.0f : (phi > 1.0f ? 1.0f : phi);
            sum += ch.combs[static_cast<std::size_t> (i)].process (x, phi, damping[i], feedback);
        }
        combSum[c] = sum;

        float a = ch.dcBlocker.process (sum);
        float diffused = 0.0f;
        for (int j = 0; j < numAllpasses; ++j)
        {
            a = ch.allpasses[static_cast<std::size_t> (j)].process (a, allpassRead);
            diffused += ((j % 2) == 0 ? 0.175f : -0.175f) * a;
        }
        diffusedSum[c] = diffused;
    }

    return { { combSum[0], combSum[1] }, { diffusedSum[0], diffusedSum[1] } };
}

void ReverbNetwork::process (const float* inLeft, const float* inRight, Output* out, int numFrames, const Settings& s) noexcept
{
    const int n = numFrames < maxBlock ? numFrames : maxBlock;
    if (n <= 0)
        return;

    retuneIfRateChanged (s.modulationRate);
    updateFilters (s);

    const float feedback = 0.997f * s.size;
    const float base = 0.5f * feedback;
    const float damp2 = s.damp * s.damp;
    float sweep[numCombs][maxBlock];
    float damping[numCombs][maxBlock];
    for (int i = 0; i < numCombs; ++i)
    {
        auto& modulator = modulators[static_cast<std::size_t> (i)];
        auto& wobbler = wobblers[static_cast<std::size_t> (i)];
        const float k = (i % 2) == 0 ? 1.0f : -1.0f;
        for (int f = 0; f < n; ++f)
        {
            const float p = modulator.step();
            const float q = wobbler.step();
            damping[i][f] = (q + 1.0f) * 0.005f + damp2;
            sweep[i][f] = 0.1f * s.modulationDepth * (0.5f * p + 0.5f) * k;
        }
    }

    const float allpassRead = 0.8f * s.size + 0.2f;
    const float* inputs[numChannels] = { inLeft, inRight };

    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = channels[static_cast<std::size_t> (c)];
        const float direction = c == 0 ? 1.0f : -1.0f;

        float x[maxBlock];
        for (int f = 0; f < n; ++f)
            x[f] = ch.preDelay.process (inputs[c][f], s.preDelay);
        for (int f = 0; f < n; ++f)
            x[f] = lowCut.process (c, x[f]);
        for (int f = 0; f < n; ++f)
            x[f] = peak.process (c, x[f]);
        for (int f = 0; f < n; ++f)
            x[f] = highCut.process (c, x[f]);

        float sum[maxBlock] = {};
        for (int i = 0; i < numCombs; ++i)
        {
            auto& comb = ch.combs[static_cast<std::size_t> (i)];
            for (int f = 0; f < n; ++f)
            {
                float phi = base + direction * sweep[i][f];
                phi = phi < 0.0f ? 0.0f : (phi > 1.0f ? 1.0f : phi);
                sum[f] += comb.process (x[f], phi, damping[i][f], feedback);
            }
        }

        float a[maxBlock];
        for (int f = 0; f < n; ++f)
            a[f] = ch.dcBlocker.process (sum[f]);

        float diffused[maxBlock] = {};
        for (int j = 0; j < numAllpasses; ++j)
        {
            ch.allpasses[static_cast<std::size_t> (j)].process (a, n, allpassRead);
            const float sign = (j % 2) == 0 ? 0.175f : -0.175f;
            for (int f = 0; f < n; ++f)
                diffused[f] += sign * a[f];
        }

        for (int f = 0; f < n; ++f)
        {
            (c == 0 ? out[f].comb.left : out[f].comb.right) = sum[f];
            (c == 0 ? out[f].diffused.left : out[f].diffused.right) = diffused[f];
        }
    }
}
