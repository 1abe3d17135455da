// The pitch shifters with AVX2: both readers of four shifters in one eight-lane register. This unit
// alone, with ReverbNetworkAvx2.cpp, is compiled with -mavx2 (never -mfma: a fused multiply-add
// would round once where the other paths round twice) and runs only where the processor has AVX2
// (SimdPath). It uses nothing inline from the rest of the build, and nothing of the standard
// library's templates, so no function compiled here with AVX2 can stand in for the plain one
// elsewhere.

#include "dsp/Avx2Kernels.h"
#include "dsp/PitchShifterStretch.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>
#include <type_traits>

namespace halvane::dsp::avx2
{
namespace
{
constexpr int maxFrames = combStretch;

inline __m256i twice (__m128i v) noexcept
{
    return _mm256_inserti128_si256 (_mm256_castsi128_si256 (v), v, 1);
}

// The crossfade's new width after a reader hands back: the frame step's seed step and
// 1 / divisor - U / (2 divisor), U = (low 31 bits of the seed) * 2^-31, written out here.
inline float nextWidth (std::uint32_t& seed, int divisor) noexcept
{
    seed = seed * 16807u;
    const float u = static_cast<float> (static_cast<std::int32_t> (seed & 0x7fffffffu)) * 4.65661287e-10f;
    const auto d = static_cast<float> (divisor);
    return 1.0f / d - u / (2.0f * d);
}

// Shifter k writes its frame (lane k of frame) into line A at its write position.
template <int k>
inline void writeFrame (float* line, __m128i write, __m128 frame) noexcept
{
    const int bits = _mm_extract_ps (frame, k);
    std::memcpy (line + static_cast<unsigned> (_mm_extract_epi32 (write, k)), &bits, sizeof (float));
}

template <int count>
void run (PitchShifterLanes& s, const float* const (&x)[4], float* const (&y)[4], int n) noexcept
{
    const int length = s.length;
    float* const line[4] = { s.lineA[0], s.lineA[1], s.lineA[2], s.lineA[3] };

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128i state3 = _mm_set1_epi32 (3);
    const __m128i qLength = _mm_set1_epi32 (length);
    const __m256 one8 = _mm256_set1_ps (1.0f);
    const __m256 lengthLessOne = _mm256_set1_ps (static_cast<float> (length - 1));
    const __m256i zeroInt = _mm256_setzero_si256(), ones = _mm256_set1_epi32 (1);
    const __m256i vLength = _mm256_set1_epi32 (length), vLast = _mm256_set1_epi32 (length - 1),
                  vBeforeLast = _mm256_set1_epi32 (length - 2);

    const __m128 inc = _mm_loadu_ps (s.inc);
    const __m256 inc8 = join (inc, inc);
    const __m128 downMask = _mm_castsi128_ps (_mm_setr_epi32 (s.down[0] ? -1 : 0, s.down[1] ? -1 : 0, s.down[2] ? -1 : 0, s.down[3] ? -1 : 0));
    const __m256 isDown = join (downMask, downMask);

    // Readers A in the low half, readers B in the high half.
    __m256 phase = join (_mm_loadu_ps (s.phaseA), _mm_loadu_ps (s.phaseB));
    __m256 memory = join (_mm_loadu_ps (s.memoryA), _mm_loadu_ps (s.memoryB));
    __m128 width = _mm_loadu_ps (s.width);
    __m128i state = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s.state));
    __m128i write = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (s.writeIndex));

    // The inputs' runs turned into frames by shifters, four frames at a time.
    alignas (16) float in[maxFrames][4];
    {
        const float* const from[4] = { x[0], x[1], count == 4 ? x[2] : x[0], count == 4 ? x[3] : x[1] };
        int i = 0;
        for (; i + 4 <= n; i += 4)
        {
            __m128 r0 = _mm_loadu_ps (from[0] + i), r1 = _mm_loadu_ps (from[1] + i), r2 = _mm_loadu_ps (from[2] + i), r3 = _mm_loadu_ps (from[3] + i);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            _mm_store_ps (in[i], r0);
            _mm_store_ps (in[i + 1], r1);
            _mm_store_ps (in[i + 2], r2);
            _mm_store_ps (in[i + 3], r3);
        }
        for (; i < n; ++i)
            for (int k = 0; k < 4; ++k)
                in[i][k] = from[k][i];
    }

    // Frame i of both readers of every shifter (PitchDelayLine::step, taps from line A) with the
    // phases after the crossfade's step, and the output with reader A's gain e.
    alignas (16) float out[maxFrames][4];

    const auto readersAndOutput = [&] (int i, __m256 phase, __m128 e, auto writing) __attribute__ ((always_inline))
    {
        // The input is written before the read (distance 0 reads it back), here or, where the
        // stretch's frames went into the lines at once, already.
        if constexpr (decltype (writing)::value)
        {
            const __m128 frame = _mm_load_ps (in[i]);
            writeFrame<0> (line[0], write, frame);
            writeFrame<1> (line[1], write, frame);
            if constexpr (count == 4)
            {
                writeFrame<2> (line[2], write, frame);
                writeFrame<3> (line[3], write, frame);
            }
        }

        const __m256 d = readDistance (phase, isDown, lengthLessOne);
        const __m256i whole = _mm256_cvttps_epi32 (d);
        __m256i r = _mm256_sub_epi32 (twice (write), whole);
        r = _mm256_add_epi32 (r, _mm256_and_si256 (_mm256_cmpgt_epi32 (zeroInt, r), vLength));
        const __m256i atStart = _mm256_cmpeq_epi32 (r, zeroInt);
        const __m256i r2 = _mm256_blendv_epi8 (_mm256_sub_epi32 (r, ones), vLast, atStart);
        const __m256 oldest = _mm256_castsi256_ps (_mm256_cmpgt_epi32 (whole, vBeforeLast));

        alignas (32) unsigned before[8];
        _mm256_store_si256 (reinterpret_cast<__m256i*> (before), r2);
        __m256 tap, tapBefore;
        if (_mm256_testz_si256 (atStart, atStart))
        {
            // Both taps side by side in every lane's line: eight pairs (before, tap), unzipped.
            const auto pair = [&] (int lane) { return reinterpret_cast<const __m64*> (line[lane & 3] + before[lane]); };
            const __m128 p01 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair (0)))), pair (1));
            const __m128 p23 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair (2)))), pair (3));
            const __m128 p45 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair (4)))), pair (5));
            const __m128 p67 = _mm_loadh_pi (_mm_castsi128_ps (_mm_loadl_epi64 (reinterpret_cast<const __m128i*> (pair (6)))), pair (7));
            const __m256 low = join (p01, p45), high = join (p23, p67);
            tapBefore = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (2, 0, 2, 0));
            tap = _mm256_shuffle_ps (low, high, _MM_SHUFFLE (3, 1, 3, 1));
        }
        else
        {
            alignas (32) unsigned at[8];
            _mm256_store_si256 (reinterpret_cast<__m256i*> (at), r);
            tap = _mm256_setr_ps (line[0][at[0]], line[1][at[1]], line[2][at[2]], line[3][at[3]],
                                  line[0][at[4]], line[1][at[5]], line[2][at[6]], line[3][at[7]]);
            tapBefore = _mm256_setr_ps (line[0][before[0]], line[1][before[1]], line[2][before[2]], line[3][before[3]],
                                        line[0][before[4]], line[1][before[5]], line[2][before[6]], line[3][before[7]]);
        }

        const __m256 a = _mm256_add_ps (_mm256_sub_ps (_mm256_cvtepi32_ps (whole), d), one8);
        const __m256 interpolated = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (a, tap), tapBefore), _mm256_mul_ps (a, memory));
        memory = _mm256_blendv_ps (interpolated, tap, oldest);   // the oldest frame is read directly

        write = _mm_add_epi32 (write, _mm256_castsi256_si128 (ones));
        write = _mm_andnot_si128 (_mm_cmpeq_epi32 (write, qLength), write);

        // yA * e^2 + yB * (1 - e)^2.
        const __m128 f = _mm_sub_ps (one, e);
        const __m256 gains = join (e, f);
        const __m256 weighted = _mm256_mul_ps (memory, _mm256_mul_ps (gains, gains));
        _mm_store_ps (out[i], _mm_add_ps (_mm256_castps256_ps128 (weighted), _mm256_extractf128_ps (weighted, 1)));
    };

    // The phases over the whole stretch, ahead: where no shifter's crossfade changes its state in
    // the stretch, e needs no state machine.
    alignas (32) float ahead[maxFrames][8];
    phasesAhead (phase, inc8, ahead, n);
    const CrossfadeStates crossfade = crossfadeStatesOf (state);
    const __m128 stays = keepingState (crossfade, width, _mm_load_ps (ahead[0]), _mm_load_ps (ahead[n - 1]), _mm_load_ps (ahead[n - 1] + 4));
    constexpr int used = (1 << count) - 1;

    if ((_mm_movemask_ps (stays) & used) == used)
    {
        // Where no reader reaches into what later frames write, the stretch's frames go into
        // line A at once.
        const bool writeAhead = readsClearOfWrites (_mm256_load_ps (ahead[0]), _mm256_load_ps (ahead[n - 1]), isDown, lengthLessOne,
                                                    length, n, used | (used << 4));

        // e: pa / width fading in (state 0), 1 alone (1), (1 - pa) / width fading out (2), 0 (3).
        const __m128 ramps = _mm_or_ps (crossfade.in0, crossfade.in2);
        const __m128 level = _mm_and_ps (crossfade.in1, one);
        const auto frames = [&] (auto writing) __attribute__ ((always_inline))
        {
            for (int i = 0; i < n; ++i)
            {
                const __m256 p = _mm256_load_ps (ahead[i]);
                const __m128 pa = _mm256_castps256_ps128 (p);
                const __m128 ramp = _mm_div_ps (_mm_blendv_ps (_mm_sub_ps (one, pa), pa, crossfade.in0), width);
                readersAndOutput (i, p, _mm_blendv_ps (level, ramp, ramps), writing);
            }
        };
        if (writeAhead)
        {
            for (int k = 0; k < count; ++k)
                writeRun (line[k], length, s.writeIndex[k], x[k], n);
            frames (std::false_type {});
        }
        else
        {
            frames (std::true_type {});
        }
        phase = _mm256_load_ps (ahead[n - 1]);
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            // The crossfade (see the frame step), its branches as selections.
            phase = _mm256_min_ps (_mm256_add_ps (phase, inc8), one8);
            const __m128 pa = _mm256_castps256_ps128 (phase);
            const __m128 pb = _mm256_extractf128_ps (phase, 1);

            const auto [s0, s1, s2, s3] = crossfadeStatesOf (state);
            const __m128 oneLessWidth = _mm_sub_ps (one, width);

            const __m128 fadingIn = _mm_cmplt_ps (pa, width);                                // state 0 stays
            const __m128 handsOver = _mm_cmpgt_ps (pa, oneLessWidth);
            const __m128 restartsB = _mm_and_ps (s1, handsOver);                              // state 1 -> 2
            const __m128 fadingOut = _mm_and_ps (_mm_cmplt_ps (pa, one), handsOver);         // state 2 stays
            const __m128 takesBack = _mm_and_ps (s3, _mm_cmpgt_ps (pb, oneLessWidth));       // state 3 -> 0

            // e: pa / width fading in, 1 alone, (1 - pa) / width fading out, 0 otherwise.
            const __m128 ramp = _mm_div_ps (_mm_blendv_ps (_mm_sub_ps (one, pa), pa, s0), width);
            __m128 e = _mm_and_ps (_mm_and_ps (s2, fadingOut), ramp);
            e = _mm_blendv_ps (e, _mm_blendv_ps (one, ramp, fadingIn), s0);
            e = _mm_blendv_ps (e, one, s1);

            // Every state moves on to the next one (3 to 0) when its condition ends.
            const __m128 advance = _mm_or_ps (_mm_or_ps (_mm_andnot_ps (fadingIn, s0), restartsB),
                                              _mm_or_ps (_mm_andnot_ps (fadingOut, s2), takesBack));
            state = _mm_and_si128 (_mm_sub_epi32 (state, _mm_castps_si128 (advance)), state3);
            phase = _mm256_andnot_ps (join (takesBack, restartsB), phase);

            if (const int taking = _mm_movemask_ps (takesBack); taking != 0)
            {
                alignas (16) float widths[4];
                _mm_store_ps (widths, width);
                for (int k = 0; k < count; ++k)
                    if ((taking >> k) & 1)
                        widths[k] = nextWidth (s.seed[k], s.divisor[k]);
                width = _mm_load_ps (widths);
            }

            readersAndOutput (i, phase, e, std::true_type {});
        }
    }

    framesToRuns (out, y, count, n);

    alignas (16) float v[5][4];
    alignas (16) int states[4];
    _mm_store_ps (v[0], _mm256_castps256_ps128 (phase));
    _mm_store_ps (v[1], _mm256_extractf128_ps (phase, 1));
    _mm_store_ps (v[2], _mm256_castps256_ps128 (memory));
    _mm_store_ps (v[3], _mm256_extractf128_ps (memory, 1));
    _mm_store_ps (v[4], width);
    _mm_store_si128 (reinterpret_cast<__m128i*> (states), state);
    for (int k = 0; k < count; ++k)
    {
        // Line B receives the stretch's frames where line A got them.
        writeRun (s.lineB[k], length, s.writeIndex[k], x[k], n);
        s.writeIndex[k] = (s.writeIndex[k] + n) % length;
        s.phaseA[k] = v[0][k];
        s.phaseB[k] = v[1][k];
        s.memoryA[k] = v[2][k];
        s.memoryB[k] = v[3][k];
        s.width[k] = v[4][k];
        s.state[k] = states[k];
    }
}
} // namespace

void runPitchShifters (PitchShifterLanes& lanes, const float* const (&x)[4], float* const (&y)[4], int count, int n) noexcept
{
    if (n <= 0)
        return;
    if (count == 4)
        run<4> (lanes, x, y, n);
    else
        run<2> (lanes, x, y, n);
}
} // namespace halvane::dsp::avx2
