#pragma once

// The pitch shifters' stretch-wide steps that the vector units share (PitchShiftingAvx2.cpp,
// PitchShiftingAvx512.cpp): the phases over a stretch, whether any crossfade changes its state in
// it, the readers' distances and whether the stretch's frames can go into the lines at once, and
// the lines' and outputs' runs. Four shifters side by side, readers A in lanes 0 to 3 and readers
// B in lanes 4 to 7 of an eight-lane register. Everything here has internal linkage, so each unit
// keeps its own copy, built with its own instructions.

#include "dsp/Avx2Kernels.h"
#include "dsp/LineCopiesAvx2.h"

#include <immintrin.h>

namespace halvane::dsp
{
namespace
{
// lo in lanes 0 to 3, hi in lanes 4 to 7.
inline __m256 join (__m128 lo, __m128 hi) noexcept
{
    return _mm256_insertf128_ps (_mm256_castps128_ps256 (lo), hi, 1);
}

// count frames into a circular line from position start on, as count single writes would leave it.
inline void writeRun (float* line, int length, int start, const float* from, int count) noexcept
{
    if (count > length)
    {
        // Only the last `length` frames stay; they start where the earlier ones wrapped to.
        start = (start + (count - length)) % length;
        from += count - length;
        count = length;
    }
    copyToLine (line, length, start, from, count);
}

// Both readers' phases after each of n frames (min(phase + inc, 1) frame by frame), from phases
// of at most 1. The sums run on without the limit, which is then taken of each: inc is never
// negative, so the sums never fall, and from the first one that reaches 1 on every phase is 1
// either way (1 + inc rounds to 1 or more). The frames' chain is an addition alone.
inline void phasesAhead (__m256 sums, __m256 inc, float (*ahead)[8], int n) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    for (int i = 0; i < n; ++i)
    {
        sums = _mm256_add_ps (sums, inc);
        _mm256_store_ps (ahead[i], _mm256_min_ps (sums, one));
    }
}

// Each shifter's crossfade state (0 to 3) as four masks.
struct CrossfadeStates
{
    __m128 in0, in1, in2, in3;
};

inline CrossfadeStates crossfadeStatesOf (__m128i state) noexcept
{
    return { _mm_castsi128_ps (_mm_cmpeq_epi32 (state, _mm_setzero_si128())), _mm_castsi128_ps (_mm_cmpeq_epi32 (state, _mm_set1_epi32 (1))),
             _mm_castsi128_ps (_mm_cmpeq_epi32 (state, _mm_set1_epi32 (2))), _mm_castsi128_ps (_mm_cmpeq_epi32 (state, _mm_set1_epi32 (3))) };
}

// The shifters whose crossfade keeps its state over a stretch, from readers A's phases after its
// first and last frames and readers B's after its last. The phases only grow between the
// crossfade's changes of state, and each state lasts while a phase stays on one side of a bound
// (state 2: inside an interval), so those frames decide for all of the stretch's.
inline __m128 keepingState (const CrossfadeStates& in, __m128 width, __m128 firstA, __m128 lastA, __m128 lastB) noexcept
{
    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 bound = _mm_sub_ps (one, width);
    return _mm_or_ps (_mm_or_ps (_mm_and_ps (in.in0, _mm_cmplt_ps (lastA, width)), _mm_andnot_ps (_mm_cmpgt_ps (lastA, bound), in.in1)),
                      _mm_or_ps (_mm_and_ps (in.in2, _mm_and_ps (_mm_cmplt_ps (lastA, one), _mm_cmpgt_ps (firstA, bound))),
                                 _mm_andnot_ps (_mm_cmpgt_ps (lastB, bound), in.in3)));
}

// Both readers' read distances, in frames (PitchDelayLine::step): the position 1 - phase (up) or
// phase / 2 (down), limited to 0..1, times the length less one.
inline __m256 readDistance (__m256 phase, __m256 isDown, __m256 lengthLessOne) noexcept
{
    const __m256 one = _mm256_set1_ps (1.0f);
    const __m256 g = _mm256_blendv_ps (_mm256_sub_ps (one, phase), _mm256_mul_ps (_mm256_set1_ps (0.5f), phase), isDown);
    const __m256 nonNegative = _mm256_andnot_ps (_mm256_cmp_ps (g, _mm256_setzero_ps(), _CMP_LT_OQ), g);
    const __m256 position = _mm256_blendv_ps (nonNegative, one, _mm256_cmp_ps (g, one, _CMP_GT_OQ));
    return _mm256_mul_ps (lengthLessOne, position);
}

// In a stretch with no change of state every reader's distance moves one way, so its first and
// last frames bound it. Where every used lane's distance stays short of the line's length less
// the stretch, no frame reads a place that a later frame of the stretch writes (only the oldest
// frames lie there), and the stretch's frames can go into the lines at once.
inline bool readsClearOfWrites (__m256 firstPhases, __m256 lastPhases, __m256 isDown, __m256 lengthLessOne, int length, int n,
                                int usedLanes) noexcept
{
    const __m256 furthest = _mm256_max_ps (readDistance (firstPhases, isDown, lengthLessOne), readDistance (lastPhases, isDown, lengthLessOne));
    const __m256 reach = _mm256_set1_ps (static_cast<float> (length - n - 2));
    return (_mm256_movemask_ps (_mm256_cmp_ps (furthest, reach, _CMP_LT_OQ)) & usedLanes) == usedLanes;
}

// Frames by shifters (out[i][k]) turned into one run per used shifter, four frames at a time.
inline void framesToRuns (const float (*out)[4], float* const (&y)[4], int count, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        __m128 o0 = _mm_load_ps (out[i]), o1 = _mm_load_ps (out[i + 1]), o2 = _mm_load_ps (out[i + 2]), o3 = _mm_load_ps (out[i + 3]);
        _MM_TRANSPOSE4_PS (o0, o1, o2, o3);
        _mm_storeu_ps (y[0] + i, o0);
        _mm_storeu_ps (y[1] + i, o1);
        if (count == 4)
        {
            _mm_storeu_ps (y[2] + i, o2);
            _mm_storeu_ps (y[3] + i, o3);
        }
    }
    for (; i < n; ++i)
        for (int k = 0; k < count; ++k)
            y[k][i] = out[i][k];
}
} // namespace
} // namespace halvane::dsp
