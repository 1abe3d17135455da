// The pitch shifters with AVX-512F over the frames of a stretch before any crossfade changes its
// state: the frame step's work that does not depend on the frame before runs sixteen frames at a
// time for each of the eight readers (both readers of four shifters), each group's input going
// into the lines before its taps are taken from one run of the line by a permute, and only the
// interpolation's memory goes frame by frame, all eight readers in one register.
// Every lane performs the frame step's operations in the same order, so the bits are those of the
// AVX2 unit and of ZelPitchShifting::process. This unit alone, with the other *Avx512.cpp units,
// is compiled with -mavx512f (never with fused multiply-adds) and runs only where the processor
// has AVX-512F (SimdPath). It uses nothing inline from the rest of the build.

#include "dsp/Avx2Kernels.h"
#include "dsp/LineCopiesAvx512.h"
#include "dsp/PitchShifterStretch.h"

#include <cstdint>
#include <immintrin.h>

namespace halvane::dsp::avx512
{
namespace
{
constexpr int maxFrames = combStretch;
constexpr int group = 16;
constexpr int readers = 8;   // readers A of shifters 0 to 3, then readers B

// The lane orders of the transposes between sixteen frames of eight readers (frame-major: two
// frames a register, reader fastest) and eight registers of one reader's sixteen frames. Three
// rounds of two-register permutes; each table says where every lane of a round's result comes
// from (0 to 15 the first register, 16 to 31 the second).
struct TransposeTables
{
    alignas (64) int rowsToReaders[3][2][16];
    alignas (64) int readersToRows[3][2][16];
};

constexpr TransposeTables makeTransposeTables() noexcept
{
    TransposeTables t {};
    // Frames to readers. Round 1: registers 2t and 2t + 1 (frames 4t to 4t + 3) into half h
    // (readers 4h to 4h + 3), lane 4 jj + f: reader 4h + jj, frame 4t + f.
    for (int h = 0; h < 2; ++h)
        for (int jj = 0; jj < 4; ++jj)
            for (int f = 0; f < 4; ++f)
                t.rowsToReaders[0][h][4 * jj + f] = (f / 2) * 16 + (f % 2) * 8 + 4 * h + jj;
    // Round 2: two round-1 results (frames 0 to 3 and 4 to 7, say) into pair p (readers jj = 2p,
    // 2p + 1 of the half), lane 8 q + f: reader jj = 2p + q, frame f of the eight.
    for (int p = 0; p < 2; ++p)
        for (int q = 0; q < 2; ++q)
            for (int f = 0; f < 8; ++f)
                t.rowsToReaders[1][p][8 * q + f] = (f / 4) * 16 + 4 * (2 * p + q) + f % 4;
    // Round 3: frames 0 to 7 and 8 to 15 of a pair into reader q's sixteen frames.
    for (int q = 0; q < 2; ++q)
        for (int f = 0; f < 16; ++f)
            t.rowsToReaders[2][q][f] = (f / 8) * 16 + 8 * q + f % 8;

    // Readers to frames, each round undoing one of the above. Round 1 undoes round 3: readers
    // 2p and 2p + 1 of a half into frames 0 to 7 (first) or 8 to 15 (second), lane 8 q + f.
    for (int s = 0; s < 2; ++s)
        for (int q = 0; q < 2; ++q)
            for (int f = 0; f < 8; ++f)
                t.readersToRows[0][s][8 * q + f] = q * 16 + 8 * s + f;
    // Round 2 undoes round 2: two pairs' results (readers 0, 1 and 2, 3 of a half, frames 8 s to
    // 8 s + 7) into frames 4 u to 4 u + 3 of that eight, lane 4 jj + f.
    for (int u = 0; u < 2; ++u)
        for (int jj = 0; jj < 4; ++jj)
            for (int f = 0; f < 4; ++f)
                t.readersToRows[1][u][4 * jj + f] = (jj / 2) * 16 + 8 * (jj % 2) + 4 * u + f;
    // Round 3 undoes round 1: both halves' results (readers 0 to 3 and 4 to 7, frames 4t to
    // 4t + 3) into frames 4t + 2 v and 4t + 2 v + 1, lane 8 (f % 2) + j.
    for (int v = 0; v < 2; ++v)
        for (int fr = 0; fr < 2; ++fr)
            for (int j = 0; j < 8; ++j)
                t.readersToRows[2][v][8 * fr + j] = (j / 4) * 16 + 4 * (j % 4) + 2 * v + fr;
    return t;
}

constexpr TransposeTables tables = makeTransposeTables();

// lo in lanes 0 to 7, hi in lanes 8 to 15.
inline __m512 joinHalves (__m256 lo, __m256 hi) noexcept
{
    return _mm512_castpd_ps (_mm512_insertf64x4 (_mm512_castpd256_pd512 (_mm256_castps_pd (lo)), _mm256_castps_pd (hi), 1));
}

inline __m256 lowHalf (__m512 v) noexcept
{
    return _mm512_castps512_ps256 (v);
}

inline __m256 highHalf (__m512 v) noexcept
{
    return _mm256_castpd_ps (_mm512_extractf64x4_pd (_mm512_castps_pd (v), 1));
}

inline __m512i table (const int (&lanes)[16]) noexcept
{
    return _mm512_load_si512 (lanes);
}

// Sixteen frames of eight readers, two frames a register (z[m]: frames 2m and 2m + 1), to eight
// registers of one reader each.
inline void framesToReaders (const __m512 (&z)[8], __m512 (&out)[readers]) noexcept
{
    __m512 a[4][2];   // [frames 4t..4t+3][half]
    for (int t = 0; t < 4; ++t)
        for (int h = 0; h < 2; ++h)
            a[t][h] = _mm512_permutex2var_ps (z[2 * t], table (tables.rowsToReaders[0][h]), z[2 * t + 1]);
    __m512 b[2][2][2];   // [frames 8s..8s+7][half][pair]
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 2; ++h)
            for (int p = 0; p < 2; ++p)
                b[s][h][p] = _mm512_permutex2var_ps (a[2 * s][h], table (tables.rowsToReaders[1][p]), a[2 * s + 1][h]);
    for (int h = 0; h < 2; ++h)
        for (int p = 0; p < 2; ++p)
            for (int q = 0; q < 2; ++q)
                out[4 * h + 2 * p + q] = _mm512_permutex2var_ps (b[0][h][p], table (tables.rowsToReaders[2][q]), b[1][h][p]);
}

// The way back: eight registers of one reader's sixteen frames to two frames a register (out[m]:
// frames 2m and 2m + 1).
inline void readersToFrames (const __m512 (&in)[readers], __m512 (&out)[8]) noexcept
{
    __m512 b[2][2][2];   // [frames 8s..8s+7][half][pair]
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 2; ++h)
            for (int p = 0; p < 2; ++p)
                b[s][h][p] = _mm512_permutex2var_ps (in[4 * h + 2 * p], table (tables.readersToRows[0][s]), in[4 * h + 2 * p + 1]);
    __m512 a[4][2];   // [frames 4t..4t+3][half]
    for (int s = 0; s < 2; ++s)
        for (int h = 0; h < 2; ++h)
            for (int u = 0; u < 2; ++u)
                a[2 * s + u][h] = _mm512_permutex2var_ps (b[s][h][0], table (tables.readersToRows[1][u]), b[s][h][1]);
    for (int t = 0; t < 4; ++t)
        for (int v = 0; v < 2; ++v)
            out[2 * t + v] = _mm512_permutex2var_ps (a[t][0], table (tables.readersToRows[2][v]), a[t][1]);
}

// A bound on both readers' phases after n frames from phases p of at most 1, never below them:
// each frame's sum rounds up by no more than inc (the phase before it lies below it) nor than
// half a unit in its last place (at most 2^-25 below 1; a sum of 1 or more becomes 1), so
// p + n (inc + min(inc, 2^-24)) bounds the phase, with twice the room, and so does the limit 1.
// Worked out in double, rounding up, and rounded up to float.
inline __m256 phaseBound (__m256 phase, __m256 inc, int n) noexcept
{
    constexpr int up = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
    const __m512d steps = _mm512_cvtps_pd (inc);
    const __m512d rounding = _mm512_min_pd (steps, _mm512_set1_pd (0x1p-24));
    const __m512d each = _mm512_add_round_pd (steps, rounding, up);
    const __m512d all = _mm512_mul_round_pd (each, _mm512_set1_pd (static_cast<double> (n)), up);
    const __m256 bound = _mm512_cvt_roundpd_ps (_mm512_add_round_pd (_mm512_cvtps_pd (phase), all, up), up);
    return _mm256_min_ps (bound, _mm256_set1_ps (1.0f));
}
} // namespace

int runPitchShifters (PitchShifterLanes& s, const float* const (&x)[4], float* const (&y)[4], int count, int n) noexcept
{
    const int length = s.length;
    // Lines shorter than two stretches (rates below some 3.4 kHz) wrap more than once in one.
    if (n <= 0 || length < 2 * maxFrames)
        return 0;

    const __m128 one = _mm_set1_ps (1.0f);
    const __m128 inc = _mm_loadu_ps (s.inc);
    const __m128 width = _mm_loadu_ps (s.width);

    // The phases are formed group by group in the loop below, in registers; the crossfade's check
    // takes the stretch's first phases and a bound on the last of the frames it covers.
    const __m256 inc8 = join (inc, inc);
    __m256 sums = join (_mm_loadu_ps (s.phaseA), _mm_loadu_ps (s.phaseB));
    const __m256 firstPhases = _mm256_min_ps (_mm256_add_ps (sums, inc8), _mm256_set1_ps (1.0f));

    // Only the groups before the first one in which a crossfade may change its state are taken
    // (the whole stretch where none may).
    const CrossfadeStates crossfade = crossfadeStatesOf (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (s.state)));
    const int used = (1 << count) - 1;
    const auto keepingOver = [&] (int frames) noexcept
    {
        const __m256 lastBound = phaseBound (sums, inc8, frames);
        const __m128 keeping = keepingState (crossfade, width, _mm256_castps256_ps128 (firstPhases), _mm256_castps256_ps128 (lastBound),
                                             _mm256_extractf128_ps (lastBound, 1));
        return (_mm_movemask_ps (keeping) & used) == used;
    };
    while (n > 0 && ! keepingOver (n))
        n = (n - 1) / group * group;
    if (n == 0)
        return 0;

    // Per reader and group of sixteen frames: u = a * tap + tapBefore, the weight a, and the
    // squared crossfade gain, reader-major.
    alignas (64) float u[readers][maxFrames + group], weight[readers][maxFrames + group], gain2[readers][maxFrames + group];
    const __m512 zero = _mm512_setzero_ps(), one16 = _mm512_set1_ps (1.0f), half16 = _mm512_set1_ps (0.5f);
    const __m512 lengthLessOne = _mm512_set1_ps (static_cast<float> (length - 1));
    const __m512i vLength = _mm512_set1_epi32 (length), vLast = _mm512_set1_epi32 (length - 1);
    const __m512i furthestClear = _mm512_set1_epi32 (length - 1 - group);
    const __m512i iota = _mm512_setr_epi32 (0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    alignas (16) float widths[4], levels[4];
    alignas (16) int fadingIn[4], ramping[4];
    _mm_store_ps (widths, width);
    _mm_store_ps (levels, _mm_and_ps (crossfade.in1, one));
    _mm_store_si128 (reinterpret_cast<__m128i*> (fadingIn), _mm_castps_si128 (crossfade.in0));
    _mm_store_si128 (reinterpret_cast<__m128i*> (ramping), _mm_castps_si128 (_mm_or_ps (crossfade.in0, crossfade.in2)));
    float* const line[4] = { s.lineA[0], s.lineA[1], s.lineA[2], s.lineA[3] };

    int done = 0;   // frames whose taps are in
    for (int g = 0; g < n; g += group)
    {
        const int frames = n - g < group ? n - g : group;
        const __mmask16 valid = firstLanes (frames);
        // The group's phases (min(phase + inc, 1) frame by frame, as phasesAhead forms them), two
        // frames a register; frames past the stretch repeat its last.
        const __m256 sumsBefore = sums;
        __m512 phases[readers];
        {
            const __m256 one8 = _mm256_set1_ps (1.0f);
            __m512 z[8];
            for (int m = 0; m < 8; ++m)
            {
                sums = 2 * m < frames ? _mm256_add_ps (sums, inc8) : sums;
                const __m256 even = _mm256_min_ps (sums, one8);
                sums = 2 * m + 1 < frames ? _mm256_add_ps (sums, inc8) : sums;
                z[m] = joinHalves (even, _mm256_min_ps (sums, one8));
            }
            framesToReaders (z, phases);
        }

        bool clear = true;
        for (int k = 0; k < count; ++k)
        {
            // e: pa / width fading in (state 0), 1 alone (1), (1 - pa) / width fading out (2), 0 (3).
            const __m512 pa = phases[k];
            const __m512 e = ramping[k] != 0 ? _mm512_div_ps (fadingIn[k] != 0 ? pa : _mm512_sub_ps (one16, pa), _mm512_set1_ps (widths[k]))
                                             : _mm512_set1_ps (levels[k]);
            const __m512 f = _mm512_sub_ps (one16, e);
            _mm512_store_ps (gain2[k] + g, _mm512_mul_ps (e, e));
            _mm512_store_ps (gain2[k + 4] + g, _mm512_mul_ps (f, f));

            // The frames' write positions (each group's input is written before its reads).
            const int start = s.writeIndex[k] + g < length ? s.writeIndex[k] + g : s.writeIndex[k] + g - length;
            __m512i write = _mm512_add_epi32 (_mm512_set1_epi32 (start), iota);
            write = _mm512_mask_sub_epi32 (write, _mm512_cmpge_epi32_mask (write, vLength), write, vLength);

            // PitchDelayLine::step's read distance for both readers, sixteen frames at once.
            __m512 d[2];
            __m512i whole[2], r[2];
            for (int b = 0; b < 2; ++b)
            {
                const __m512 p = phases[k + 4 * b];
                const __m512 towards = s.down[k] ? _mm512_mul_ps (half16, p) : _mm512_sub_ps (one16, p);
                const __m512 nonNegative = _mm512_maskz_mov_ps (static_cast<__mmask16> (~_mm512_cmp_ps_mask (towards, zero, _CMP_LT_OQ)), towards);
                const __m512 position = _mm512_mask_mov_ps (nonNegative, _mm512_cmp_ps_mask (towards, one16, _CMP_GT_OQ), one16);
                d[b] = _mm512_mul_ps (lengthLessOne, position);
                whole[b] = _mm512_cvttps_epi32 (d[b]);
                r[b] = _mm512_sub_epi32 (write, whole[b]);
                r[b] = _mm512_mask_add_epi32 (r[b], _mm512_cmplt_epi32_mask (r[b], _mm512_setzero_si512()), r[b], vLength);
            }
            // A reader within a group's length of the oldest frame may reach what a later frame of
            // its group writes (or the oldest frame itself, which is read directly): the rest of the
            // stretch from this group is left to the AVX2 unit's frame steps. The group's input
            // already in the lines of the shifters before this one is what those steps put there
            // again, and none of their readers reaches it before it is written.
            if (((_mm512_cmpgt_epi32_mask (whole[0], furthestClear) | _mm512_cmpgt_epi32_mask (whole[1], furthestClear)) & valid) != 0)
            {
                clear = false;
                break;
            }

            float* const from = line[k];
            copyToLine (from, length, start, x[k] + g, frames);
            for (int b = 0; b < 2; ++b)
            {
                // A read at the line's first place has its place before at the last.
                const __m512i before = _mm512_mask_mov_epi32 (_mm512_sub_epi32 (r[b], _mm512_set1_epi32 (1)),
                                                              _mm512_cmpeq_epi32_mask (r[b], _mm512_setzero_si512()), vLast);

                // The reads only move on (the distance moves one way and the write a frame a frame),
                // so the group's taps lie in one run of the line from its first frame's place
                // before, unless the run wraps.
                const int first = _mm_cvtsi128_si32 (_mm512_castsi512_si128 (before));
                const int furthest = _mm_cvtsi128_si32 (_mm512_castsi512_si128 (_mm512_permutexvar_epi32 (_mm512_set1_epi32 (frames - 1), r[b])));
                __m512 tap, tapBefore;
                if (furthest >= first && furthest - first < 2 * group && first + 2 * group <= length)
                {
                    const __m512 low = _mm512_loadu_ps (from + first), high = _mm512_loadu_ps (from + first + group);
                    const __m512i origin = _mm512_set1_epi32 (first);
                    tap = _mm512_permutex2var_ps (low, _mm512_sub_epi32 (r[b], origin), high);
                    tapBefore = _mm512_permutex2var_ps (low, _mm512_sub_epi32 (before, origin), high);
                }
                else
                {
                    tap = _mm512_mask_i32gather_ps (zero, valid, r[b], from, 4);
                    tapBefore = _mm512_mask_i32gather_ps (zero, valid, before, from, 4);
                }

                const __m512 a = _mm512_add_ps (_mm512_sub_ps (_mm512_cvtepi32_ps (whole[b]), d[b]), one16);
                const int j = k + 4 * b;
                _mm512_store_ps (weight[j] + g, a);
                _mm512_store_ps (u[j] + g, _mm512_add_ps (_mm512_mul_ps (a, tap), tapBefore));
            }
        }
        if (! clear)
        {
            sums = sumsBefore;
            break;
        }
        for (int k = count; k < 4; ++k)
            for (int j = k; j < readers; j += 4)
            {
                _mm512_store_ps (u[j] + g, zero);
                _mm512_store_ps (weight[j] + g, zero);
                _mm512_store_ps (gain2[j] + g, zero);
            }
        done = g + frames;
    }
    if (done == 0)
        return 0;

    // The interpolation's memory frame by frame, all eight readers in one register; then, reader-major
    // again, sixteen frames at a time, each shifter's output yA * e^2 + yB * (1 - e)^2.
    __m256 memory = join (_mm_loadu_ps (s.memoryA), _mm_loadu_ps (s.memoryB));
    for (int g = 0; g < done; g += group)
    {
        __m512 uFrames[8], aFrames[8];
        {
            __m512 v[readers];
            for (int j = 0; j < readers; ++j)
                v[j] = _mm512_load_ps (u[j] + g);
            readersToFrames (v, uFrames);
            for (int j = 0; j < readers; ++j)
                v[j] = _mm512_load_ps (weight[j] + g);
            readersToFrames (v, aFrames);
        }
        // Frames past the stretch keep the memory as it is.
        const int frames = done - g < group ? done - g : group;
        __m512 z[8];
        for (int m = 0; m < 8; ++m)
        {
            if (2 * m < frames)
                memory = _mm256_sub_ps (lowHalf (uFrames[m]), _mm256_mul_ps (lowHalf (aFrames[m]), memory));
            const __m256 even = memory;
            if (2 * m + 1 < frames)
                memory = _mm256_sub_ps (highHalf (uFrames[m]), _mm256_mul_ps (highHalf (aFrames[m]), memory));
            z[m] = joinHalves (even, memory);
        }
        __m512 memories[readers];
        framesToReaders (z, memories);
        const __mmask16 valid = firstLanes (frames);
        for (int k = 0; k < count; ++k)
        {
            const __m512 weighted = _mm512_add_ps (_mm512_mul_ps (memories[k], _mm512_load_ps (gain2[k] + g)),
                                                   _mm512_mul_ps (memories[k + 4], _mm512_load_ps (gain2[k + 4] + g)));
            _mm512_mask_storeu_ps (y[k] + g, valid, weighted);
        }
    }

    alignas (32) float phases[readers], memories[readers];
    _mm256_store_ps (phases, _mm256_min_ps (sums, _mm256_set1_ps (1.0f)));
    _mm256_store_ps (memories, memory);
    for (int k = 0; k < count; ++k)
    {
        // Line B receives the frames where line A got them.
        copyToLine (s.lineB[k], length, s.writeIndex[k], x[k], done);
        s.writeIndex[k] = (s.writeIndex[k] + done) % length;
        s.phaseA[k] = phases[k];
        s.phaseB[k] = phases[k + 4];
        s.memoryA[k] = memories[k];
        s.memoryB[k] = memories[k + 4];
    }
    return done;
}
} // namespace halvane::dsp::avx512
