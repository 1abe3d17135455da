// The end of the reverb chain with AVX2, eight frames at a time: the wet pair, the sample-rate and
// bit reduction, the dry/wet sum and the meters, and the ducker's decibel and gain conversions.
// This unit alone, with the other *Avx2.cpp units, is compiled with -mavx2 (never -mfma: a fused
// multiply-add would round once where the other paths round twice) and runs only where the
// processor has AVX2 (SimdPath). It uses nothing inline from the rest of the build, and nothing
// of the standard library's templates, so no function compiled here with AVX2 can stand in for
// the plain one elsewhere.

#include "dsp/Avx2Kernels.h"

#include <cmath>
#include <cstdint>
#include <immintrin.h>

namespace halvane::dsp::avx2
{
namespace
{
// The dither's noise runs in pieces of at most 64 frames, over which (-2)^f and (-1/2)^(f + 1)
// stay normal floats.
constexpr int noiseStretch = 64;

// 16807^(f + 1) in 32 bits: the seed f + 1 frames on is the seed times seedPowers.p[f].
struct SeedPowers
{
    alignas (32) std::uint32_t p[noiseStretch];
};

constexpr SeedPowers makeSeedPowers() noexcept
{
    SeedPowers s {};
    std::uint32_t power = 1;
    for (int f = 0; f < noiseStretch; ++f)
        s.p[f] = power *= 16807u;
    return s;
}

constexpr SeedPowers seedPowers = makeSeedPowers();

// The dither's noise z' = ((U - 0.5) - z) * 0.5 halves exactly, so t = (-2)^f * z follows
// t' = t - (-2)^f * (U - 0.5): each frame's rounding scaled by a power of two, one addition per
// frame in the chain. The steps are scaled by -(-2)^f, the sums back by (-1/2)^(f + 1), both
// exact in single precision over a stretch.
struct NoiseScales
{
    alignas (32) float step[noiseStretch];
    alignas (32) float sum[noiseStretch];
};

constexpr NoiseScales makeNoiseScales() noexcept
{
    NoiseScales s {};
    float up = -1.0f, down = -0.5f;
    for (int f = 0; f < noiseStretch; ++f)
    {
        s.step[f] = up;
        s.sum[f] = down;
        up *= -2.0f;
        down *= -0.5f;
    }
    return s;
}

constexpr NoiseScales noiseScales = makeNoiseScales();

alignas (32) constexpr int laneIndex[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };

inline __m256 magnitudeOf (__m256 x) noexcept
{
    return _mm256_and_ps (x, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
}

inline __m256i validLanes (int k) noexcept
{
    return _mm256_cmpgt_epi32 (_mm256_set1_epi32 (k), _mm256_load_si256 (reinterpret_cast<const __m256i*> (laneIndex)));
}

// The dither's noise after each of n frames: the seeds each from the stretch's first by one
// multiplication, eight at a time, then the scaled chain alone, one addition per frame. That holds
// while no noise value is zero or near the bottom of the float range (where halving would flush it
// or its sign would flip with the scale); a stretch that meets one takes the frame steps instead.
// noiseAt has room for n rounded up to eight.
// alongside(f) runs once for each frame f of the piece, in order, beside the noise's chain.
template <typename Alongside>
inline void runNoisePiece (ReducerLanes& r, float* noiseAt, int n, Alongside&& alongside) noexcept
{
    alignas (32) float centred[noiseStretch];
    const __m256i first = _mm256_set1_epi32 (static_cast<int> (r.seed));
    for (int f = 0; f < n; f += 8)
    {
        const __m256i seeds = _mm256_mullo_epi32 (first, _mm256_load_si256 (reinterpret_cast<const __m256i*> (seedPowers.p + f)));
        const __m256 unit = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (seeds, _mm256_set1_epi32 (0x7fffffff))),
                                           _mm256_set1_ps (4.65661287e-10f));
        const __m256 c = _mm256_sub_ps (unit, _mm256_set1_ps (0.5f));
        _mm256_store_ps (centred + f, c);
        _mm256_store_ps (noiseAt + f, _mm256_mul_ps (c, _mm256_load_ps (noiseScales.step + f)));
    }

    float sum = r.noise;
    int f = 0;
    for (; f + 4 <= n; f += 4)
    {
        noiseAt[f] = sum += noiseAt[f];
        alongside (f);
        noiseAt[f + 1] = sum += noiseAt[f + 1];
        alongside (f + 1);
        noiseAt[f + 2] = sum += noiseAt[f + 2];
        alongside (f + 2);
        noiseAt[f + 3] = sum += noiseAt[f + 3];
        alongside (f + 3);
    }
    for (; f < n; ++f)
    {
        noiseAt[f] = sum += noiseAt[f];
        alongside (f);
    }

    __m256 tiny = _mm256_setzero_ps();
    for (f = 0; f < n; f += 8)
    {
        const __m256 z = _mm256_mul_ps (_mm256_load_ps (noiseAt + f), _mm256_load_ps (noiseScales.sum + f));
        _mm256_store_ps (noiseAt + f, z);
        const __m256 small = _mm256_cmp_ps (magnitudeOf (z), _mm256_set1_ps (0x1p-100f), _CMP_LT_OQ);
        tiny = _mm256_or_ps (tiny, f + 8 <= n ? small : _mm256_and_ps (small, _mm256_castsi256_ps (validLanes (n - f))));
    }
    if (! _mm256_testz_ps (tiny, tiny))
    {
        float noise = r.noise;
        for (f = 0; f < n; ++f)
            noiseAt[f] = noise = (centred[f] - noise) * 0.5f;
    }

    r.seed *= seedPowers.p[n - 1];
    r.noise = noiseAt[n - 1];
}

// The noise of n frames in pieces; alongside(f) runs for each frame f of them, in order, beside
// the noise's chain.
template <typename Alongside>
inline void runNoise (ReducerLanes& r, float* noiseAt, int n, Alongside&& alongside) noexcept
{
    for (int begin = 0; begin < n; begin += noiseStretch)
        runNoisePiece (r, noiseAt + begin, n - begin < noiseStretch ? n - begin : noiseStretch,
                       [&alongside, begin] (int f) noexcept { alongside (begin + f); });
}

inline void runNoise (ReducerLanes& r, float* noiseAt, int n) noexcept
{
    runNoise (r, noiseAt, n, [] (int) noexcept {});
}

// runNoise, and beside its chain the counter's, which decides the pair each frame holds: the
// frame itself where it takes one, the frame that last took one, or -1 for the pair from before
// the stretch (source). The two chains of dependent steps overlap this way.
inline void runNoiseAndCounter (ReducerLanes& r, float* noiseAt, int* source, int n) noexcept
{
    float counter = r.counter;
    const float increment = r.holdIncrement;
    int last = -1;
    runNoise (r, noiseAt, n, [&counter, &last, increment, source] (int f) noexcept
    {
        counter += increment;
        const bool takes = counter >= 1.0f;
        counter = takes ? counter - 1.0f : counter;
        last = takes ? f : last;
        source[f] = last;
    });
    for (int f = n; f < n + 8; ++f)
        source[f] = last;   // lanes past the stretch, never used
    r.counter = counter;
}

// Meters m (ducking, left, right) over k frames' levels: a level above the meter takes its place,
// limited to 1; otherwise the meter decays. While no level of the group reaches what the meters
// decay to over it, they only decay.
inline __m128 followMeters (__m128 m, __m128 decay, __m256 duckingLevel, __m256 leftLevel, __m256 rightLevel, int k) noexcept
{
    __m128 decayed = m;
    for (int j = 0; j < k; ++j)
        decayed = _mm_mul_ps (decayed, decay);

    const __m256 reach = _mm256_or_ps (
        _mm256_or_ps (_mm256_cmp_ps (duckingLevel, _mm256_broadcastss_ps (decayed), _CMP_GT_OQ),
                      _mm256_cmp_ps (leftLevel, _mm256_broadcastss_ps (_mm_movehdup_ps (decayed)), _CMP_GT_OQ)),
        _mm256_cmp_ps (rightLevel, _mm256_broadcastss_ps (_mm_movehl_ps (decayed, decayed)), _CMP_GT_OQ));
    if (_mm256_testz_si256 (_mm256_castps_si256 (reach), validLanes (k)))
        return decayed;

    // Frame by frame: the levels of each frame side by side, (ducking, left, right, 0).
    const __m256 zero = _mm256_setzero_ps();
    const __m256 dl0 = _mm256_unpacklo_ps (duckingLevel, leftLevel), dl1 = _mm256_unpackhi_ps (duckingLevel, leftLevel);
    const __m256 r0 = _mm256_unpacklo_ps (rightLevel, zero), r1 = _mm256_unpackhi_ps (rightLevel, zero);
    const __m256 q[4] = { _mm256_shuffle_ps (dl0, r0, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (dl0, r0, _MM_SHUFFLE (3, 2, 3, 2)),
                          _mm256_shuffle_ps (dl1, r1, _MM_SHUFFLE (1, 0, 1, 0)), _mm256_shuffle_ps (dl1, r1, _MM_SHUFFLE (3, 2, 3, 2)) };
    const __m128 one = _mm_set1_ps (1.0f);
    for (int j = 0; j < k; ++j)
    {
        const __m128 level = j < 4 ? _mm256_castps256_ps128 (q[j]) : _mm256_extractf128_ps (q[j - 4], 1);
        const __m128 rises = _mm_cmplt_ps (m, level);
        m = _mm_blendv_ps (_mm_mul_ps (m, decay), _mm_min_ps (one, level), rises);
    }
    return m;
}

// The ducking meter's level |1 - e|.
inline __m256 duckingLevelOf (__m256 e) noexcept
{
    return magnitudeOf (_mm256_sub_ps (_mm256_set1_ps (1.0f), e));
}

// What stays the same through a stretch.
struct Settings
{
    __m256 diffuse, plain;     // diffuse, 1 - diffuse
    __m256 stereo, mono;       // stereo width, 1 - stereo width
    __m256 steps;
    __m128 meterDecay;
    bool ducking;              // e per frame (otherwise 1)
    bool everyFrameTakes;      // every frame takes a new pair
};

// The state carried from group to group.
struct Carried
{
    __m256 heldLeft, heldRight;   // the held pair before the group, in every lane
    __m128 meters;                // ducking, left, right
};

// Frames f to f + 7 of the stretch, where every pointer may be read and written for eight frames
// (the caller pads a shorter last group); only the first k (1..8) count.
inline void runGroup (const Settings& s, Carried& carried, float* left, float* right, const float* reverb, const float* wetGain,
                      const float* dryGain, const float* ducking, const float* noise, const int* source, int f, int k) noexcept
{
    // The wet pairs: the four sums of two frames per register (f | f + 4), turned into lanes.
    __m256 wetLeft = _mm256_setzero_ps(), wetRight = _mm256_setzero_ps();
    if (reverb != nullptr)
    {
        const __m256 a = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (reverb)), _mm_loadu_ps (reverb + 16), 1);
        const __m256 b = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (reverb + 4)), _mm_loadu_ps (reverb + 20), 1);
        const __m256 c = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (reverb + 8)), _mm_loadu_ps (reverb + 24), 1);
        const __m256 d = _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (reverb + 12)), _mm_loadu_ps (reverb + 28), 1);
        const __m256 ab0 = _mm256_unpacklo_ps (a, b), ab1 = _mm256_unpackhi_ps (a, b);
        const __m256 cd0 = _mm256_unpacklo_ps (c, d), cd1 = _mm256_unpackhi_ps (c, d);
        const __m256 combLeft = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 combRight = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 diffusedLeft = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 diffusedRight = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (3, 2, 3, 2));

        const __m256 u = _mm256_add_ps (_mm256_mul_ps (s.diffuse, diffusedLeft), _mm256_mul_ps (s.plain, combLeft));
        const __m256 v = _mm256_add_ps (_mm256_mul_ps (s.diffuse, diffusedRight), _mm256_mul_ps (s.plain, combRight));
        const __m256 mid = _mm256_mul_ps (s.mono, _mm256_mul_ps (_mm256_add_ps (u, v), _mm256_set1_ps (0.5f)));
        const __m256 gain = _mm256_loadu_ps (wetGain);
        wetLeft = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (s.stereo, u), mid), gain);
        wetRight = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (s.stereo, v), mid), gain);
        if (s.ducking)
        {
            const __m256 e = _mm256_loadu_ps (ducking);
            wetLeft = _mm256_mul_ps (wetLeft, e);
            wetRight = _mm256_mul_ps (wetRight, e);
        }
    }

    // Every frame's would-be pair: nearest((wet + z / L) * L) / L, the rounding to the nearest
    // integer, ties to even, with the sign of a zero kept: what halvane::dsp::nearest gives in the
    // rounding mode the audio runs in.
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    const __m256 dither = _mm256_div_ps (_mm256_load_ps (noise), s.steps);
    __m256 heldLeft = _mm256_div_ps (_mm256_round_ps (_mm256_mul_ps (_mm256_add_ps (wetLeft, dither), s.steps), nearest), s.steps);
    __m256 heldRight = _mm256_div_ps (_mm256_round_ps (_mm256_mul_ps (_mm256_add_ps (wetRight, dither), s.steps), nearest), s.steps);
    if (! s.everyFrameTakes)
    {
        // Each frame the pair of the frame it holds, or the pair from before the group.
        const __m256i from = _mm256_sub_epi32 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (source)), _mm256_set1_epi32 (f));
        const __m256 before = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), from));
        heldLeft = _mm256_blendv_ps (_mm256_permutevar8x32_ps (heldLeft, from), carried.heldLeft, before);
        heldRight = _mm256_blendv_ps (_mm256_permutevar8x32_ps (heldRight, from), carried.heldRight, before);
    }
    const __m256i last = _mm256_set1_epi32 (k - 1);
    carried.heldLeft = _mm256_permutevar8x32_ps (heldLeft, last);
    carried.heldRight = _mm256_permutevar8x32_ps (heldRight, last);

    // The dry/wet sum.
    const __m256 dry = _mm256_loadu_ps (dryGain);
    const __m256 outLeft = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (left), dry), heldLeft);
    const __m256 outRight = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (right), dry), heldRight);
    _mm256_storeu_ps (left, outLeft);
    _mm256_storeu_ps (right, outRight);

    const __m256 duckingLevel = s.ducking ? duckingLevelOf (_mm256_loadu_ps (ducking)) : _mm256_setzero_ps();
    carried.meters = followMeters (carried.meters, s.meterDecay, duckingLevel, magnitudeOf (outLeft), magnitudeOf (outRight), k);
}
} // namespace

namespace
{
// log10Of and tenToThe (DspMath) for four values at once, as the SSE2 pair forms in
// DuckingCompressor.cpp: the results are the doubles before the final rounding to float.
inline __m256d log10Of (__m256d d) noexcept
{
    const __m256i bits = _mm256_castpd_si256 (d);
    const __m256d biased = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_set1_epi64x (0x4330000000000000ll), _mm256_srli_epi64 (bits, 52)));
    __m256d e = _mm256_sub_pd (_mm256_sub_pd (biased, _mm256_set1_pd (4503599627370496.0)), _mm256_set1_pd (1023.0));

    __m256d m = _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (bits, _mm256_set1_epi64x (0x000fffffffffffffll)),
                                                      _mm256_set1_epi64x (0x3ff0000000000000ll)));
    const __m256d above = _mm256_cmp_pd (m, _mm256_set1_pd (1.4142135623730951), _CMP_GT_OS);
    m = _mm256_blendv_pd (m, _mm256_mul_pd (m, _mm256_set1_pd (0.5)), above);
    e = _mm256_blendv_pd (e, _mm256_add_pd (e, _mm256_set1_pd (1.0)), above);

    const __m256d one = _mm256_set1_pd (1.0);
    const __m256d t = _mm256_div_pd (_mm256_sub_pd (m, one), _mm256_add_pd (m, one));
    const __m256d t2 = _mm256_mul_pd (t, t);
    __m256d series = _mm256_set1_pd (1.0 / 15.0);
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 13.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 11.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 9.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 7.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 5.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), _mm256_set1_pd (1.0 / 3.0));
    series = _mm256_add_pd (_mm256_mul_pd (series, t2), one);
    const __m256d lnM = _mm256_mul_pd (_mm256_mul_pd (_mm256_set1_pd (2.0), t), series);
    return _mm256_add_pd (_mm256_mul_pd (e, _mm256_set1_pd (0.30102999566398120)), _mm256_mul_pd (lnM, _mm256_set1_pd (0.43429448190325182)));
}

inline __m256d tenToThe (__m256d y) noexcept
{
    const __m256d u = _mm256_mul_pd (y, _mm256_set1_pd (3.3219280948873623));
    const __m256d shifted = _mm256_add_pd (u, _mm256_set1_pd (6755399441055744.0));
    const __m256d k = _mm256_sub_pd (shifted, _mm256_set1_pd (6755399441055744.0));

    const __m256d v = _mm256_mul_pd (_mm256_sub_pd (u, k), _mm256_set1_pd (0.69314718055994531));
    __m256d p = _mm256_set1_pd (1.0 / 479001600.0);
    const double terms[] = { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                             1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 };
    for (double term : terms)
        p = _mm256_add_pd (_mm256_mul_pd (p, v), _mm256_set1_pd (term));

    const __m256i scaleBits = _mm256_slli_epi64 (_mm256_add_epi64 (_mm256_castpd_si256 (shifted), _mm256_set1_epi64x (1023)), 52);
    return _mm256_mul_pd (p, _mm256_castsi256_pd (scaleBits));
}
} // namespace

namespace
{
// Two halves of eight floats as doubles, and back.
inline __m256d lowHalf (__m256 x) noexcept { return _mm256_cvtps_pd (_mm256_castps256_ps128 (x)); }
inline __m256d highHalf (__m256 x) noexcept { return _mm256_cvtps_pd (_mm256_extractf128_ps (x, 1)); }
inline __m256 floats (__m256d low, __m256d high) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm256_cvtpd_ps (low)), _mm256_cvtpd_ps (high), 1);
}

// 20 log10(level), at least -100, and -100 for silence (the selections of levelInDecibels; a level
// that is not above 0 is never a number the logarithm needs).
inline __m256 decibelsOf (__m256 level) noexcept
{
    const __m256 floor = _mm256_set1_ps (-100.0f);
    const __m256 db = _mm256_max_ps (_mm256_mul_ps (_mm256_set1_ps (20.0f), floats (log10Of (lowHalf (level)), log10Of (highHalf (level)))), floor);
    return _mm256_blendv_ps (floor, db, _mm256_cmp_ps (level, _mm256_setzero_ps(), _CMP_GT_OQ));
}

// 10^(g / 20) above -100 dB, else 0.
inline __m256 gainsFor (__m256 decibels) noexcept
{
    const __m256 y = _mm256_div_ps (decibels, _mm256_set1_ps (20.0f));
    const __m256 e = floats (tenToThe (lowHalf (y)), tenToThe (highHalf (y)));
    return _mm256_and_ps (_mm256_cmp_ps (decibels, _mm256_set1_ps (-100.0f), _CMP_GT_OQ), e);
}
// to[f] = convert(from[f]) eight frames at a time, then four; returns the frames done.
template <typename Convert>
int convertFrames (const float* from, float* to, int frames, Convert convert) noexcept
{
    int f = 0;
    for (; f + 8 <= frames; f += 8)
        _mm256_storeu_ps (to + f, convert (_mm256_loadu_ps (from + f)));
    if (f + 4 <= frames)
    {
        _mm_storeu_ps (to + f, _mm256_castps256_ps128 (convert (_mm256_insertf128_ps (_mm256_setzero_ps(), _mm_loadu_ps (from + f), 0))));
        f += 4;
    }
    return f;
}
} // namespace

int levelsInDecibels (const float* levels, float* decibels, int frames) noexcept
{
    return convertFrames (levels, decibels, frames, [] (__m256 x) { return decibelsOf (x); });
}

int gainsOf (float* g, int frames) noexcept
{
    return convertFrames (g, g, frames, [] (__m256 x) { return gainsFor (x); });
}

void finishChain (ChainEnd& chain, int n) noexcept
{
    if (n <= 0)
        return;

    // Everything taken into locals (the stores to the output cannot change them).
    float* const left = chain.left;
    float* const right = chain.right;
    const float* const reverb = chain.reverb;
    const float* const wetGain = chain.wetGain;
    const float* const dryGain = chain.dryGain;
    const float* const ducking = chain.ducking;
    ReducerLanes r = chain.reducer;

    Settings s;
    s.diffuse = _mm256_set1_ps (chain.diffuse);
    s.plain = _mm256_set1_ps (1.0f - chain.diffuse);
    s.stereo = _mm256_set1_ps (chain.stereoWidth);
    s.mono = _mm256_set1_ps (1.0f - chain.stereoWidth);
    s.steps = _mm256_set1_ps (r.steps);
    s.meterDecay = _mm_set1_ps (chain.meterDecay);
    s.ducking = ducking != nullptr;

    // The recurrences first: the dither's noise, and beside it in the same loop the counter
    // deciding which frame's pair each frame holds (the frame itself where it takes one, -1 for
    // the pair from before the stretch). With an increment of 1 and a counter in [0, 1) every frame
    // takes a pair and the counter settles after one step ((c + 1) - 1 lies on the grid of 2^-23,
    // where adding and taking away 1 is exact).
    alignas (32) float noise[combStretch + 8];
    alignas (32) int source[combStretch + 8];
    s.everyFrameTakes = r.holdIncrement == 1.0f && r.counter >= 0.0f && r.counter < 1.0f;
    if (s.everyFrameTakes)
    {
        runNoise (r, noise, n);
        r.counter = (r.counter + 1.0f) - 1.0f;
    }
    else
    {
        runNoiseAndCounter (r, noise, source, n);
    }

    Carried carried { _mm256_set1_ps (r.heldLeft), _mm256_set1_ps (r.heldRight),
                      _mm_setr_ps (chain.meters[0], chain.meters[1], chain.meters[2], 0.0f) };

    int f = 0;
    for (; f + 8 <= n; f += 8)
        runGroup (s, carried, left + f, right + f, reverb != nullptr ? reverb + 4 * f : nullptr, wetGain + f, dryGain + f,
                  ducking != nullptr ? ducking + f : nullptr, noise + f, source + f, f, 8);

    if (f < n)
    {
        // The last frames through a padded copy.
        const int k = n - f;
        alignas (32) float l[8] = {}, rr[8] = {}, sums[32] = {}, wet[8] = {}, dry[8] = {}, e[8] = {};
        for (int j = 0; j < k; ++j)
        {
            l[j] = left[f + j];
            rr[j] = right[f + j];
            wet[j] = wetGain[f + j];
            dry[j] = dryGain[f + j];
            if (ducking != nullptr)
                e[j] = ducking[f + j];
            if (reverb != nullptr)
                for (int i = 0; i < 4; ++i)
                    sums[4 * j + i] = reverb[4 * (f + j) + i];
        }
        runGroup (s, carried, l, rr, reverb != nullptr ? sums : nullptr, wet, dry, e, noise + f, source + f, f, k);
        for (int j = 0; j < k; ++j)
        {
            left[f + j] = l[j];
            right[f + j] = rr[j];
        }
    }

    r.heldLeft = _mm256_cvtss_f32 (carried.heldLeft);
    r.heldRight = _mm256_cvtss_f32 (carried.heldRight);
    chain.reducer = r;

    alignas (16) float meters[4];
    _mm_store_ps (meters, carried.meters);
    chain.meters[0] = meters[0];
    chain.meters[1] = meters[1];
    chain.meters[2] = meters[2];
}

bool passSilence (ReducerLanes& reducer, int n) noexcept
{
    if (n <= 0 || n > combStretch)
        return false;

    // The noise and counter on a copy, kept only where every pair the frames take is a zero.
    ReducerLanes r = reducer;
    alignas (32) float noise[combStretch + 8];
    runNoise (r, noise, n);

    // True where some frame's |z| is 0.4999 or more (a frame taking it would not take a zero).
    const auto anyLarge = [&noise, n] () noexcept
    {
        const __m256 belowHalf = _mm256_set1_ps (0.4999f);
        __m256 large = _mm256_setzero_ps();
        int f = 0;
        for (; f + 8 <= n; f += 8)
            large = _mm256_or_ps (large, _mm256_cmp_ps (magnitudeOf (_mm256_load_ps (noise + f)), belowHalf, _CMP_NLT_UQ));
        if (f < n)
            large = _mm256_or_ps (large, _mm256_and_ps (_mm256_cmp_ps (magnitudeOf (_mm256_load_ps (noise + f)), belowHalf, _CMP_NLT_UQ),
                                                        _mm256_castsi256_ps (validLanes (n - f))));
        return ! _mm256_testz_ps (large, large);
    };

    int last = -1;
    const float counterSteps = r.counter * 8388608.0f, incrementSteps = r.holdIncrement * 8388608.0f;
    if (r.holdIncrement == 1.0f && r.counter >= 0.0f && r.counter < 1.0f)
    {
        // Every frame takes a pair: each |z| must stay below 0.4999.
        if (anyLarge())
            return false;
        r.counter = (r.counter + 1.0f) - 1.0f;
        last = n - 1;
    }
    else if (r.heldLeft != 0.0f || r.heldRight != 0.0f)
    {
        // The frames before the first take hold the pair from before, which must be a zero.
        return false;
    }
    else if (r.counter >= 0.0f && r.counter < 1.0f && r.holdIncrement >= 0.0f && r.holdIncrement <= 1.0f
             && counterSteps == std::trunc (counterSteps) && incrementSteps == std::trunc (incrementSteps))
    {
        // Counter and increment on the grid of 2^-23 (an increment of 0.5 at 96 kHz, 0.25 at
        // 192 kHz): every sum below 2 is exact, so the counter moves in whole steps of 2^-23 and
        // n frames come down to integers. A frame takes a pair where its sum reaches 2^23 steps,
        // at most once. Every frame's |z| is checked, whether it takes or not.
        if (anyLarge())
            return false;
        constexpr std::int64_t whole = std::int64_t { 1 } << 23;
        const auto first = static_cast<std::int64_t> (counterSteps), step = static_cast<std::int64_t> (incrementSteps);
        const std::int64_t total = first + n * step;
        const std::int64_t takes = total / whole;
        if (takes > 0)
            last = static_cast<int> ((takes * whole - first + step - 1) / step) - 1;
        r.counter = static_cast<float> (total - takes * whole) / 8388608.0f;
    }
    else
    {
        float counter = r.counter;
        bool zeros = true;
        for (int f = 0; f < n; ++f)
        {
            counter += r.holdIncrement;
            if (counter >= 1.0f)
            {
                counter -= 1.0f;
                last = f;
                zeros &= __builtin_fabsf (noise[f]) < 0.4999f;
            }
        }
        if (! zeros)
            return false;
        r.counter = counter;
    }

    // A frame that takes a pair takes a zero with the sign of its noise.
    if (last >= 0)
        r.heldLeft = r.heldRight = __builtin_copysignf (0.0f, noise[last]);
    reducer = r;
    return true;
}

} // namespace halvane::dsp::avx2
