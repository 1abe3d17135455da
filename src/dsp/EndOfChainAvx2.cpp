// The end of the reverb chain with AVX2, eight frames at a time: the wet pair, the sample-rate and
// bit reduction, the dry/wet sum and the meters. This unit alone, with the other *Avx2.cpp units,
// is compiled with -mavx2 (never -mfma: a fused multiply-add would round once where the other
// paths round twice) and runs only where the processor has AVX2 (SimdPath). It uses nothing inline
// from the rest of the build, and nothing of the standard library's templates, so no function
// compiled here with AVX2 can stand in for the plain one elsewhere.

#include "dsp/Avx2Kernels.h"

#include <cstdint>
#include <immintrin.h>

namespace halvane::dsp::avx2
{
namespace
{
// 16807^(j + 1) in 32 bits: the seed j + 1 frames on is the seed times seedPowers[j].
struct SeedPowers
{
    alignas (32) std::uint32_t p[8];
};

constexpr SeedPowers makeSeedPowers() noexcept
{
    SeedPowers s {};
    std::uint32_t power = 1;
    for (int j = 0; j < 8; ++j)
        s.p[j] = power *= 16807u;
    return s;
}

constexpr SeedPowers seedPowers = makeSeedPowers();

// The dither's noise z' = ((U - 0.5) - z) * 0.5 halves exactly, so t = (-2)^j * z follows
// t' = t - (-2)^j * (U - 0.5): each frame's rounding scaled by a power of two, one addition per
// frame in the chain. The steps are scaled by -(-2)^j, the sums back by (-1/2)^(j + 1).
alignas (32) constexpr float stepScale[8] = { -1.0f, 2.0f, -4.0f, 8.0f, -16.0f, 32.0f, -64.0f, 128.0f };
alignas (32) constexpr float sumScale[8] = { -0.5f, 0.25f, -0.125f, 0.0625f, -0.03125f, 0.015625f, -0.0078125f, 0.00390625f };
alignas (32) constexpr int laneIndex[8] = { 0, 1, 2, 3, 4, 5, 6, 7 };

inline __m256 magnitudeOf (__m256 x) noexcept
{
    return _mm256_and_ps (x, _mm256_castsi256_ps (_mm256_set1_epi32 (0x7fffffff)));
}

inline float lowLane (__m128 x) noexcept
{
    return _mm_cvtss_f32 (x);
}

// The stretch's frames f to f + 7, where every pointer may be read and written for eight frames
// (the caller pads a shorter last group); only the first k (1..8) count and move the state on.
struct Group
{
    float* left;
    float* right;
    const float* reverb;
    const float* wetGain;
    const float* dryGain;
    const float* ducking;
};

// The dither of the next k frames: the seeds from the group's first by one multiplication each,
// the noise through the scaled chain. That holds while no noise value is zero or near the bottom
// of the float range (where halving would flush it or its sign would flip with the scale); a
// group that meets one takes the frame steps instead.
inline __m256 ditherNoise (ReducerLanes& r, int k, __m256i valid) noexcept
{
    const __m256i seeds = _mm256_mullo_epi32 (_mm256_set1_epi32 (static_cast<int> (r.seed)),
                                              _mm256_load_si256 (reinterpret_cast<const __m256i*> (seedPowers.p)));
    const __m256 unit = _mm256_mul_ps (_mm256_cvtepi32_ps (_mm256_and_si256 (seeds, _mm256_set1_epi32 (0x7fffffff))),
                                       _mm256_set1_ps (4.65661287e-10f));
    const __m256 centred = _mm256_sub_ps (unit, _mm256_set1_ps (0.5f));

    alignas (32) float t[8];
    _mm256_store_ps (t, _mm256_mul_ps (centred, _mm256_load_ps (stepScale)));
    float sum = r.noise;
    for (int j = 0; j < 8; ++j)
        t[j] = sum += t[j];
    __m256 z = _mm256_mul_ps (_mm256_load_ps (t), _mm256_load_ps (sumScale));

    const __m256 tiny = _mm256_cmp_ps (magnitudeOf (z), _mm256_set1_ps (0x1p-100f), _CMP_LT_OQ);
    if (! _mm256_testz_si256 (_mm256_castps_si256 (tiny), valid))
    {
        alignas (32) float c[8];
        _mm256_store_ps (c, centred);
        float noise = r.noise;
        for (int j = 0; j < 8; ++j)
            t[j] = noise = (c[j] - noise) * 0.5f;
        z = _mm256_load_ps (t);
    }

    r.seed *= seedPowers.p[k - 1];
    _mm256_store_ps (t, z);
    r.noise = t[k - 1];
    return z;
}

// Meters m (ducking, left, right) over k frames' levels: a level above the meter takes its place,
// limited to 1; otherwise the meter decays. While no level of the group reaches what the meters
// decay to over it, they only decay.
inline __m128 followMeters (__m128 m, __m128 decay, __m256 duckingLevel, __m256 leftLevel, __m256 rightLevel, int k,
                            __m256i valid) noexcept
{
    __m128 decayed = m;
    for (int j = 0; j < k; ++j)
        decayed = _mm_mul_ps (decayed, decay);

    const __m256 reach = _mm256_or_ps (
        _mm256_or_ps (_mm256_cmp_ps (duckingLevel, _mm256_broadcastss_ps (decayed), _CMP_GT_OQ),
                      _mm256_cmp_ps (leftLevel, _mm256_broadcastss_ps (_mm_shuffle_ps (decayed, decayed, 1)), _CMP_GT_OQ)),
        _mm256_cmp_ps (rightLevel, _mm256_broadcastss_ps (_mm_shuffle_ps (decayed, decayed, 2)), _CMP_GT_OQ));
    if (_mm256_testz_si256 (_mm256_castps_si256 (reach), valid))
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

inline void runGroup (ChainEnd& c, const Group& g, int k, __m128& meters) noexcept
{
    ReducerLanes& r = c.reducer;
    const __m256i valid = _mm256_cmpgt_epi32 (_mm256_set1_epi32 (k), _mm256_load_si256 (reinterpret_cast<const __m256i*> (laneIndex)));

    // The counter: every frame takes a pair where the increment is 1 and the counter lies in
    // [0, 1) (it then settles after one step, (c + 1) - 1 lying on the grid of 2^-23); otherwise,
    // frame by frame, which frame's pair each frame holds (-1: the pair from before the group).
    const bool everyFrameTakes = r.holdIncrement == 1.0f && r.counter >= 0.0f && r.counter < 1.0f;
    alignas (32) int source[8] = { -1, -1, -1, -1, -1, -1, -1, -1 };
    if (everyFrameTakes)
    {
        r.counter = (r.counter + 1.0f) - 1.0f;
    }
    else
    {
        float counter = r.counter;
        int last = -1;
        for (int j = 0; j < k; ++j)
        {
            counter += r.holdIncrement;
            if (counter >= 1.0f)
            {
                counter -= 1.0f;
                last = j;
            }
            source[j] = last;
        }
        r.counter = counter;
    }

    const __m256 z = ditherNoise (r, k, valid);

    // The wet pairs: the four sums of two frames per register (f | f + 4), turned into lanes.
    __m256 wetLeft = _mm256_setzero_ps(), wetRight = _mm256_setzero_ps();
    if (g.reverb != nullptr)
    {
        const float* x = g.reverb;
        const auto frames = [x] (int j) { return _mm256_insertf128_ps (_mm256_castps128_ps256 (_mm_loadu_ps (x + 4 * j)), _mm_loadu_ps (x + 4 * j + 16), 1); };
        const __m256 a = frames (0), b = frames (1), cc = frames (2), d = frames (3);
        const __m256 ab0 = _mm256_unpacklo_ps (a, b), ab1 = _mm256_unpackhi_ps (a, b);
        const __m256 cd0 = _mm256_unpacklo_ps (cc, d), cd1 = _mm256_unpackhi_ps (cc, d);
        const __m256 combLeft = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 combRight = _mm256_shuffle_ps (ab0, cd0, _MM_SHUFFLE (3, 2, 3, 2));
        const __m256 diffusedLeft = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (1, 0, 1, 0));
        const __m256 diffusedRight = _mm256_shuffle_ps (ab1, cd1, _MM_SHUFFLE (3, 2, 3, 2));

        const __m256 diff = _mm256_set1_ps (c.diffuse), plain = _mm256_set1_ps (1.0f - c.diffuse);
        const __m256 stereo = _mm256_set1_ps (c.stereoWidth), mono = _mm256_set1_ps (1.0f - c.stereoWidth);
        const __m256 u = _mm256_add_ps (_mm256_mul_ps (diff, diffusedLeft), _mm256_mul_ps (plain, combLeft));
        const __m256 v = _mm256_add_ps (_mm256_mul_ps (diff, diffusedRight), _mm256_mul_ps (plain, combRight));
        const __m256 mid = _mm256_mul_ps (mono, _mm256_mul_ps (_mm256_add_ps (u, v), _mm256_set1_ps (0.5f)));
        const __m256 wetGain = _mm256_loadu_ps (g.wetGain);
        wetLeft = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (stereo, u), mid), wetGain);
        wetRight = _mm256_mul_ps (_mm256_add_ps (_mm256_mul_ps (stereo, v), mid), wetGain);
        if (g.ducking != nullptr)
        {
            const __m256 e = _mm256_loadu_ps (g.ducking);
            wetLeft = _mm256_mul_ps (wetLeft, e);
            wetRight = _mm256_mul_ps (wetRight, e);
        }
    }

    // Every frame's would-be pair: nearest((wet + z / L) * L) / L.
    const __m256 steps = _mm256_set1_ps (r.steps);
    const __m256 dither = _mm256_div_ps (z, steps);
    constexpr int nearest = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    __m256 heldLeft = _mm256_div_ps (_mm256_round_ps (_mm256_mul_ps (_mm256_add_ps (wetLeft, dither), steps), nearest), steps);
    __m256 heldRight = _mm256_div_ps (_mm256_round_ps (_mm256_mul_ps (_mm256_add_ps (wetRight, dither), steps), nearest), steps);
    if (! everyFrameTakes)
    {
        // Each frame the pair of the frame it holds, or the pair from before.
        const __m256i from = _mm256_load_si256 (reinterpret_cast<const __m256i*> (source));
        const __m256 before = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (_mm256_setzero_si256(), from));
        heldLeft = _mm256_blendv_ps (_mm256_permutevar8x32_ps (heldLeft, from), _mm256_set1_ps (r.heldLeft), before);
        heldRight = _mm256_blendv_ps (_mm256_permutevar8x32_ps (heldRight, from), _mm256_set1_ps (r.heldRight), before);
    }
    alignas (32) float last[8];
    _mm256_store_ps (last, heldLeft);
    r.heldLeft = last[k - 1];
    _mm256_store_ps (last, heldRight);
    r.heldRight = last[k - 1];

    // The dry/wet sum.
    const __m256 dryGain = _mm256_loadu_ps (g.dryGain);
    const __m256 left = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (g.left), dryGain), heldLeft);
    const __m256 right = _mm256_add_ps (_mm256_mul_ps (_mm256_loadu_ps (g.right), dryGain), heldRight);
    _mm256_storeu_ps (g.left, left);
    _mm256_storeu_ps (g.right, right);

    const __m256 duckingLevel = g.ducking != nullptr ? magnitudeOf (_mm256_sub_ps (_mm256_set1_ps (1.0f), _mm256_loadu_ps (g.ducking)))
                                                     : _mm256_setzero_ps();
    meters = followMeters (meters, _mm_set1_ps (c.meterDecay), duckingLevel, magnitudeOf (left), magnitudeOf (right), k, valid);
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
} // namespace

int levelsInDecibels (const float* levels, float* decibels, int frames) noexcept
{
    int f = 0;
    for (; f + 8 <= frames; f += 8)
        _mm256_storeu_ps (decibels + f, decibelsOf (_mm256_loadu_ps (levels + f)));
    if (f + 4 <= frames)
    {
        _mm_storeu_ps (decibels + f, _mm256_castps256_ps128 (decibelsOf (_mm256_insertf128_ps (_mm256_setzero_ps(), _mm_loadu_ps (levels + f), 0))));
        f += 4;
    }
    return f;
}

int gainsOf (float* g, int frames) noexcept
{
    int f = 0;
    for (; f + 8 <= frames; f += 8)
        _mm256_storeu_ps (g + f, gainsFor (_mm256_loadu_ps (g + f)));
    if (f + 4 <= frames)
    {
        _mm_storeu_ps (g + f, _mm256_castps256_ps128 (gainsFor (_mm256_insertf128_ps (_mm256_setzero_ps(), _mm_loadu_ps (g + f), 0))));
        f += 4;
    }
    return f;
}

void finishChain (ChainEnd& c, int n) noexcept
{
    __m128 meters = _mm_setr_ps (c.meters[0], c.meters[1], c.meters[2], 0.0f);

    int f = 0;
    for (; f + 8 <= n; f += 8)
        runGroup (c, { c.left + f, c.right + f, c.reverb != nullptr ? c.reverb + 4 * f : nullptr, c.wetGain + f, c.dryGain + f,
                       c.ducking != nullptr ? c.ducking + f : nullptr },
                  8, meters);

    if (f < n)
    {
        // The last frames through a padded copy.
        const int k = n - f;
        alignas (32) float left[8] = {}, right[8] = {}, reverb[32] = {}, wetGain[8] = {}, dryGain[8] = {}, ducking[8] = {};
        for (int j = 0; j < k; ++j)
        {
            left[j] = c.left[f + j];
            right[j] = c.right[f + j];
            wetGain[j] = c.wetGain[f + j];
            dryGain[j] = c.dryGain[f + j];
            if (c.ducking != nullptr)
                ducking[j] = c.ducking[f + j];
            if (c.reverb != nullptr)
                for (int i = 0; i < 4; ++i)
                    reverb[4 * j + i] = c.reverb[4 * (f + j) + i];
        }
        runGroup (c, { left, right, c.reverb != nullptr ? reverb : nullptr, wetGain, dryGain, c.ducking != nullptr ? ducking : nullptr }, k,
                  meters);
        for (int j = 0; j < k; ++j)
        {
            c.left[f + j] = left[j];
            c.right[f + j] = right[j];
        }
    }

    alignas (16) float stored[4];
    _mm_store_ps (stored, meters);
    c.meters[0] = stored[0];
    c.meters[1] = stored[1];
    c.meters[2] = stored[2];
}
} // namespace halvane::dsp::avx2
