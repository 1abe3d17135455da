#include "dsp/DuckingCompressor.h"

#include "dsp/Avx2Kernels.h"
#include "dsp/DspMath.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include "dsp/FollowerStep.h"

 #include <emmintrin.h>
#endif

// The audio thread reads the threshold while another thread may write it; a lock inside the atomic
// could make audio wait.
static_assert (std::atomic<float>::is_always_lock_free, "the ducker threshold must be lock-free");

// These coefficients match the default member times, 10 ms and 150 ms at 44.1 kHz, and hold until
// setSampleRate replaces them.
DuckingCompressor::DuckingCompressor() noexcept
    : path (halvane::dsp::chosenSimdPath()),
      attackCoefficient (1.0f - std::exp (-1.0f / (44100.0f * 0.01f))),
      releaseCoefficient (1.0f - std::exp (-1.0f / (44100.0f * 0.15f)))
{
}

// The rate must be above 0, as it divides in both exponents. At 48000 the attack coefficient is 1
// - exp(-1 / 960), about 0.00104, and the release 1 - exp(-1 / 2400), about 0.00042. The threshold
// is kept.
void DuckingCompressor::setSampleRate (float fs) noexcept
{
    path = halvane::dsp::chosenSimdPath();
    sampleRate = fs;
    // A ratio of 20:1 leaves 1/20 of the overshoot, so the reduction is 1/20 - 1 = -0.95 dB per
    // dB.
    slope = -0.95f;
    attackTime = 0.02f;
    releaseTime = 0.05f;
    attackCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * attackTime));
    releaseCoefficient = 1.0f - std::exp (-1.0f / (sampleRate * releaseTime));
}

float DuckingCompressor::levelInDecibels (float level) noexcept
{
    float levelDb = -100.0f;
    // Zero, negative and NaN levels all fail this test and stay at -100, which keeps them out of
    // log10Of, whose bit steps need a finite x above 0.
    if (level > 0.0f)
    {
        levelDb = 20.0f * halvane::dsp::log10Of (level);
        if (levelDb < -100.0f)
            levelDb = -100.0f;
    }
    return levelDb;
}

float DuckingCompressor::gainOf (float g) noexcept
{
    // A NaN fails the comparison and gives 0. For example, -20 dB gives 10^-1 = 0.1.
    return g > -100.0f ? halvane::dsp::tenToThe (g / 20.0f) : 0.0f;
}

float DuckingCompressor::process (float level) noexcept
{
    // Advances the envelope by one frame, so call it once per frame and in order.
    const float g = followLevel (levelInDecibels (level), threshold.load (std::memory_order_relaxed));
    return gainOf (g);
}

#if defined(__SSE2__) || defined(_M_X64)
namespace
{
// halvane::dsp::log10Of and tenToThe for two values at once: the same double operations in the
// same order, lane by lane, so each lane gives the scalar function's bits. The results are the
// doubles before the final rounding to float.
__m128d log10Pair (__m128d d) noexcept
{
    // The shift leaves the bare exponent only when the sign bit is clear. Lanes at or below 0 give
    // a meaningless logarithm here, which the caller masks out.
    const __m128i bits = _mm_castpd_si128 (d);
    // SSE2 has no 64-bit integer to double conversion, hence the detour through the mantissa of
    // 2^52. For d = 8 the field is 1026 and e becomes 3.
    const __m128d biased = _mm_castsi128_pd (_mm_or_si128 (_mm_set1_epi64x (0x4330000000000000ll), _mm_srli_epi64 (bits, 52)));
    __m128d e = _mm_sub_pd (_mm_sub_pd (biased, _mm_set1_pd (4503599627370496.0)), _mm_set1_pd (1023.0));

    __m128d m = _mm_castsi128_pd (_mm_or_si128 (_mm_and_si128 (bits, _mm_set1_epi64x (0x000fffffffffffffll)),
                                                _mm_set1_epi64x (0x3ff0000000000000ll)));
    // Centres m around 1 so that t stays small and the short series suffices: d = 3 starts as 1.5
    // * 2^1 and becomes 0.75 * 2^2, with t = -1/7. The and/andnot pairs select per lane.
    const __m128d above = _mm_cmpgt_pd (m, _mm_set1_pd (1.4142135623730951));
    m = _mm_or_pd (_mm_and_pd (above, _mm_mul_pd (m, _mm_set1_pd (0.5))), _mm_andnot_pd (above, m));
    e = _mm_or_pd (_mm_and_pd (above, _mm_add_pd (e, _mm_set1_pd (1.0))), _mm_andnot_pd (above, e));

    const __m128d one = _mm_set1_pd (1.0);
    const __m128d t = _mm_div_pd (_mm_sub_pd (m, one), _mm_add_pd (m, one));
    const __m128d t2 = _mm_mul_pd (t, t);
    __m128d series = _mm_set1_pd (1.0 / 15.0);
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 13.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 11.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 9.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 7.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 5.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), _mm_set1_pd (1.0 / 3.0));
    series = _mm_add_pd (_mm_mul_pd (series, t2), one);
    const __m128d lnM = _mm_mul_pd (_mm_mul_pd (_mm_set1_pd (2.0), t), series);
    return _mm_add_pd (_mm_mul_pd (e, _mm_set1_pd (0.30102999566398120)), _mm_mul_pd (lnM, _mm_set1_pd (0.43429448190325182)));
}

__m128d tenToThePair (__m128d y) noexcept
{
    const __m128d u = _mm_mul_pd (y, _mm_set1_pd (3.3219280948873623));
    // At this size neighbouring doubles are 1 apart, so the addition itself rounds u to an
    // integer. The order of the two operations must stay: simplified algebraically, they would
    // cancel out.
    const __m128d shifted = _mm_add_pd (u, _mm_set1_pd (6755399441055744.0));
    const __m128d k = _mm_sub_pd (shifted, _mm_set1_pd (6755399441055744.0));

    const __m128d v = _mm_mul_pd (_mm_sub_pd (u, k), _mm_set1_pd (0.69314718055994531));
    __m128d p = _mm_set1_pd (1.0 / 479001600.0);
    // Inverse factorials from 1/11! down to 1/0!, in Horner order; reordering them would change
    // the rounding and break equality with the scalar form.
    const double terms[] = { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                             1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 };
    for (double term : terms)
        p = _mm_add_pd (_mm_mul_pd (p, v), _mm_set1_pd (term));

    // For y = -0.5, k is -2, the exponent field becomes 1021 and the scale 0.25; p is about 1.265,
    // giving 0.316.
    const __m128i scaleBits = _mm_slli_epi64 (_mm_add_epi64 (_mm_castpd_si128 (shifted), _mm_set1_epi64x (1023)), 52);
    return _mm_mul_pd (p, _mm_castsi128_pd (scaleBits));
}

// Two floats at any float alignment (movlps; a double load would claim eight-byte alignment).
__m128 loadPair (const float* x) noexcept
{
    return _mm_loadl_pi (_mm_setzero_ps(), reinterpret_cast<const __m64*> (x));
}

void storePair (float* x, __m128 v) noexcept
{
    // Writes the low two lanes only, so a pair at the end of the array does not touch memory
    // beyond it.
    _mm_storel_pi (reinterpret_cast<__m64*> (x), v);
}
} // namespace
#endif

void DuckingCompressor::targetsOf (const float* levels, float* gains, int n) const noexcept
{
    const float thresholdDb = threshold.load (std::memory_order_relaxed);
    using halvane::dsp::SimdPath;
    int f = 0;
#if HALVANE_HAS_AVX512_PATH
    if (path == SimdPath::avx512)
        f = halvane::dsp::avx512::levelsInDecibels (levels, gains, n);
#endif
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (path))
        f += halvane::dsp::avx2::levelsInDecibels (levels + f, gains + f, n - f);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    // Two frames at a time through the pair forms above; the selections follow levelInDecibels.
    const __m128 zero = _mm_setzero_ps(), floor = _mm_set1_ps (-100.0f);
    for (; path != SimdPath::scalar && f + 2 <= n; f += 2)
    {
        const __m128 level = loadPair (levels + f);
        __m128 db = _mm_mul_ps (_mm_set1_ps (20.0f), _mm_cvtpd_ps (log10Pair (_mm_cvtps_pd (level))));
        const __m128 below = _mm_cmplt_ps (db, floor);
        db = _mm_or_ps (_mm_and_ps (below, floor), _mm_andnot_ps (below, db));
        const __m128 sounding = _mm_cmpgt_ps (level, zero);
        storePair (gains + f, _mm_or_ps (_mm_and_ps (sounding, db), _mm_andnot_ps (sounding, floor)));
    }
#endif
    for (; f < n; ++f)
        gains[f] = levelInDecibels (levels[f]);

    // The steps of followLevel that keep no state, the target reductions, over the whole run in
    // vector lanes (only the envelope, after them, goes frame by frame). The settings are taken
    // into locals, which the stores to gains cannot change.
    const float slopeNow = slope;
    f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    {
        // Kept where the overshoot is not <= 0 (a NaN keeps its NaN, as below).
        const __m128 t = _mm_set1_ps (thresholdDb), s = _mm_set1_ps (slopeNow), zero = _mm_setzero_ps();
        for (; f + 4 <= n; f += 4)
        {
            const __m128 overshoot = _mm_sub_ps (_mm_loadu_ps (gains + f), t);
            _mm_storeu_ps (gains + f, _mm_and_ps (_mm_cmpnle_ps (overshoot, zero), _mm_mul_ps (s, overshoot)));
        }
    }
#endif
    for (; f < n; ++f)
    {
        const float overshoot = gains[f] - thresholdDb;
        gains[f] = overshoot <= 0.0f ? 0.0f : slopeNow * overshoot;
    }
}

void DuckingCompressor::process (const float* levels, float* gains, int n) noexcept
{
    targetsOf (levels, gains, n);
    followTargets (gains, n);
}

halvane::dsp::FollowerSteps DuckingCompressor::followerFor (float* targets) const noexcept
{
    return { targets, envelope, attackCoefficient, releaseCoefficient, makeupGain, attackCoefficient >= releaseCoefficient, false };
}

void DuckingCompressor::finishRun (const halvane::dsp::FollowerSteps& follower, int n) noexcept
{
    if (! follower.stepped)
    {
        followTargets (follower.levels, n);
        return;
    }
    envelope = follower.value;
    gainsOver (follower.levels, n);
}

// The reductions in dB back to gains over count frames.
void DuckingCompressor::gainsOver (float* g, int count) const noexcept
{
    using halvane::dsp::SimdPath;
    int k = 0;
#if HALVANE_HAS_AVX512_PATH
    if (path == SimdPath::avx512)
        k = halvane::dsp::avx512::gainsOf (g, count);
#endif
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (path))
        k += halvane::dsp::avx2::gainsOf (g + k, count - k);
#endif
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 floor = _mm_set1_ps (-100.0f);
    for (; path != SimdPath::scalar && k + 2 <= count; k += 2)
    {
        const __m128 v = loadPair (g + k);
        const __m128 e = _mm_cvtpd_ps (tenToThePair (_mm_cvtps_pd (_mm_div_ps (v, _mm_set1_ps (20.0f)))));
        storePair (g + k, _mm_and_ps (_mm_cmpgt_ps (v, floor), e));
    }
#endif
    for (; k < count; ++k)
        g[k] = gainOf (g[k]);
}

void DuckingCompressor::followTargets (float* gains, int n) noexcept
{
    const float attack = attackCoefficient, release = releaseCoefficient, makeup = makeupGain;
    int f = 0;

    // The envelope frame by frame, a piece at a time, each piece's gains worked out while the next
    // piece's envelope runs: the envelope is one chain from frame to frame, which the conversions
    // (independent frame by frame) can run beside.
    constexpr int piece = 8;
#if defined(__SSE2__) || defined(_M_X64)
    // Each step as followerStep takes it (no branch, the right one of both products).
    __m128 smoothed = _mm_set_ss (envelope);
    const __m128 falling = _mm_set_ss (attack), rising = _mm_set_ss (release), gain = _mm_set_ss (makeup);
    const bool attackLarger = attack >= release;
    for (int begin = 0; begin < n; begin += piece)
    {
        const int end = begin + piece < n ? begin + piece : n;
        for (f = begin; f < end; ++f)
            smoothed = halvane::dsp::followerStep (smoothed, gains + f, falling, rising, gain, attackLarger);
        if (begin > 0)
            gainsOver (gains + begin - piece, piece);
    }
    envelope = _mm_cvtss_f32 (smoothed);
#else
    float smoothed = envelope;
    for (int begin = 0; begin < n; begin += piece)
    {
        const int end = begin + piece < n ? begin + piece : n;
        for (f = begin; f < end; ++f)
        {
            const float difference = gains[f] - smoothed;
            smoothed = smoothed + difference * (difference < 0.0f ? attack : release);
            gains[f] = smoothed + makeup;
        }
        if (begin > 0)
            gainsOver (gains + begin - piece, piece);
    }
    envelope = smoothed;
#endif
    if (n > 0)
    {
        const int last = (n - 1) / piece * piece;
        gainsOver (gains + last, n - last);
    }
}
