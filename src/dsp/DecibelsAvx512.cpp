// The ducker's decibel and gain conversions with AVX-512F, eight frames at a time in one register
// of eight doubles: the same double operations lane by lane as the AVX2 unit's four-lane forms
// (EndOfChainAvx2.cpp) and the SSE2 pair forms (DuckingCompressor.cpp). This unit alone, with
// ReverbNetworkAvx512.cpp, is compiled with -mavx512f (never with fused multiply-adds) and runs
// only where the processor has AVX-512F (SimdPath). It uses nothing inline from the rest of the
// build.

#include "dsp/Avx2Kernels.h"

#include <immintrin.h>

namespace halvane::dsp::avx512
{
namespace
{
// halvane::dsp::log10Of and tenToThe, the doubles before the final rounding to float.
inline __m512d log10Of (__m512d d) noexcept
{
    const __m512i bits = _mm512_castpd_si512 (d);
    const __m512d biased = _mm512_castsi512_pd (_mm512_or_si512 (_mm512_set1_epi64 (0x4330000000000000ll), _mm512_srli_epi64 (bits, 52)));
    __m512d e = _mm512_sub_pd (_mm512_sub_pd (biased, _mm512_set1_pd (4503599627370496.0)), _mm512_set1_pd (1023.0));

    __m512d m = _mm512_castsi512_pd (_mm512_or_si512 (_mm512_and_si512 (bits, _mm512_set1_epi64 (0x000fffffffffffffll)),
                                                      _mm512_set1_epi64 (0x3ff0000000000000ll)));
    const __mmask8 above = _mm512_cmp_pd_mask (m, _mm512_set1_pd (1.4142135623730951), _CMP_GT_OS);
    m = _mm512_mask_blend_pd (above, m, _mm512_mul_pd (m, _mm512_set1_pd (0.5)));
    e = _mm512_mask_blend_pd (above, e, _mm512_add_pd (e, _mm512_set1_pd (1.0)));

    const __m512d one = _mm512_set1_pd (1.0);
    const __m512d t = _mm512_div_pd (_mm512_sub_pd (m, one), _mm512_add_pd (m, one));
    const __m512d t2 = _mm512_mul_pd (t, t);
    __m512d series = _mm512_set1_pd (1.0 / 15.0);
    const double terms[] = { 1.0 / 13.0, 1.0 / 11.0, 1.0 / 9.0, 1.0 / 7.0, 1.0 / 5.0, 1.0 / 3.0, 1.0 };
    for (double term : terms)
        series = _mm512_add_pd (_mm512_mul_pd (series, t2), _mm512_set1_pd (term));
    const __m512d lnM = _mm512_mul_pd (_mm512_mul_pd (_mm512_set1_pd (2.0), t), series);
    return _mm512_add_pd (_mm512_mul_pd (e, _mm512_set1_pd (0.30102999566398120)), _mm512_mul_pd (lnM, _mm512_set1_pd (0.43429448190325182)));
}

inline __m512d tenToThe (__m512d y) noexcept
{
    const __m512d u = _mm512_mul_pd (y, _mm512_set1_pd (3.3219280948873623));
    const __m512d shifted = _mm512_add_pd (u, _mm512_set1_pd (6755399441055744.0));
    const __m512d k = _mm512_sub_pd (shifted, _mm512_set1_pd (6755399441055744.0));

    const __m512d v = _mm512_mul_pd (_mm512_sub_pd (u, k), _mm512_set1_pd (0.69314718055994531));
    __m512d p = _mm512_set1_pd (1.0 / 479001600.0);
    const double terms[] = { 1.0 / 39916800.0, 1.0 / 3628800.0, 1.0 / 362880.0, 1.0 / 40320.0, 1.0 / 5040.0,
                             1.0 / 720.0, 1.0 / 120.0, 1.0 / 24.0, 1.0 / 6.0, 0.5, 1.0, 1.0 };
    for (double term : terms)
        p = _mm512_add_pd (_mm512_mul_pd (p, v), _mm512_set1_pd (term));

    const __m512i scaleBits = _mm512_slli_epi64 (_mm512_add_epi64 (_mm512_castpd_si512 (shifted), _mm512_set1_epi64 (1023)), 52);
    return _mm512_mul_pd (p, _mm512_castsi512_pd (scaleBits));
}
} // namespace

int levelsInDecibels (const float* levels, float* decibels, int frames) noexcept
{
    // 20 log10(level), at least -100, and -100 for silence (DuckingCompressor::levelInDecibels).
    const __m256 floor = _mm256_set1_ps (-100.0f);
    int f = 0;
    for (; f + 8 <= frames; f += 8)
    {
        const __m256 level = _mm256_loadu_ps (levels + f);
        const __m256 db = _mm256_max_ps (_mm256_mul_ps (_mm256_set1_ps (20.0f), _mm512_cvtpd_ps (log10Of (_mm512_cvtps_pd (level)))), floor);
        _mm256_storeu_ps (decibels + f, _mm256_blendv_ps (floor, db, _mm256_cmp_ps (level, _mm256_setzero_ps(), _CMP_GT_OQ)));
    }
    return f;
}

int gainsOf (float* g, int frames) noexcept
{
    // 10^(g / 20) above -100 dB, else 0 (DuckingCompressor::gainOf).
    int f = 0;
    for (; f + 8 <= frames; f += 8)
    {
        const __m256 decibels = _mm256_loadu_ps (g + f);
        const __m256 e = _mm512_cvtpd_ps (tenToThe (_mm512_cvtps_pd (_mm256_div_ps (decibels, _mm256_set1_ps (20.0f)))));
        _mm256_storeu_ps (g + f, _mm256_and_ps (_mm256_cmp_ps (decibels, _mm256_set1_ps (-100.0f), _CMP_GT_OQ), e));
    }
    return f;
}
} // namespace halvane::dsp::avx512
