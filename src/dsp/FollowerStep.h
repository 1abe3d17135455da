#pragma once

// One step of the ducker's envelope (FollowerSteps, Avx2Kernels.h) in the low lane, for the units
// that step it: DuckingCompressor.cpp and, beside its combs, ReverbNetworkAvx512.cpp. Everything
// here has internal linkage, so each unit keeps its own copy, built with its own instructions.
//
// No branch (the sign of the difference follows the detector, which no branch predictor can) and
// no choice of coefficient before the product: both products are formed and the right one is the
// smaller (the falling coefficient is the larger: a negative difference takes the more negative
// product, a positive one the smaller) or, were it the smaller, the larger. The difference is
// never -0 (targets are +0 or more, the envelope starts at +0), and where it is NaN, min and max
// give their second operand, the rising product, as a compare of the difference with 0 does.

#include <xmmintrin.h>

namespace halvane::dsp
{
namespace
{
// The value after the frame whose target *level holds; *level becomes the value plus offset.
inline __m128 followerStep (__m128 value, float* level, __m128 falling, __m128 rising, __m128 offset, bool fallingLarger) noexcept
{
    const __m128 difference = _mm_sub_ss (_mm_load_ss (level), value);
    const __m128 onFall = _mm_mul_ss (difference, falling), onRise = _mm_mul_ss (difference, rising);
    value = _mm_add_ss (value, fallingLarger ? _mm_min_ss (onFall, onRise) : _mm_max_ss (onFall, onRise));
    _mm_store_ss (level, _mm_add_ss (value, offset));
    return value;
}
} // namespace
} // namespace halvane::dsp
