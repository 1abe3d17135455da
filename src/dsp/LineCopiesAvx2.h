#pragma once

// Copies between a circular line and a run, for the AVX2 units (ReverbNetworkAvx2.cpp,
// PitchShiftingAvx2.cpp) and the AVX-512 pitch shifters, without a library call: the runs are
// short and their lengths vary, and a call from those units costs a vzeroupper and the registers
// live across it. Everything here has internal linkage, so each unit keeps its own copy, built
// with its own instructions.

#include "dsp/Avx2Kernels.h"

#include <immintrin.h>

namespace halvane::dsp
{
namespace
{
// count floats, a stretch at most.
inline void copyFloats (float* to, const float* from, int count) noexcept
{
    int i = 0;
    if (count == combStretch)
    {
        for (; i < combStretch; i += 8)
            _mm256_storeu_ps (to + i, _mm256_loadu_ps (from + i));
        return;
    }
    for (; i + 32 <= count; i += 32)
    {
        const __m256 a = _mm256_loadu_ps (from + i), b = _mm256_loadu_ps (from + i + 8);
        const __m256 c = _mm256_loadu_ps (from + i + 16), d = _mm256_loadu_ps (from + i + 24);
        _mm256_storeu_ps (to + i, a);
        _mm256_storeu_ps (to + i + 8, b);
        _mm256_storeu_ps (to + i + 16, c);
        _mm256_storeu_ps (to + i + 24, d);
    }
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_ps (to + i, _mm256_loadu_ps (from + i));
    if (i + 4 <= count)
    {
        _mm_storeu_ps (to + i, _mm_loadu_ps (from + i));
        i += 4;
    }
    for (; i < count; ++i)
        to[i] = from[i];
}

// count values of a circular line from position start on.
inline void copyFromLine (float* to, const float* line, int length, int start, int count) noexcept
{
    const int head = count < length - start ? count : length - start;
    copyFloats (to, line + start, head);
    if (head < count)
        copyFloats (to + head, line, count - head);
}

inline void copyToLine (float* line, int length, int start, const float* from, int count) noexcept
{
    const int head = count < length - start ? count : length - start;
    copyFloats (line + start, from, head);
    if (head < count)
        copyFloats (line, from + head, count - head);
}
} // namespace
} // namespace halvane::dsp
