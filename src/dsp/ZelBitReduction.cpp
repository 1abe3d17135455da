#include "dsp/ZelBitReduction.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif



int ZelBitReduction::depthForBits (float bits) noexcept
{
    return static_cast<int> (bits * 22.0f + 2.5f);
}

int ZelBitReduction::stepsForDepth (int depth) noexcept
{
    const float power = halvane::dsp::fastPow2 (static_cast<float> (depth) * 0.9999976f);
    return static_cast<int> (halvane::dsp::nearest (power)) - 1;
}

void ZelBitReduction::takeSteps (float bits) noexcept
{
    if (bits != stepsBits)
    {
        stepsBits = bits;
        steps = static_cast<float> (stepsForDepth (depthForBits (bits)));
    }
}

halvane::dsp::ReducerLanes ZelBitReduction::takeLanes (float bits, float holdIncrement) noexcept
{
    takeSteps (bits);
    return { seed, noise, heldLeft, heldRight, counter, steps, holdIncrement };
}

void ZelBitReduction::keepLanes (const halvane::dsp::ReducerLanes& lanes) noexcept
{
    seed = lanes.seed;
    noise = lanes.noise;
    heldLeft = lanes.heldLeft;
    heldRight = lanes.heldRight;
    counter = lanes.counter;
}

namespace
{
// One frame of the dither: the seed moves on and the noise follows it.
inline float nextNoise (std::uint32_t& seed, float noise) noexcept
{
    seed = halvane::dsp::nextSeed16807 (seed);
    return ((halvane::dsp::unitFromSeed (seed) - 0.5f) - noise) * 0.5f;
}
} // namespace

StereoFrame ZelBitReduction::process (float wetLeft, float wetRight, float bits, float holdIncrement) noexcept
{
    noise = nextNoise (seed, noise);

    counter += holdIncrement;
    if (counter >= 1.0f)
    {
        takeSteps (bits);
        const float dither = noise / steps;
        heldLeft = halvane::dsp::nearest ((wetLeft + dither) * steps) / steps;
        heldRight = halvane::dsp::nearest ((wetRight + dither) * steps) / steps;
        counter -= 1.0f;
    }

    return { heldLeft, heldRight };
}

void ZelBitReduction::process (const float* wetLeft, const float* wetRight, float* outLeft, float* outRight, int n,
                               float bits, float holdIncrement) noexcept
{
    takeSteps (bits);
    for (int begin = 0; begin < n; begin += stretch)
    {
        const int length = n - begin < stretch ? n - begin : stretch;
        processStretch (wetLeft != nullptr ? wetLeft + begin : nullptr, wetRight != nullptr ? wetRight + begin : nullptr,
                        outLeft + begin, outRight + begin, length, holdIncrement);
    }
}

namespace
{
// 16807^(f + 1) in 32 bits: the seed f + 1 frames on is the seed times powers[f].
constexpr auto seedPowers = []
{
    std::array<std::uint32_t, 64> powers {};
    std::uint32_t p = 1;
    for (auto& power : powers)
        power = p *= 16807u;
    return powers;
}();

// (-2)^f and (-2)^-(f + 1), exact in single precision for the 64 frames of a stretch.
constexpr auto noiseScales = []
{
    std::array<std::array<float, 64>, 2> scales {};
    float up = 1.0f, down = -0.5f;
    for (std::size_t f = 0; f < 64; ++f)
    {
        scales[0][f] = up;
        scales[1][f] = down;
        up *= -2.0f;
        down *= -0.5f;
    }
    return scales;
}();
} // namespace

// The seeds and the noise after each of n frames. The seeds come each from the stretch's first by
// one multiplication. The noise z' = ((U - 0.5) - z) * 0.5 halves exactly, so t = (-2)^f * z
// follows t' = t - (-2)^f * (U - 0.5): the same rounding at each frame scaled by a power of two,
// one addition in the chain from frame to frame instead of a subtraction and a multiplication.
// That holds while no noise value is zero or near the bottom of the float range (where halving
// would flush it or its sign would flip with the scale); a stretch that meets one runs again
// frame by frame.
void ZelBitReduction::runNoise (float* noiseAt, int n) noexcept
{
    alignas (16) float step[stretch];
    alignas (16) float t[stretch];
    const auto& up = noiseScales[0];
    const auto& down = noiseScales[1];
    int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    {
        // seed * 16807^(f + 1) in 32 bits, lane by lane (even and odd lanes through 64-bit products).
        const __m128i first = _mm_set1_epi32 (static_cast<int> (seed));
        const __m128i lowBits = _mm_set1_epi32 (0x7fffffff);
        const __m128 half = _mm_set1_ps (0.5f), unit = _mm_set1_ps (4.65661287e-10f);
        for (; f + 4 <= n; f += 4)
        {
            const __m128i powers = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (seedPowers.data() + f));
            const __m128i even = _mm_mul_epu32 (first, powers);
            const __m128i odd = _mm_mul_epu32 (_mm_srli_epi64 (first, 32), _mm_srli_epi64 (powers, 32));
            const __m128i seeds = _mm_unpacklo_epi32 (_mm_shuffle_epi32 (even, _MM_SHUFFLE (0, 0, 2, 0)),
                                                      _mm_shuffle_epi32 (odd, _MM_SHUFFLE (0, 0, 2, 0)));
            const __m128 u = _mm_mul_ps (_mm_cvtepi32_ps (_mm_and_si128 (seeds, lowBits)), unit);
            const __m128 scale = _mm_xor_ps (_mm_loadu_ps (up.data() + f), _mm_set1_ps (-0.0f));
            _mm_store_ps (step + f, _mm_mul_ps (_mm_sub_ps (u, half), scale));
        }
    }
#endif
    for (; f < n; ++f)
    {
        const std::uint32_t s = seed * seedPowers[static_cast<std::size_t> (f)];
        step[f] = (halvane::dsp::unitFromSeed (s) - 0.5f) * -up[static_cast<std::size_t> (f)];
    }

    float sum = noise;
    for (f = 0; f < n; ++f)
    {
        sum += step[f];
        t[f] = sum;
    }

    bool ordinary = true;
    f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    {
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 smallest = _mm_set1_ps (0x1p-100f);
        __m128 small = _mm_setzero_ps();
        for (; f + 4 <= n; f += 4)
        {
            const __m128 z = _mm_mul_ps (_mm_load_ps (t + f), _mm_loadu_ps (down.data() + f));
            _mm_storeu_ps (noiseAt + f, z);
            small = _mm_or_ps (small, _mm_cmplt_ps (_mm_and_ps (z, magnitude), smallest));
        }
        ordinary = _mm_movemask_ps (small) == 0;
    }
#endif
    for (; f < n; ++f)
    {
        noiseAt[f] = t[f] * down[static_cast<std::size_t> (f)];
        ordinary &= std::fabs (noiseAt[f]) >= 0x1p-100f;
    }

    const std::uint32_t first = seed;
    seed = first * seedPowers[static_cast<std::size_t> (n - 1)];
    if (ordinary)
    {
        noise = noiseAt[n - 1];
        return;
    }

    std::uint32_t s = first;
    for (int f = 0; f < n; ++f)
        noiseAt[f] = noise = nextNoise (s, noise);
}

bool ZelBitReduction::passSilence (int n, float bits, float holdIncrement, halvane::dsp::SimdPath path) noexcept
{
    if (n <= 0)
        return false;
#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (path))
    {
        // Stretch by stretch on a copy, all or nothing.
        auto lanes = takeLanes (bits, holdIncrement);
        for (int begin = 0; begin < n; begin += halvane::dsp::combStretch)
            if (! halvane::dsp::avx2::passSilence (lanes, std::min (n - begin, halvane::dsp::combStretch)))
                return false;
        keepLanes (lanes);
        return true;
    }
#else
    (void) path;
#endif
    if (n > stretch)
    {
        // Piece by piece, all or nothing.
        const std::uint32_t firstSeed = seed;
        const float firstNoise = noise, firstCounter = counter, firstLeft = heldLeft, firstRight = heldRight;
        for (int begin = 0; begin < n; begin += stretch)
            if (! passSilence (n - begin < stretch ? n - begin : stretch, bits, holdIncrement, path))
            {
                seed = firstSeed;
                noise = firstNoise;
                counter = firstCounter;
                heldLeft = firstLeft;
                heldRight = firstRight;
                return false;
            }
        return true;
    }
    takeSteps (bits);

    const std::uint32_t firstSeed = seed;
    const float firstNoise = noise;
    alignas (16) float noiseAt[stretch];
    runNoise (noiseAt, n);

    // A frame that takes a pair takes (+0 + z / L) * L rounded: a zero with the sign of z while
    // |z| < 0.4999 (see processStretch). The frames before the first take hold the pair before.
    const bool everyFrameTakes = holdIncrement == 1.0f && counter >= 0.0f && counter < 1.0f;
    bool zeros = everyFrameTakes || (heldLeft == 0.0f && heldRight == 0.0f);
    float c = counter;
    int last = -1;
    if (everyFrameTakes)
    {
        c = (c + 1.0f) - 1.0f;
        last = n - 1;
        int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
        const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 belowHalf = _mm_set1_ps (0.4999f);
        __m128 small = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        for (; f + 4 <= n; f += 4)
            small = _mm_and_ps (small, _mm_cmplt_ps (_mm_and_ps (_mm_load_ps (noiseAt + f), magnitude), belowHalf));
        zeros = _mm_movemask_ps (small) == 0xf;
#endif
        for (; f < n; ++f)
            zeros &= std::fabs (noiseAt[f]) < 0.4999f;
    }
    else
    {
        for (int f = 0; f < n; ++f)
        {
            c += holdIncrement;
            if (c >= 1.0f)
            {
                c -= 1.0f;
                last = f;
                zeros &= std::fabs (noiseAt[f]) < 0.4999f;
            }
        }
    }

    if (! zeros)
    {
        seed = firstSeed;
        noise = firstNoise;
        return false;
    }

    counter = c;
    if (last >= 0)
        heldLeft = heldRight = halvane::dsp::zeroWithSignOf (noiseAt[last]);
    return true;
}

void ZelBitReduction::processStretch (const float* wetLeft, const float* wetRight, float* outLeft, float* outRight, int n,
                                      float holdIncrement) noexcept
{
    if (n <= 0)
        return;
    const float l = steps;

    // The recurrences: seeds and noise, and the counter. With an increment of 1 and a counter in
    // [0, 1) every frame takes a pair, and the counter settles after one step ((c + 1) - 1 lies on
    // the grid of 2^-23, where adding and taking away 1 is exact).
    alignas (16) float noiseAt[stretch];
    bool takes[stretch];
    bool everyFrameTakes = holdIncrement == 1.0f && counter >= 0.0f && counter < 1.0f;
    {
        runNoise (noiseAt, n);

        float c = counter;
        if (everyFrameTakes)
        {
            c = (c + 1.0f) - 1.0f;
        }
        else
        {
            int taken = 0;
            for (int f = 0; f < n; ++f)
            {
                c += holdIncrement;
                const bool take = c >= 1.0f;
                if (take)
                    c -= 1.0f;
                takes[f] = take;
                taken += take ? 1 : 0;
            }
            everyFrameTakes = taken == n;
        }
        counter = c;
    }

    // Every frame's would-be pair (only the frames that take one keep it).
    int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    {
        const __m128 vl = _mm_set1_ps (l);
        const __m128 magnitudeMask = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
        const __m128 signMask = _mm_castsi128_ps (_mm_set1_epi32 (static_cast<int> (0x80000000u)));
        const __m128 big = _mm_set1_ps (8388608.0f);
        const __m128 quarter = _mm_set1_ps (0.25f), minusQuarter = _mm_set1_ps (-0.25f);
        const auto nearest = [&] (__m128 x)
        {
            const __m128 magnitude = _mm_and_ps (x, magnitudeMask);
            const __m128 rounded = _mm_or_ps (_mm_sub_ps (_mm_add_ps (magnitude, big), big), _mm_and_ps (x, signMask));
            const __m128 small = _mm_cmplt_ps (magnitude, big);
            return _mm_or_ps (_mm_and_ps (small, rounded), _mm_andnot_ps (small, x));
        };

        const __m128 belowHalf = _mm_set1_ps (0.4999f);
        for (; f + 4 <= n; f += 4)
        {
            const __m128 z = _mm_load_ps (noiseAt + f);
            if (wetLeft == nullptr && _mm_movemask_ps (_mm_cmplt_ps (_mm_and_ps (z, magnitudeMask), belowHalf)) == 0xf)
            {
                // A wet pair of +0 and every |z| < 0.4999: (+0 + z / L) * L is z within two
                // roundings, below a half, so it rounds to a zero with the sign of z, which the
                // division by L keeps (see below).
                const __m128 zero = _mm_and_ps (z, signMask);
                _mm_storeu_ps (outLeft + f, zero);
                _mm_storeu_ps (outRight + f, zero);
                continue;
            }
            const __m128 dither = _mm_div_ps (z, vl);
            const __m128 wl = wetLeft != nullptr ? _mm_loadu_ps (wetLeft + f) : _mm_setzero_ps();
            const __m128 wr = wetRight != nullptr ? _mm_loadu_ps (wetRight + f) : _mm_setzero_ps();
            __m128 hl = _mm_div_ps (nearest (_mm_mul_ps (_mm_add_ps (wl, dither), vl)), vl);
            __m128 hr = _mm_div_ps (nearest (_mm_mul_ps (_mm_add_ps (wr, dither), vl)), vl);
            if (wetLeft == nullptr)
            {
                // A wet pair of +0 and |z| < 0.25: a zero with the sign of z (see below).
                const __m128 near = _mm_and_ps (_mm_cmplt_ps (z, quarter), _mm_cmpgt_ps (z, minusQuarter));
                const __m128 zero = _mm_and_ps (z, signMask);
                hl = _mm_or_ps (_mm_and_ps (near, zero), _mm_andnot_ps (near, hl));
                hr = _mm_or_ps (_mm_and_ps (near, zero), _mm_andnot_ps (near, hr));
            }
            _mm_storeu_ps (outLeft + f, hl);
            _mm_storeu_ps (outRight + f, hr);
        }
    }
#endif
    for (; f < n; ++f)
    {
        const float z = noiseAt[f];
        if (wetLeft == nullptr && (z < 0.25f && z > -0.25f))
        {
            // A wet pair of +0: (+0 + z / L) * L lies within 0.25 * (1 + 2^-22) of 0, so it
            // rounds to a zero with the sign of z, and that zero divided by L keeps it.
            outLeft[f] = outRight[f] = halvane::dsp::zeroWithSignOf (z);
        }
        else
        {
            const float dither = z / l;
            outLeft[f] = halvane::dsp::nearest (((wetLeft != nullptr ? wetLeft[f] : 0.0f) + dither) * l) / l;
            outRight[f] = halvane::dsp::nearest (((wetRight != nullptr ? wetRight[f] : 0.0f) + dither) * l) / l;
        }
    }

    if (! everyFrameTakes)
    {
        float hl = heldLeft, hr = heldRight;
        for (int g = 0; g < n; ++g)
        {
            if (takes[g])
            {
                hl = outLeft[g];
                hr = outRight[g];
            }
            outLeft[g] = hl;
            outRight[g] = hr;
        }
    }
    heldLeft = outLeft[n - 1];
    heldRight = outRight[n - 1];
}
