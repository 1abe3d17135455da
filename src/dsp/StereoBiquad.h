#pragma once

// One biquad of the network's input filters for both channels in a 128-bit register (SSE2), for
// the filters' vector forms (Filters.cpp, ReverbNetworkAvx2.cpp):
// everything here has internal linkage, so each unit keeps its own copy, built with its own
// instructions, and none can stand in for another's.

#include "dsp/Avx2Kernels.h"

#include <emmintrin.h>

namespace halvane::dsp
{
namespace
{
// Direct form I in double precision (lanes left, right), as FilterBase::process steps it.
struct StereoBiquad
{
    __m128d b0, b1, b2, a1, a2, x1, x2, y1, y2;

    static StereoBiquad fromPair (const BiquadPair& f) noexcept
    {
        return { _mm_set1_pd (f.b0), _mm_set1_pd (f.b1), _mm_set1_pd (f.b2), _mm_set1_pd (f.a1), _mm_set1_pd (f.a2),
                 _mm_loadu_pd (f.x1), _mm_loadu_pd (f.x2), _mm_loadu_pd (f.y1), _mm_loadu_pd (f.y2) };
    }

    // One frame; the output rounded to float (lanes 0 and 1), as the next filter receives it.
    __m128 step (__m128d x) noexcept
    {
        __m128d y = _mm_add_pd (_mm_mul_pd (b0, x), _mm_mul_pd (b1, x1));
        y = _mm_add_pd (y, _mm_mul_pd (b2, x2));
        y = _mm_sub_pd (y, _mm_mul_pd (a1, y1));
        y = _mm_sub_pd (y, _mm_mul_pd (a2, y2));
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return _mm_cvtpd_ps (y);
    }

    void store (BiquadPair& f) const noexcept
    {
        _mm_storeu_pd (f.x1, x1);
        _mm_storeu_pd (f.x2, x2);
        _mm_storeu_pd (f.y1, y1);
        _mm_storeu_pd (f.y2, y2);
    }
};

// The three filters in series on one frame: (left, right) in, the filtered pair out (lanes 0, 1).
inline __m128 filterFrame (StereoBiquad& first, StereoBiquad& second, StereoBiquad& third, const float* left, const float* right,
                           int f) noexcept
{
    const __m128d x = _mm_cvtps_pd (_mm_unpacklo_ps (_mm_load_ss (left + f), _mm_load_ss (right + f)));
    return third.step (_mm_cvtps_pd (second.step (_mm_cvtps_pd (first.step (x)))));
}
} // namespace
} // namespace halvane::dsp
