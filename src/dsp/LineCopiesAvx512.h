#pragma once

// Copies between a circular line and a run for the AVX-512 units (ReverbNetworkAvx512.cpp,
// PitchShiftingAvx512.cpp), sixteen floats at a time and the rest under a mask, without a library
// call. Everything here has internal linkage, so each unit keeps its own copy, built with its own
// instructions.

#include <immintrin.h>

namespace halvane::dsp::avx512
{
namespace
{
// The first count lanes (count at most sixteen).
inline __mmask16 firstLanes (int count) noexcept
{
    return static_cast<__mmask16> ((1u << count) - 1u);
}

// count floats (at most a stretch).
inline void copyFloats (float* to, const float* from, int count) noexcept
{
    int i = 0;
    for (; i + 16 <= count; i += 16)
        _mm512_storeu_ps (to + i, _mm512_loadu_ps (from + i));
    if (i < count)
    {
        const __mmask16 rest = firstLanes (count - i);
        _mm512_mask_storeu_ps (to + i, rest, _mm512_maskz_loadu_ps (rest, from + i));
    }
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
} // namespace halvane::dsp::avx512
