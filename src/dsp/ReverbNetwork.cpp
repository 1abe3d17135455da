#include "dsp/ReverbNetwork.h"

#include "dsp/Avx2Kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif
#include <type_traits>
#include <utility>

namespace
{
using halvane::dsp::nextPrimeAbove;
using halvane::dsp::nextPrimeAtLeast;

constexpr float allpassTimesMs[ReverbNetwork::numAllpasses] = { 2.5f, 6.0f, 12.0f, 29.0f, 37.5f, 57.5f, 67.5f, 77.5f };
constexpr float allpassGainFactors[ReverbNetwork::numAllpasses] = { 0.987f, 1.01f, 0.997f, 1.0f, 0.99989f, 1.0f, 0.9456f, 1.0f };
// Each stage's output in the diffused sum, alternately added and taken away.
constexpr float allpassTapWeights[ReverbNetwork::numAllpasses] = { 0.175f, -0.175f, 0.175f, -0.175f, 0.175f, -0.175f, 0.175f, -0.175f };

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
      simdPath (halvane::dsp::chosenSimdPath()),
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
        handBackLanes();
        cachedModulationRate = modulationRate;
        const float inverse = 1.0f - modulationRate;
        const float h = inverse * inverse * 88200.0f + 1000.0f;
        for (int i = 0; i < numCombs; ++i)
            modulators[static_cast<std::size_t> (i)].retune ((0.9f + static_cast<float> (i) * 0.2f / 6.0f) * h);
    }
}

void ReverbNetwork::updateFilters (const Settings& s) noexcept
{
    bool changed = lowCut.update (s.lowCut * 30000.0f + 10.0f, 0.68f, 1.0f);
    changed = peak.update (s.peakFrequency * 30000.0f + 10.0f, 0.68f, s.peakGain) || changed;
    changed = highCut.update (s.highCut * 30000.0f + 10.0f, 0.68f, 1.0f) || changed;
#if HALVANE_HAS_AVX2_PATH
    // Held filters keep their histories and take the new coefficients: the histories go back
    // into the filters and the pairs are taken again.
    if (changed && held.front)
    {
        FilterBase::fromPairs (lowCut, peak, highCut, held.filters);
        FilterBase::toPairs (lowCut, peak, highCut, held.filters);
    }
#else
    static_cast<void> (changed);
#endif
}

ReverbNetwork::Output ReverbNetwork::process (float inLeft, float inRight, const Settings& s) noexcept
{
    handBackLanes();
    catchUpWithSkippedFrames();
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
            diffused += allpassTapWeights[j] * a;
        }
        diffusedSum[c] = diffused;
    }

    return { { combSum[0], combSum[1] }, { diffusedSum[0], diffusedSum[1] } };
}

// The twelve LFOs over a stretch: p[i] from modulator i, q[i] from wobbler i.
//
// With SSE2 the twelve advance as three groups of four lanes, all in one loop so that the three
// chains of additions overlap: value += slope per lane, and on a frame where a lane reaches a turn
// its new seed, draw and slope are computed in the lanes too, with the scalar step's operations in
// the same order (1 / duration, negated when turning down), so the values are the scalar ones bit
// for bit. The values go out four frames at a time, turned from frames-by-lanes into one run per
// LFO. With AVX2 (ReverbNetworkAvx2.cpp) the twelve take one AVX and one SSE register and no
// branch per frame: each lane's next draw and the frame of its next turn are worked out ahead, so
// a frame only adds the slope it has before that frame or the one drawn for it from there on, and
// the values are checked against the turns afterwards. That path steps them here only while the
// network is idle; otherwise runFrontWithAvx2 runs them together with the input filters.
void ReverbNetwork::runLfos (float (&p)[numCombs][maxBlock], float (&q)[numCombs][maxBlock], int n, bool keepValues) noexcept
{
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (simdPath) && ! keepValues)
    {
        holdFront();
        halvane::dsp::avx2::runLfos (held.lfos, n);
        return;
    }
#endif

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
    if (simdPath != halvane::dsp::SimdPath::scalar)
    {
        runLfoGroups (all, outputs, n, keepValues);
        return;
    }
#endif
    for (int l = 0; l < 2 * numCombs; ++l)
        for (int f = 0; f < n; ++f)
            outputs[l][f] = all[l]->step();
}

#if HALVANE_HAS_AVX2_PATH
// The twelve LFOs as the AVX2 kernels take them: modulators 0 to 5, then wobblers 0 to 5, with
// no forecast of their turns yet.
void ReverbNetwork::takeLfoLanes (halvane::dsp::LfoLanes& lanes) const noexcept
{
    for (int l = 0; l < 2 * numCombs; ++l)
    {
        const RandomTriangleLfo& lfo = l < numCombs ? modulators[idx (l)] : wobblers[idx (l - numCombs)];
        lanes.value[l] = lfo.value;
        lanes.slope[l] = lfo.slope;
        lanes.seed[l] = lfo.seed;
        lanes.travel[l] = static_cast<float> (lfo.travelTime);
    }
    lanes.forecastKnown = false;
}

void ReverbNetwork::keepLfoLanes (const halvane::dsp::LfoLanes& lanes) noexcept
{
    for (int l = 0; l < 2 * numCombs; ++l)
    {
        RandomTriangleLfo& lfo = l < numCombs ? modulators[idx (l)] : wobblers[idx (l - numCombs)];
        lfo.value = lanes.value[l];
        lfo.slope = lanes.slope[l];
        lfo.seed = lanes.seed[l];
    }
}

// With AVX2: the LFOs and the input filters in one loop (their chains of dependent steps overlap),
// the LFOs' values going straight into the combs' lanes as sweep and damping, then the twelve combs
// in one pass. With AVX-512 one pass takes all of it and the DC blockers too, the combs in one
// register. The same operations in the same order as the other paths.
bool ReverbNetwork::runFrontWithAvx2 (float (&x)[numChannels][maxBlock], float depth, float damp2, float base, float feedback,
                                      float (&sums)[numChannels][maxBlock], float (&blocked)[numChannels][maxBlock], int n,
                                      [[maybe_unused]] halvane::dsp::FollowerSteps* follower) noexcept
{
    holdFront();
    halvane::dsp::LfoLanes& lfoLanes = held.lfos;
    halvane::dsp::BiquadPair (&pairs)[3] = held.filters;
    halvane::dsp::CombLane (&lanes)[2 * numCombs] = held.combs;
    halvane::dsp::CombModulation modulation;
    // With AVX-512 the comb pass runs the LFOs and the filters too.
    const bool combPassRunsFront = simdPath == halvane::dsp::SimdPath::avx512;
    if (combPassRunsFront)
    {
        modulation.depth = depth;
        modulation.damp2 = damp2;
    }
    else
    {
        halvane::dsp::avx2::runLfosAndBiquads (lfoLanes, modulation, depth, damp2, pairs, x[0], x[1], n);
    }

    static_assert (halvane::dsp::combStretch == maxBlock);
    const float* const inputs[2] = { x[0], x[1] };
    bool dcBlocked = false;
#if HALVANE_HAS_AVX512_PATH
    if (simdPath == halvane::dsp::SimdPath::avx512)
    {
        halvane::dsp::avx512::runFiltersAndCombs (pairs, lfoLanes, lanes, modulation, inputs, base, feedback, sums[0], sums[1], held.dc,
                                                  { blocked[0], blocked[1] }, n, follower);
        dcBlocked = true;
    }
    else
#endif
        halvane::dsp::avx2::runCombs (lanes, modulation, inputs, base, feedback, sums[0], sums[1], n);
#if ! HALVANE_HAS_AVX512_PATH
    static_cast<void> (blocked);
#endif
    return dcBlocked;
}

void ReverbNetwork::holdFront() noexcept
{
    if (held.front)
    {
        // A copy of the network holds what the original held, and must point at its own lines.
        if (held.combs[0].data != channels[0].combs[0].buffer.data())
            for (int l = 0; l < 2 * numCombs; ++l)
                held.combs[l].data = channels[idx (l % 2)].combs[idx (l / 2)].buffer.data();
        return;
    }
    takeLfoLanes (held.lfos);
    FilterBase::toPairs (lowCut, peak, highCut, held.filters);
    for (int l = 0; l < 2 * numCombs; ++l)
    {
        ModulatedCombLine& comb = channels[idx (l % 2)].combs[idx (l / 2)];
        held.combs[l] = { comb.buffer.data(), static_cast<int> (comb.buffer.size()), comb.writeIndex, comb.gain, comb.y1, comb.z1 };
    }
    const DcBlocker& left = channels[0].dcBlocker;
    const DcBlocker& right = channels[1].dcBlocker;
    held.dc = { { left.x1, right.x1 }, { left.y1, right.y1 }, { left.pole, right.pole } };
    held.front = true;
}

void ReverbNetwork::holdAllpasses (float allpassRead) noexcept
{
    if (held.allpasses && allpassRead == held.allpassRead)
    {
        if (held.stages[0][0].data != channels[0].allpasses[0].buffer.data())
            for (int c = 0; c < numChannels; ++c)
                for (int j = 0; j < numAllpasses; ++j)
                    held.stages[c][j].data = channels[idx (c)].allpasses[idx (j)].buffer.data();
        return;
    }
    // New delays for a new read fraction; held write positions stay.
    int shortest = 1 << 30;
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numAllpasses; ++j)
        {
            halvane::dsp::AllpassLane lane = channels[idx (c)].allpasses[idx (j)].laneFor (allpassRead);
            if (held.allpasses)
                lane.writeIndex = held.stages[c][j].writeIndex;
            held.stages[c][j] = lane;
            shortest = std::min (shortest, lane.delay);
        }
    held.allpassRead = allpassRead;
    held.shortestDelay = shortest;
    held.allpasses = true;
}
#endif

void ReverbNetwork::handBackLanes() noexcept
{
#if HALVANE_HAS_AVX2_PATH
    if (held.front)
    {
        keepLfoLanes (held.lfos);
        FilterBase::fromPairs (lowCut, peak, highCut, held.filters);
        for (int l = 0; l < 2 * numCombs; ++l)
        {
            ModulatedCombLine& comb = channels[idx (l % 2)].combs[idx (l / 2)];
            comb.writeIndex = held.combs[l].writeIndex;
            comb.y1 = held.combs[l].y1;
            comb.z1 = held.combs[l].z1;
        }
        // The DC blockers run in the kernels on the AVX-512 path only.
        if (simdPath == halvane::dsp::SimdPath::avx512)
        {
            DcBlocker& left = channels[0].dcBlocker;
            DcBlocker& right = channels[1].dcBlocker;
            left.x1 = held.dc.x1[0];
            right.x1 = held.dc.x1[1];
            left.y1 = held.dc.y1[0];
            right.y1 = held.dc.y1[1];
        }
        held.front = false;
    }
    handBackAllpasses();
#endif
}

#if HALVANE_HAS_AVX2_PATH
void ReverbNetwork::handBackAllpasses() noexcept
{
    if (! held.allpasses)
        return;
    for (int c = 0; c < numChannels; ++c)
        for (int j = 0; j < numAllpasses; ++j)
            channels[idx (c)].allpasses[idx (j)].keep (held.stages[c][j]);
    held.allpasses = false;
}
#endif

RandomTriangleLfo ReverbNetwork::lfoAsItStands (int lane) const noexcept
{
    RandomTriangleLfo lfo = lane < numCombs ? modulators[idx (lane)] : wobblers[idx (lane - numCombs)];
#if HALVANE_HAS_AVX2_PATH
    if (held.front)
    {
        lfo.value = held.lfos.value[lane];
        lfo.slope = held.lfos.slope[lane];
        lfo.seed = held.lfos.seed[lane];
    }
#endif
    return lfo;
}

#if defined(__SSE2__) || defined(_M_X64)
void ReverbNetwork::runLfoGroups (RandomTriangleLfo* const (&all)[2 * numCombs], float* const (&outputs)[2 * numCombs], int n,
                                  bool keepValues) noexcept
{
    constexpr int groups = 2 * numCombs / 4;
    const __m128 plusOne = _mm_set1_ps (1.0f);
    const __m128 signBit = _mm_set1_ps (-0.0f);
    const __m128i lowBits = _mm_set1_epi32 (0x7fffffff);
    const __m128i multiplier = _mm_set1_epi32 (16807);

    struct Group
    {
        __m128 value, slope, travel, travelShare;
        __m128i seed;
    };
    Group group[groups];
    for (int k = 0; k < groups; ++k)
    {
        RandomTriangleLfo* const* lfo = all + 4 * k;
        Group& g = group[k];
        g.value = _mm_setr_ps (lfo[0]->value, lfo[1]->value, lfo[2]->value, lfo[3]->value);
        g.slope = _mm_setr_ps (lfo[0]->slope, lfo[1]->slope, lfo[2]->slope, lfo[3]->slope);
        g.seed = _mm_setr_epi32 (static_cast<int> (lfo[0]->seed), static_cast<int> (lfo[1]->seed),
                                 static_cast<int> (lfo[2]->seed), static_cast<int> (lfo[3]->seed));
        g.travel = _mm_setr_ps (static_cast<float> (lfo[0]->travelTime), static_cast<float> (lfo[1]->travelTime),
                                static_cast<float> (lfo[2]->travelTime), static_cast<float> (lfo[3]->travelTime));
        g.travelShare = _mm_mul_ps (g.travel, _mm_set1_ps (0.8f));
    }

    // New seeds and slopes for the lanes of a group that are at a turn.
    const auto turn = [&] (Group& g, __m128 down, __m128 turning)
    {
        // seed * 16807 in 32 bits, lane by lane (even and odd lanes through 64-bit products).
        const __m128i even = _mm_mul_epu32 (g.seed, multiplier);
        const __m128i odd = _mm_mul_epu32 (_mm_srli_epi64 (g.seed, 32), multiplier);
        const __m128i next = _mm_unpacklo_epi32 (_mm_shuffle_epi32 (even, _MM_SHUFFLE (0, 0, 2, 0)),
                                                 _mm_shuffle_epi32 (odd, _MM_SHUFFLE (0, 0, 2, 0)));
        const __m128i turningBits = _mm_castps_si128 (turning);
        g.seed = _mm_or_si128 (_mm_and_si128 (turningBits, next), _mm_andnot_si128 (turningBits, g.seed));

        const __m128 u = _mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (next, lowBits)), _mm_set1_ps (4.65661287e-10f));
        const __m128 duration = _mm_add_ps (_mm_mul_ps (_mm_mul_ps (u, g.travel), _mm_set1_ps (0.2f)), g.travelShare);
        const __m128 newSlope = _mm_or_ps (_mm_div_ps (plusOne, duration), _mm_and_ps (down, signBit));
        g.slope = _mm_or_ps (_mm_and_ps (turning, newSlope), _mm_andnot_ps (turning, g.slope));
    };

    // All twelve in one loop, so that their chains of additions overlap. A lane turns where
    // |value| >= 1 (value >= 1 or value <= -1), downwards where value >= 1.
    alignas (16) float values[groups][maxBlock + 3][4];
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto stepAll = [&] (int f, auto keep)
    {
        __m128 turning[groups];
        __m128 any = _mm_setzero_ps();
        for (int k = 0; k < groups; ++k)
        {
            turning[k] = _mm_cmpge_ps (_mm_and_ps (group[k].value, magnitude), plusOne);
            any = _mm_or_ps (any, turning[k]);
        }

        if (_mm_movemask_ps (any) != 0)
            for (int k = 0; k < groups; ++k)
                if (_mm_movemask_ps (turning[k]) != 0)
                    turn (group[k], _mm_cmpge_ps (group[k].value, plusOne), turning[k]);

        for (int k = 0; k < groups; ++k)
        {
            group[k].value = _mm_add_ps (group[k].value, group[k].slope);
            if constexpr (decltype (keep)::value)
                _mm_store_ps (values[k][f], group[k].value);
        }
    };
    if (keepValues)
        for (int f = 0; f < n; ++f)
            stepAll (f, std::true_type {});
    else
        for (int f = 0; f < n; ++f)
            stepAll (f, std::false_type {});

    for (int k = 0; keepValues && k < groups; ++k)
    {
        float* const* out = outputs + 4 * k;
        for (int f = 0; f < n; f += 4)
        {
            __m128 v0 = _mm_load_ps (values[k][f]), v1 = _mm_load_ps (values[k][f + 1]);
            __m128 v2 = _mm_load_ps (values[k][f + 2]), v3 = _mm_load_ps (values[k][f + 3]);
            _MM_TRANSPOSE4_PS (v0, v1, v2, v3);
            const __m128 lane[4] = { v0, v1, v2, v3 };
            if (f + 4 <= n)
                for (int l = 0; l < 4; ++l)
                    _mm_storeu_ps (out[l] + f, lane[l]);
            else
                for (int l = 0; l < 4; ++l)
                {
                    alignas (16) float last[4];
                    _mm_store_ps (last, lane[l]);
                    for (int j = 0; f + j < n; ++j)
                        out[l][f + j] = last[j];
                }
        }
    }

    for (int k = 0; k < groups; ++k)
    {
        RandomTriangleLfo* const* lfo = all + 4 * k;
        alignas (16) float v[4], sl[4];
        alignas (16) std::uint32_t sd[4];
        _mm_store_ps (v, group[k].value);
        _mm_store_ps (sl, group[k].slope);
        _mm_store_si128 (reinterpret_cast<__m128i*> (sd), group[k].seed);
        for (int l = 0; l < 4; ++l)
        {
            lfo[l]->value = v[l];
            lfo[l]->slope = sl[l];
            lfo[l]->seed = sd[l];
        }
    }
}
#endif

// The twelve combs over a stretch. Comb i of channel c reads at base +- sweep[i] (left +, right
// -), limited to 0..1, and adds its output to that channel's sum, in the order i = 0..5.
//
// With SSE2 four combs run side by side, one per lane: (left i, right i, left i+1, right i+1).
// Every lane performs the scalar comb step's operations in the same order, each rounded the same
// way, so the results are the scalar ones bit for bit. The read distances of the whole stretch
// come first; the stretch then splits into runs over which no lane's whole distance changes.
// In a run shorter than every lane's distance nothing the run reads is written by the run, so
// each lane's taps are one contiguous piece of its line: the pieces are copied out, turned four
// frames by four lanes into per-frame vectors, and the written values turned back and stored as
// pieces too. Short distances (tiny sizes) and short runs take the frame-by-frame gather. The
// sums still add comb 0, 1, ..., 5 in turn per channel. With AVX2 all twelve run in one pass
// instead (runFrontWithAvx2 and ReverbNetworkAvx2.cpp), the same operations per lane again.
void ReverbNetwork::runCombs (const float (&x)[numChannels][maxBlock], const float (&sweep)[numCombs][maxBlock],
                              const float (&damping)[numCombs][maxBlock], float base, float feedback,
                              float (&sums)[numChannels][maxBlock], int n) noexcept
{
    using halvane::dsp::SimdPath;


#if defined(__SSE2__) || defined(_M_X64)
    if (simdPath != SimdPath::scalar)
    {
        runCombQuads (x, sweep, damping, base, feedback, sums, n);
        return;
    }
#endif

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
}

#if defined(__SSE2__) || defined(_M_X64)
// The SSE2 path: the twelve combs as three groups of four lanes.
void ReverbNetwork::runCombQuads (const float (&x)[numChannels][maxBlock], const float (&sweep)[numCombs][maxBlock],
                                  const float (&damping)[numCombs][maxBlock], float base, float feedback,
                                  float (&sums)[numChannels][maxBlock], int n) noexcept
{
    constexpr int padded = maxBlock + 8;
    __m128 input[maxBlock];
    for (int f = 0; f < n; ++f)
        input[f] = _mm_setr_ps (x[0][f], x[1][f], x[0][f], x[1][f]);

    for (int first = 0; first < numCombs; first += 2)
    {
        ModulatedCombLine* lanes[4] = { &channels[0].combs[static_cast<std::size_t> (first)],
                                        &channels[1].combs[static_cast<std::size_t> (first)],
                                        &channels[0].combs[static_cast<std::size_t> (first + 1)],
                                        &channels[1].combs[static_cast<std::size_t> (first + 1)] };
        float* data[4];
        alignas (16) int length[4], writeIndex[4];
        alignas (16) float lengthLessTwoF[4], gain[4], y1[4], z1[4];
        for (int l = 0; l < 4; ++l)
        {
            data[l] = lanes[l]->buffer.data();
            length[l] = static_cast<int> (lanes[l]->buffer.size());
            lengthLessTwoF[l] = static_cast<float> (length[l] - 2);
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
        __m128 vY1 = _mm_load_ps (y1), vZ1 = _mm_load_ps (z1);

        const float* sweepA = sweep[first];
        const float* sweepB = sweep[first + 1];
        const float* dampingA = damping[first];
        const float* dampingB = damping[first + 1];

        // Whole read distance and interpolation weight of every frame, and where runs begin.
        alignas (16) int whole[maxBlock][4];
        __m128 weight[maxBlock], gc[maxBlock];
        bool startsRun[maxBlock + 1];
        __m128i previousWhole = _mm_set1_epi32 (-1);
        for (int f = 0; f < n; ++f)
        {
            const __m128 vSweep = _mm_setr_ps (sweepA[f], sweepA[f], sweepB[f], sweepB[f]);
            const __m128 vDamping = _mm_setr_ps (dampingA[f], dampingA[f], dampingB[f], dampingB[f]);

            __m128 phi = _mm_add_ps (vBase, _mm_mul_ps (vDirection, vSweep));
            phi = _mm_min_ps (_mm_max_ps (phi, zero), one);

            __m128 d = _mm_mul_ps (vLengthLessTwo, phi);
            d = _mm_max_ps (d, two);
            __m128i w = _mm_cvttps_epi32 (d);
            // A whole distance D is read as D - 1 with weight 0.
            w = _mm_add_epi32 (w, _mm_castps_si128 (_mm_cmpeq_ps (_mm_cvtepi32_ps (w), d)));
            _mm_store_si128 (reinterpret_cast<__m128i*> (whole[f]), w);
            weight[f] = _mm_add_ps (_mm_sub_ps (_mm_cvtepi32_ps (w), d), one);
            gc[f] = _mm_mul_ps (vGain, vDamping);

            startsRun[f] = _mm_movemask_epi8 (_mm_cmpeq_epi32 (w, previousWhole)) != 0xffff;
            previousWhole = w;
        }
        startsRun[n] = true;

        alignas (16) float out[4][padded];   // y per lane, frame by frame

        for (int begin = 0; begin < n;)
        {
            int end = begin + 1;
            while (! startsRun[end])
                ++end;
            const int run = end - begin;
            const int* const w0 = whole[begin];
            const int shortest = std::min (std::min (w0[0], w0[1]), std::min (w0[2], w0[3]));

            if (run >= 4 && shortest >= run)
            {
                // Each lane's taps: run + 1 consecutive values, the first being the tap before
                // the first frame's tap.
                alignas (16) float taps[4][padded];
                alignas (16) float written[4][padded];
                for (int l = 0; l < 4; ++l)
                {
                    int start = writeIndex[l] - w0[l] - 1;
                    if (start < 0)
                        start += length[l];
                    const int head = std::min (run + 1, length[l] - start);
                    std::memcpy (taps[l], data[l] + start, static_cast<std::size_t> (head) * sizeof (float));
                    if (head < run + 1)
                        std::memcpy (taps[l] + head, data[l], static_cast<std::size_t> (run + 1 - head) * sizeof (float));
                }

                __m128 before = _mm_setr_ps (taps[0][0], taps[1][0], taps[2][0], taps[3][0]);
                const auto step = [&] (__m128 tap, int f, __m128& writtenValue, __m128& output)
                {
                    const __m128 a = weight[f];
                    const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, tap), before), _mm_mul_ps (a, vY1));
                    before = tap;
                    vY1 = y;
                    const __m128 z = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, gc[f]), y), _mm_mul_ps (gc[f], vZ1));
                    vZ1 = z;
                    writtenValue = _mm_add_ps (_mm_mul_ps (z, vFeedback), input[f]);
                    output = y;
                };

                for (int g = 0; g < run; g += 4)
                {
                    __m128 t0 = _mm_loadu_ps (taps[0] + g + 1), t1 = _mm_loadu_ps (taps[1] + g + 1);
                    __m128 t2 = _mm_loadu_ps (taps[2] + g + 1), t3 = _mm_loadu_ps (taps[3] + g + 1);
                    _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                    __m128 w0 = zero, w1 = zero, w2 = zero, w3 = zero;
                    __m128 y0 = zero, y1v = zero, y2 = zero, y3 = zero;
                    const int f = begin + g;

                    if (g + 4 <= run)
                    {
                        step (t0, f, w0, y0);
                        step (t1, f + 1, w1, y1v);
                        step (t2, f + 2, w2, y2);
                        step (t3, f + 3, w3, y3);
                    }
                    else
                    {
                        const int count = run - g;
                        step (t0, f, w0, y0);
                        if (count > 1)
                            step (t1, f + 1, w1, y1v);
                        if (count > 2)
                            step (t2, f + 2, w2, y2);
                    }

                    _MM_TRANSPOSE4_PS (w0, w1, w2, w3);
                    _MM_TRANSPOSE4_PS (y0, y1v, y2, y3);
                    _mm_store_ps (written[0] + g, w0);
                    _mm_store_ps (written[1] + g, w1);
                    _mm_store_ps (written[2] + g, w2);
                    _mm_store_ps (written[3] + g, w3);
                    _mm_storeu_ps (out[0] + f, y0);
                    _mm_storeu_ps (out[1] + f, y1v);
                    _mm_storeu_ps (out[2] + f, y2);
                    _mm_storeu_ps (out[3] + f, y3);
                }

                for (int l = 0; l < 4; ++l)
                {
                    const int head = std::min (run, length[l] - writeIndex[l]);
                    std::memcpy (data[l] + writeIndex[l], written[l], static_cast<std::size_t> (head) * sizeof (float));
                    if (head < run)
                        std::memcpy (data[l], written[l] + head, static_cast<std::size_t> (run - head) * sizeof (float));
                    writeIndex[l] += run;
                    if (writeIndex[l] >= length[l])
                        writeIndex[l] -= length[l];
                }
            }
            else
            {
                __m128i vWrite = _mm_load_si128 (reinterpret_cast<const __m128i*> (writeIndex));
                for (int f = begin; f < end; ++f)
                {
                    const __m128i w = _mm_load_si128 (reinterpret_cast<const __m128i*> (whole[f]));
                    __m128i r = _mm_sub_epi32 (vWrite, w);
                    r = _mm_add_epi32 (r, _mm_and_si128 (_mm_cmplt_epi32 (r, _mm_setzero_si128()), vLength));
                    const __m128i atStart = _mm_cmpeq_epi32 (r, _mm_setzero_si128());
                    const __m128i r2 = _mm_or_si128 (_mm_and_si128 (atStart, vLast),
                                                     _mm_andnot_si128 (atStart, _mm_sub_epi32 (r, _mm_set1_epi32 (1))));

                    alignas (16) int ri[4], r2i[4], wi[4];
                    _mm_store_si128 (reinterpret_cast<__m128i*> (ri), r);
                    _mm_store_si128 (reinterpret_cast<__m128i*> (r2i), r2);
                    _mm_store_si128 (reinterpret_cast<__m128i*> (wi), vWrite);
                    const __m128 tap = _mm_setr_ps (data[0][ri[0]], data[1][ri[1]], data[2][ri[2]], data[3][ri[3]]);
                    const __m128 tapBefore = _mm_setr_ps (data[0][r2i[0]], data[1][r2i[1]], data[2][r2i[2]], data[3][r2i[3]]);

                    const __m128 a = weight[f];
                    const __m128 y = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, tap), tapBefore), _mm_mul_ps (a, vY1));
                    vY1 = y;
                    const __m128 z = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (one, gc[f]), y), _mm_mul_ps (gc[f], vZ1));
                    vZ1 = z;

                    alignas (16) float wr[4], ys[4];
                    _mm_store_ps (wr, _mm_add_ps (_mm_mul_ps (z, vFeedback), input[f]));
                    _mm_store_ps (ys, y);
                    for (int l = 0; l < 4; ++l)
                    {
                        data[l][wi[l]] = wr[l];
                        out[l][f] = ys[l];
                    }

                    vWrite = _mm_add_epi32 (vWrite, _mm_set1_epi32 (1));
                    vWrite = _mm_andnot_si128 (_mm_cmpeq_epi32 (vWrite, vLength), vWrite);
                }
                _mm_store_si128 (reinterpret_cast<__m128i*> (writeIndex), vWrite);
            }

            begin = end;
        }

        for (int f = 0; f < n; ++f)
        {
            sums[0][f] += out[0][f];
            sums[0][f] += out[2][f];
            sums[1][f] += out[1][f];
            sums[1][f] += out[3][f];
        }

        _mm_store_ps (y1, vY1);
        _mm_store_ps (z1, vZ1);
        for (int l = 0; l < 4; ++l)
        {
            lanes[l]->writeIndex = writeIndex[l];
            lanes[l]->y1 = y1[l];
            lanes[l]->z1 = z1[l];
        }
    }
}
#endif

bool ReverbNetwork::holdsOnlySilence() const noexcept
{
    if (! (lowCut.isSilent() && peak.isSilent() && highCut.isSilent()))
        return false;

    for (const auto& channel : channels)
    {
        if (! (channel.preDelay.isSilent() && channel.dcBlocker.isSilent()))
            return false;
        for (const auto& comb : channel.combs)
            if (! comb.isSilent())
                return false;
        for (const auto& stage : channel.allpasses)
            if (! stage.isSilent())
                return false;
    }
    return true;
}

// A silent block through a silent network: every line, filter and memory stays zero, the comb
// and allpass sums are +0. What moves on is what does not depend on the signal.
// The lines' write positions move on only when the network wakes (or every 2^30 frames), all the
// skipped frames at once.
void ReverbNetwork::skipSilentBlock (int n) noexcept
{
    float p[numCombs][maxBlock], q[numCombs][maxBlock];
    runLfos (p, q, n, false);

    skippedFrames += n;
    if (skippedFrames >= (1 << 30))
        catchUpWithSkippedFrames();
}

void ReverbNetwork::catchUpWithSkippedFrames() noexcept
{
    if (skippedFrames == 0)
        return;
    handBackLanes();

    for (auto& channel : channels)
    {
        channel.preDelay.skipSilence (skippedFrames);
        for (auto& comb : channel.combs)
            comb.skipSilence (skippedFrames);
        for (auto& stage : channel.allpasses)
            stage.skipSilence (skippedFrames);
    }
    skippedFrames = 0;
}

// Decides when the network has fallen silent. Only after the input has been silent for longer
// than the pre-delay line (the longest line) and a whole block came out silent is it worth
// looking through every line; a look that finds sound is repeated at most every quarter second.
void ReverbNetwork::watchForSilence (const Output* out, int n) noexcept
{
    const int longest = channels[0].preDelay.getLength();
    if (silentInputFrames < longest)
        return;

    framesToNextLook -= n;
    if (framesToNextLook > 0)
        return;

    for (int f = 0; f < n; ++f)
    {
        const float sums[] = { out[f].comb.left, out[f].comb.right, out[f].diffused.left, out[f].diffused.right };
        if (! halvane::dsp::onlyZeros (sums, 4))
            return;
    }

    handBackLanes();
    idle = holdsOnlySilence();
    framesToNextLook = idle ? 0 : static_cast<int> (sampleRate * 0.25f);
}

bool ReverbNetwork::process (const float* inLeft, const float* inRight, Output* out, int numFrames, const Settings& s,
                             halvane::dsp::FollowerSteps* follower) noexcept
{
    const int n = numFrames < maxBlock ? numFrames : maxBlock;
    if (n <= 0)
        return idle;

    retuneIfRateChanged (s.modulationRate);
    updateFilters (s);

    if (halvane::dsp::onlyZeros (inLeft, n) && halvane::dsp::onlyZeros (inRight, n))
    {
        if (silentInputFrames < (1 << 30))
            silentInputFrames += n;
        if (idle)
        {
            skipSilentBlock (n);
            return true;
        }
    }
    else
    {
        silentInputFrames = 0;
        framesToNextLook = 0;
        idle = false;
    }
    catchUpWithSkippedFrames();

    const float feedback = 0.997f * s.size;
    const float base = 0.5f * feedback;
    const float damp2 = s.damp * s.damp;
    const float* const inputs[numChannels] = { inLeft, inRight };
    float x[numChannels][maxBlock];
    for (int c = 0; c < numChannels; ++c)
        channels[static_cast<std::size_t> (c)].preDelay.process (inputs[c], x[c], n, s.preDelay);

    const float depth = 0.1f * s.modulationDepth;
    // Every stage adds into the sums of the frames it runs, and only those: they start from +0
    // (with vector stores: a call to the library's fill costs more than these few take; the zero
    // is passed through an empty asm so that the compiler does not turn the loop into one).
    float sums[numChannels][maxBlock];
    float diffused[numChannels][maxBlock];
    for (int c = 0; c < numChannels; ++c)
    {
        int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
        __m128 zero = _mm_setzero_ps();
 #if defined(__GNUC__)
        __asm__ ("" : "+x"(zero));
 #endif
        for (; f + 4 <= n; f += 4)
        {
            _mm_storeu_ps (sums[c] + f, zero);
            _mm_storeu_ps (diffused[c] + f, zero);
        }
#endif
        for (; f < n; ++f)
            sums[c][f] = diffused[c][f] = 0.0f;
    }
    float blocked[numChannels][maxBlock];
    bool dcBlocked = false;
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (simdPath))
    {
        dcBlocked = runFrontWithAvx2 (x, depth, damp2, base, feedback, sums, blocked, n, follower);
    }
    else
#endif
    {
        float p[numCombs][maxBlock], q[numCombs][maxBlock];
        runLfos (p, q, n, true);
        FilterBase::processPairInSeries (lowCut, peak, highCut, x[0], x[1], n, simdPath);

        float sweep[numCombs][maxBlock];
        float damping[numCombs][maxBlock];
        for (int i = 0; i < numCombs; ++i)
        {
            const float k = (i % 2) == 0 ? 1.0f : -1.0f;
            for (int f = 0; f < n; ++f)
                damping[i][f] = (q[i][f] + 1.0f) * 0.005f + damp2;
            for (int f = 0; f < n; ++f)
                sweep[i][f] = depth * (0.5f * p[i][f] + 0.5f) * k;
        }
        runCombs (x, sweep, damping, base, feedback, sums, n);
    }

    const float allpassRead = 0.8f * s.size + 0.2f;

    if (! dcBlocked)
        DcBlocker::processPair (channels[0].dcBlocker, channels[1].dcBlocker, sums[0], sums[1], blocked[0], blocked[1], n);

    if (! runAllpassesWithAvx2 (blocked, diffused, allpassRead, n))
    {
        for (int c = 0; c < numChannels; ++c)
        {
            Channel& ch = channels[static_cast<std::size_t> (c)];
            for (int j = 0; j < numAllpasses; ++j)
            {
                ch.allpasses[static_cast<std::size_t> (j)].process (blocked[c], diffused[c], allpassTapWeights[j], n, allpassRead, simdPath);
            }
        }
    }

    // Out frame by frame: (comb left, comb right, diffused left, diffused right).
    int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    static_assert (sizeof (Output) == 4 * sizeof (float));
    for (; f + 4 <= n; f += 4)
    {
        const __m128 combLeft = _mm_loadu_ps (sums[0] + f), combRight = _mm_loadu_ps (sums[1] + f);
        const __m128 diffusedLeft = _mm_loadu_ps (diffused[0] + f), diffusedRight = _mm_loadu_ps (diffused[1] + f);
        const __m128 combLow = _mm_unpacklo_ps (combLeft, combRight), combHigh = _mm_unpackhi_ps (combLeft, combRight);
        const __m128 diffusedLow = _mm_unpacklo_ps (diffusedLeft, diffusedRight);
        const __m128 diffusedHigh = _mm_unpackhi_ps (diffusedLeft, diffusedRight);
        float* const to = reinterpret_cast<float*> (out + f);
        _mm_storeu_ps (to, _mm_movelh_ps (combLow, diffusedLow));
        _mm_storeu_ps (to + 4, _mm_movehl_ps (diffusedLow, combLow));
        _mm_storeu_ps (to + 8, _mm_movelh_ps (combHigh, diffusedHigh));
        _mm_storeu_ps (to + 12, _mm_movehl_ps (diffusedHigh, combHigh));
    }
#endif
    for (; f < n; ++f)
        out[f] = { { sums[0][f], sums[1][f] }, { diffused[0][f], diffused[1][f] } };

    watchForSilence (out, n);
    return false;
}

// Both channels' sixteen allpass stages in one call of the AVX2 unit, where every stage's delay
// is at least eight frames (all but the shortest rooms at very low rates): the same steps as the
// stages' own process, without a call and its set-up for each.
bool ReverbNetwork::runAllpassesWithAvx2 (float (&blocked)[numChannels][maxBlock], float (&diffused)[numChannels][maxBlock],
                                          float allpassRead, int n) noexcept
{
#if HALVANE_HAS_AVX2_PATH
    if (! halvane::dsp::runsAvx2 (simdPath))
        return false;

    holdAllpasses (allpassRead);
    if (held.shortestDelay < 8)
    {
        // Stages this short run one by one, each on its own position.
        handBackAllpasses();
        return false;
    }

#if HALVANE_HAS_AVX512_PATH
    if (simdPath == halvane::dsp::SimdPath::avx512 && held.shortestDelay >= 16)
        halvane::dsp::avx512::runAllpassChains (held.stages, { blocked[0], blocked[1] }, { diffused[0], diffused[1] }, allpassTapWeights, n);
    else
#endif
        halvane::dsp::avx2::runAllpassChains (held.stages, { blocked[0], blocked[1] }, { diffused[0], diffused[1] }, allpassTapWeights, n);
    return true;
#else
    static_cast<void> (blocked);
    static_cast<void> (diffused);
    static_cast<void> (allpassRead);
    static_cast<void> (n);
    return false;
#endif
}

void ReverbNetwork::clear() noexcept
{
    catchUpWithSkippedFrames();
    handBackLanes();
    idle = true;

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
