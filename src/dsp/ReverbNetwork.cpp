#include "dsp/ReverbNetwork.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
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

// The twelve LFOs over a stretch: p[i] from modulator i, q[i] from wobbler i.
//
// With SSE2 four LFOs advance side by side (value += slope per lane, as the scalar step); a
// frame on which any of the four reaches a turn is handed to the scalar step, which draws the
// new slopes, so the values are the scalar ones bit for bit.
void ReverbNetwork::runLfos (float (&p)[numCombs][maxBlock], float (&q)[numCombs][maxBlock], int n) noexcept
{
    RandomTriangleLfo* all[2 * numCombs];
    float* outputs[2 * numCombs];
    for (int i = 0; i < numCombs; ++i)
    {
        all[i] = &modulators[static_cast<std::size_t> (i)];
        outputs[i] = p[i];
        all[numCombs + i] = &wobblers[static_cast<std::size_t> (i)];
        outputs[numCombs + i] = q[i];
    }

#if defined(__SSE2__) || defined(_M_X64)
    for (int first = 0; first < 2 * numCombs; first += 4)
    {
        RandomTriangleLfo* const* lfo = all + first;
        float* const* out = outputs + first;
        __m128 value = _mm_setr_ps (lfo[0]->value, lfo[1]->value, lfo[2]->value, lfo[3]->value);
        __m128 slope = _mm_setr_ps (lfo[0]->slope, lfo[1]->slope, lfo[2]->slope, lfo[3]->slope);
        const __m128 plusOne = _mm_set1_ps (1.0f), minusOne = _mm_set1_ps (-1.0f);

        for (int f = 0; f < n; ++f)
        {
            const __m128 turning = _mm_or_ps (_mm_cmpge_ps (value, plusOne), _mm_cmple_ps (value, minusOne));
            alignas (16) float v[4];

            if (_mm_movemask_ps (turning) != 0)
            {
                alignas (16) float s[4];
                _mm_store_ps (v, value);
                _mm_store_ps (s, slope);
                for (int l = 0; l < 4; ++l)
                {
                    lfo[l]->value = v[l];
                    lfo[l]->slope = s[l];
                    v[l] = lfo[l]->step();
                    s[l] = lfo[l]->slope;
                }
                value = _mm_load_ps (v);
                slope = _mm_load_ps (s);
            }
            else
            {
                value = _mm_add_ps (value, slope);
                _mm_store_ps (v, value);
            }

            for (int l = 0; l < 4; ++l)
                out[l][f] = v[l];
        }

        alignas (16) float v[4], s[4];
        _mm_store_ps (v, value);
        _mm_store_ps (s, slope);
        for (int l = 0; l < 4; ++l)
        {
            lfo[l]->value = v[l];
            lfo[l]->slope = s[l];
        }
    }
#else
    for (int l = 0; l < 2 * numCombs; ++l)
        for (int f = 0; f < n; ++f)
            outputs[l][f] = all[l]->step();
#endif
}

// The twelve combs over a stretch. Comb i of channel c reads at base +- sweep[i] (left +, right
// -), limited to 0..1, and adds its output to that channel's sum, in the order i = 0..5.
//
// With SSE2 four combs run side by side, one per lane: (left i, right i, left i+1, right i+1).
// Every lane performs the scalar comb step's operations in the same order, each rounded the same
// way, so the results are the scalar ones bit for bit; only the reads and writes of the four
// delay lines are done lane by lane. The sums still add comb 0, 1, ..., 5 in turn per channel.
void ReverbNetwork::runCombs (const float (&x)[numChannels][maxBlock], const float (&sweep)[numCombs][maxBlock],
                              const float (&damping)[numCombs][maxBlock], float base, float feedback,
                              float (&sums)[numChannels][maxBlock], int n) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    for (int first = 0; first < numCombs; first += 2)
    {
        ModulatedCombLine* lanes[4] = { &channels[0].combs[static_cast<std::size_t> (first)],
                                        &channels[1].combs[static_cast<std::size_t> (first)],
                                        &channels[0].combs[static_cast<std::size_t> (first + 1)],
                                        &channels[1].combs[static_cast<std::size_t> (first + 1)] };
        float* data[4];
        alignas (16) int length[4], lengthLessTwo[4], writeIndex[4];
        alignas (16) float lengthLessTwoF[4], gain[4], y1[4], z1[4];
        for (int l = 0; l < 4; ++l)
        {
            data[l] = lanes[l]->buffer.data();
            length[l] = static_cast<int> (lanes[l]->buffer.size());
            lengthLessTwo[l] = length[l] - 2;
            lengthLessTwoF[l] = static_cast<float> (lengthLessTwo[l]);
            writeIndex[l] = lanes[l]->writeIndex;
            gain[l] = lanes[l]->gain;
            y1[l] = lanes[l]->y1;
            z1[l] = lanes[l]->z1;
        }

        const __m128i vLength = _mm_load_si128 (reinterpret_cast<const __m128i*> (length));
        const __m128i vLast = _mm_sub_epi32 (vLength, _mm_set1_epi32 (1));
        const __m128 vLengthLessTwo = _mm_load_ps (lengthLessTwoF);
        const __m128 vGain = _mm_load_ps (gain);
        const __m128 vDirection = _mm_setr_ps (1.0f, -1.0f, 1.0f, -1.0f);
        const __m128 vBase = _mm_set1_ps (base);
        const __m128 vFeedback = _mm_set1_ps (feedback);
        const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), two = _mm_set1_ps (2.0f);
        __m128i vWrite = _mm_load_si128 (reinterpret_cast<const __m128i*> (writeIndex));
        __m128 vY1 = _mm_load_ps (y1), vZ1 = _mm_load_ps (z1);

        const float* sweepA = sweep[first];
        const float* sweepB = sweep[first + 1];
        const float* dampingA = damping[first];
        const float* dampingB = damping[first + 1];

        for (int f = 0; f < n; ++f)
        {
            const __m128 vSweep = _mm_setr_ps (sweepA[f], sweepA[f], sweepB[f], sweepB[f]);
            const __m128 vDamping = _mm_setr_ps (dampingA[f], dampingA[f], dampingB[f], dampingB[f]);
            const __m128 vInput = _mm_setr_ps (x[0][f], x[1][f], x[0][f], x[1][f]);

            __m128 phi = _mm_add_ps (vBase, _mm_mul_ps (vDirection, vSweep));
            phi = _mm_min_ps (_mm_max_ps (phi, zero), one);

            __m128 d = _mm_mul_ps (vLengthLessTwo, phi);
            d = _mm_max_ps (d, two);
            __m128i whole = _mm_cvttps_epi32 (d);
            // A whole distance D is read as D - 1 with weight 0.
            whole = _mm_add_epi32 (whole, _mm_castps_si128 (_mm_cmpeq_ps (_mm_cvtepi32_ps (whole), d)));

            __m128i r = _mm_sub_epi32 (vWrite, whole);
            r = _mm_add_epi32 (r, _mm_and_si128 (_mm_cmplt_epi32 (r, _mm_setzero_si128()), vLength));
            const __m128i atStart = _mm_cmpeq_epi32 (r, _mm_setzero_si128());
            const __m128i r2 = _mm_or_si128 (_mm_and_si128 (atStart, vLast),
                                             _mm_andnot_si128 (atStart, _mm_sub_epi32 (r, _mm_set1_epi32 (1))));
            const __m128 a = _mm_add_ps (_mm_sub_ps (_mm_cvtepi32_ps (whole), d), one);

            alignas (16) int ri[4], r2i[4], wi[4];
            _mm_store_si128 (reinterpret_cast<__m128i*> (ri), r);
            _mm_store_si128 (reinterpret_cast<__m128i*> (r2i), r2);
            _mm_store_si128 (reinterpret_cast<__m128i*> (wi), vWrite);
            const __m128 tap = _mm_setr_ps (data[0][ri[0]], data[1][ri[1]], data[2][ri[2]], data[3][ri[3]]);
            const __m128 tapBefore = _mm_setr_ps (data[0][r2i[0]], data[1][r2i[1]], data[2][r2i[2]], data[3][r2i[3]]);

            const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, tap), tapBefore), _mm_mul_ps (a, vY1));
            vY1 = y;

            const __m128 gc = _mm_mul_ps (vGain, vDamping);
            const __m128 z = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, gc), y), _mm_mul_ps (gc, vZ1));
            vZ1 = z;

            alignas (16) float written[4], out[4];
            _mm_store_ps (written, _mm_add_ps (_mm_mul_ps (z, vFeedback), vInput));
            _mm_store_ps (out, y);
            for (int l = 0; l < 4; ++l)
                data[l][wi[l]] = written[l];

            vWrite = _mm_add_epi32 (vWrite, _mm_set1_epi32 (1));
            vWrite = _mm_andnot_si128 (_mm_cmpeq_epi32 (vWrite, vLength), vWrite);

            sums[0][f] += out[0];
            sums[0][f] += out[2];
            sums[1][f] += out[1];
            sums[1][f] += out[3];
        }

        _mm_store_si128 (reinterpret_cast<__m128i*> (writeIndex), vWrite);
        _mm_store_ps (y1, vY1);
        _mm_store_ps (z1, vZ1);
        for (int l = 0; l < 4; ++l)
        {
            lanes[l]->writeIndex = writeIndex[l];
            lanes[l]->y1 = y1[l];
            lanes[l]->z1 = z1[l];
        }
    }
#else
    for (int c = 0; c < numChannels; ++c)
    {
        const float direction = c == 0 ? 1.0f : -1.0f;
        for (int i = 0; i < numCombs; ++i)
        {
            auto& comb = channels[static_cast<std::size_t> (c)].combs[static_cast<std::size_t> (i)];
            for (int f = 0; f < n; ++f)
            {
                float phi = base + direction * sweep[i][f];
                phi = phi < 0.0f ? 0.0f : (phi > 1.0f ? 1.0f : phi);
                sums[c][f] += comb.process (x[c][f], phi, damping[i][f], feedback);
            }
        }
    }
#endif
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
    float p[numCombs][maxBlock], q[numCombs][maxBlock];
    runLfos (p, q, n);

    float sweep[numCombs][maxBlock];
    float damping[numCombs][maxBlock];
    for (int i = 0; i < numCombs; ++i)
    {
        const float k = (i % 2) == 0 ? 1.0f : -1.0f;
        for (int f = 0; f < n; ++f)
            damping[i][f] = (q[i][f] + 1.0f) * 0.005f + damp2;
        for (int f = 0; f < n; ++f)
            sweep[i][f] = 0.1f * s.modulationDepth * (0.5f * p[i][f] + 0.5f) * k;
    }

    const float allpassRead = 0.8f * s.size + 0.2f;
    const float* inputs[numChannels] = { inLeft, inRight };

    float x[numChannels][maxBlock];
    for (int c = 0; c < numChannels; ++c)
        channels[static_cast<std::size_t> (c)].preDelay.process (inputs[c], x[c], n, s.preDelay);
    lowCut.processPair (x[0], x[1], n);
    peak.processPair (x[0], x[1], n);
    highCut.processPair (x[0], x[1], n);

    float sums[numChannels][maxBlock] = {};
    runCombs (x, sweep, damping, base, feedback, sums, n);

    for (int c = 0; c < numChannels; ++c)
    {
        Channel& ch = channels[static_cast<std::size_t> (c)];
        const float* const sum = sums[c];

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

void ReverbNetwork::clear() noexcept
{
    lowCut.reset();
    peak.reset();
    highCut.reset();

    for (auto& channel : channels)
    {
        channel.preDelay.clear();
        channel.dcBlocker.clear();

        for (auto& comb : channel.combs)
            comb.clear();

        for (auto& stage : channel.allpasses)
            stage.clear();
    }
}
