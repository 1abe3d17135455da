// The front of the reverb network with AVX-512: the twelve combs in one register of sixteen lanes
// (four of them idle), with the input filters and the DC blockers run inside the comb pass, after
// the LFOs (the AVX2 unit's). This unit alone is compiled with
// -mavx512f (never with fused multiply-adds: one would round once where the other paths round
// twice) and runs only where the processor has AVX-512F (SimdPath). Like the AVX2 units it uses
// nothing inline from the rest of the build.

#include "dsp/Avx2Kernels.h"
#include "dsp/FollowerStep.h"
#include "dsp/LineCopiesAvx512.h"

#include <cstdint>
#include <immintrin.h>

namespace halvane::dsp::avx512
{
namespace
{
constexpr int numLanes = 12;
constexpr int group = 16;                      // frames turned into lanes at a time
constexpr int padded = combStretch + group;
constexpr __mmask16 combLanes = 0x0fff;

inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

// The first two steps of a transpose, on rows of sixteen in groups of four: q[g][m], quarter k,
// holds rows 4g to 4g + 3 at column 4k + m.
template <int rows>
inline void quartersOf (const __m512 (&r)[rows], __m512 (&q)[rows / 4][4]) noexcept
{
    for (int g = 0; g < rows / 4; ++g)
    {
        const __m512d lo = _mm512_castps_pd (_mm512_unpacklo_ps (r[4 * g], r[4 * g + 1]));
        const __m512d hi = _mm512_castps_pd (_mm512_unpackhi_ps (r[4 * g], r[4 * g + 1]));
        const __m512d lo2 = _mm512_castps_pd (_mm512_unpacklo_ps (r[4 * g + 2], r[4 * g + 3]));
        const __m512d hi2 = _mm512_castps_pd (_mm512_unpackhi_ps (r[4 * g + 2], r[4 * g + 3]));
        q[g][0] = _mm512_castpd_ps (_mm512_unpacklo_pd (lo, lo2));
        q[g][1] = _mm512_castpd_ps (_mm512_unpackhi_pd (lo, lo2));
        q[g][2] = _mm512_castpd_ps (_mm512_unpacklo_pd (hi, hi2));
        q[g][3] = _mm512_castpd_ps (_mm512_unpackhi_pd (hi, hi2));
    }
}

// Twelve rows of sixteen frames become sixteen columns of twelve lanes: c[k][l] = r[l][k], lanes 12
// to 15 zero.
inline void rowsToColumns (const __m512 (&r)[numLanes], __m512 (&c)[group]) noexcept
{
    __m512 b[3][4];
    quartersOf (r, b);
    const __m512 zero = _mm512_setzero_ps();
    for (int m = 0; m < 4; ++m)
    {
        const __m512 evenQuarters = _mm512_shuffle_f32x4 (b[0][m], b[1][m], 0x88);   // quarters 0, 2 of each
        const __m512 oddQuarters = _mm512_shuffle_f32x4 (b[0][m], b[1][m], 0xdd);    // quarters 1, 3 of each
        const __m512 lastEven = _mm512_shuffle_f32x4 (b[2][m], zero, 0x88);
        const __m512 lastOdd = _mm512_shuffle_f32x4 (b[2][m], zero, 0xdd);
        c[m] = _mm512_shuffle_f32x4 (evenQuarters, lastEven, 0x88);
        c[m + 8] = _mm512_shuffle_f32x4 (evenQuarters, lastEven, 0xdd);
        c[m + 4] = _mm512_shuffle_f32x4 (oddQuarters, lastOdd, 0x88);
        c[m + 12] = _mm512_shuffle_f32x4 (oddQuarters, lastOdd, 0xdd);
    }
}

// The way back: sixteen columns (frames) of which lanes 0 to 11 count become twelve rows.
inline void columnsToRows (const __m512 (&c)[group], __m512 (&r)[numLanes]) noexcept
{
    __m512 b[4][4];
    quartersOf (c, b);
    for (int m = 0; m < 4; ++m)
    {
        const __m512 first = _mm512_shuffle_f32x4 (b[0][m], b[1][m], 0x88);
        const __m512 last = _mm512_shuffle_f32x4 (b[2][m], b[3][m], 0x88);
        r[m] = _mm512_shuffle_f32x4 (first, last, 0x88);
        r[m + 8] = _mm512_shuffle_f32x4 (first, last, 0xdd);
        const __m512 firstOdd = _mm512_shuffle_f32x4 (b[0][m], b[1][m], 0x55);
        const __m512 lastOdd = _mm512_shuffle_f32x4 (b[2][m], b[3][m], 0x55);
        r[m + 4] = _mm512_shuffle_f32x4 (firstOdd, lastOdd, 0x88);
    }
}

// The three input filters in series over the pre-delayed input, side by side in one register of
// eight doubles: lanes 0 and 1 hold the first filter (left, right), 2 and 3 the second, 4 and 5
// the third (6 and 7 idle). Iteration t steps the first filter on frame t, the second on frame
// t - lag and the third on frame t - 2 lag, each on what the filter before gave, rounded to float,
// lag iterations earlier: the same operations per frame as FilterBase::process, while the three
// recurrences never wait for one another within an iteration. The first and last 2 lag iterations
// of a call step only the filters that have a frame of it (the others keep their state).
struct InputFilters
{
    static constexpr int lag = 4;
    static constexpr int rowsNeeded = combStretch + 3 * lag;

    __m512d b0, b1, b2, a1, a2, x1, x2, y1, y2;
    const long long* pairs;   // frame t's input (left, right)
    float (*rows)[8];         // rows[t + lag]: iteration t's outputs rounded to float; rows[0, lag) zero
    int n;
    int t = 0;                // iterations run

    InputFilters (const BiquadPair (&f)[3], const long long* inputPairs, float (*outputRows)[8], int frames) noexcept
        : pairs (inputPairs), rows (outputRows), n (frames)
    {
        const auto lanes = [&f] (auto field) noexcept
        {
            return _mm512_setr_pd (field (f[0], 0), field (f[0], 1), field (f[1], 0), field (f[1], 1), field (f[2], 0), field (f[2], 1), 0.0, 0.0);
        };
        b0 = lanes ([] (const BiquadPair& p, int) { return p.b0; });
        b1 = lanes ([] (const BiquadPair& p, int) { return p.b1; });
        b2 = lanes ([] (const BiquadPair& p, int) { return p.b2; });
        a1 = lanes ([] (const BiquadPair& p, int) { return p.a1; });
        a2 = lanes ([] (const BiquadPair& p, int) { return p.a2; });
        x1 = lanes ([] (const BiquadPair& p, int c) { return p.x1[c]; });
        x2 = lanes ([] (const BiquadPair& p, int c) { return p.x2[c]; });
        y1 = lanes ([] (const BiquadPair& p, int c) { return p.y1[c]; });
        y2 = lanes ([] (const BiquadPair& p, int c) { return p.y2[c]; });
        for (int r = 0; r < lag; ++r)
            _mm256_store_ps (rows[r], _mm256_setzero_ps());
    }

    // Frames the third filter has given.
    int ready() const noexcept { return t - 2 * lag; }

    // Frame f's filtered pair (left, right), once ready() > f.
    long long output (int f) const noexcept
    {
        long long pair;
        __builtin_memcpy (&pair, rows[f + 3 * lag] + 4, sizeof pair);
        return pair;
    }

    __attribute__ ((always_inline)) void next() noexcept
    {
        const bool everyFilter = t >= 2 * lag && t < n;
        const long long in = t < n ? pairs[t] : 0;
        // (in, the first filter's pair, the second's) of lag iterations ago: the row moved up by a pair.
        const __m512i row = _mm512_castsi256_si512 (_mm256_load_si256 (reinterpret_cast<const __m256i*> (rows[t])));
        const __m256 inputs = _mm512_castps512_ps256 (_mm512_castsi512_ps (_mm512_alignr_epi64 (row, _mm512_set1_epi64 (in), 7)));
        const __m512d x = _mm512_cvtps_pd (inputs);
        __m512d y = _mm512_add_pd (_mm512_mul_pd (b0, x), _mm512_mul_pd (b1, x1));
        y = _mm512_add_pd (y, _mm512_mul_pd (b2, x2));
        y = _mm512_sub_pd (y, _mm512_mul_pd (a1, y1));
        y = _mm512_sub_pd (y, _mm512_mul_pd (a2, y2));
        if (everyFilter)
        {
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
        }
        else
        {
            const auto stepping = static_cast<__mmask8> ((t < n ? 0x03 : 0) | (t >= lag && t < n + lag ? 0x0c : 0) | (t >= 2 * lag ? 0x30 : 0));
            x2 = _mm512_mask_mov_pd (x2, stepping, x1);
            x1 = _mm512_mask_mov_pd (x1, stepping, x);
            y2 = _mm512_mask_mov_pd (y2, stepping, y1);
            y1 = _mm512_mask_mov_pd (y1, stepping, y);
        }
        _mm256_store_ps (rows[t + lag], _mm512_cvtpd_ps (y));
        ++t;
    }

    void store (BiquadPair (&f)[3]) const noexcept
    {
        alignas (64) double v[4][8];
        _mm512_store_pd (v[0], x1);
        _mm512_store_pd (v[1], x2);
        _mm512_store_pd (v[2], y1);
        _mm512_store_pd (v[3], y2);
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 2; ++c)
            {
                f[k].x1[c] = v[0][2 * k + c];
                f[k].x2[c] = v[1][2 * k + c];
                f[k].y1[c] = v[2][2 * k + c];
                f[k].y2[c] = v[3][2 * k + c];
            }
    }
};

// Frames [0, n) of left and right as (left, right) pairs.
inline void interleave (const float* left, const float* right, long long* pairs, int n) noexcept
{
    const __m512i low = _mm512_setr_epi32 (0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
    const __m512i high = _mm512_setr_epi32 (8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    for (int f = 0; f < n; f += group)
    {
        const int count = smaller (group, n - f);
        const __mmask16 frames = firstLanes (count);
        const __m512 l = _mm512_maskz_loadu_ps (frames, left + f), r = _mm512_maskz_loadu_ps (frames, right + f);
        float* const to = reinterpret_cast<float*> (pairs + f);
        _mm512_mask_storeu_ps (to, count >= 8 ? static_cast<__mmask16> (0xffff) : firstLanes (2 * count), _mm512_permutex2var_ps (l, low, r));
        if (count > 8)
            _mm512_mask_storeu_ps (to + group, firstLanes (2 * (count - 8)), _mm512_permutex2var_ps (l, high, r));
    }
}
} // namespace

// As avx2::runCombs, with the twelve lanes in one register: the same stretches, each frame's read
// distances worked out once for all twelve, each lane's taps over a stretch read as one run of its
// line (sixteen frames at its offset at a time, frame by frame where its whole distance moves
// inside them) and turned sixteen frames by twelve lanes into per-frame vectors; with the input
// filters before and the DC blockers after.
// The whole distance comes from ceil(D): k = ceil(D) - 1, and the weight k + 1 - D is
// ceil(D) - D, which is exact (D >= 2, so both differences are exact in single precision), bit
// for bit the value the other paths compute.
//
// A block of more than 64 frames runs in two parts, each with the shortest whole distance of its
// own frames. The LFOs' values come first, for the whole block.
namespace
{
// The pass itself, with the follower's steps in its frame loop or (following false) without them,
// so that a pass without one carries none of its state.
template <bool following>
void filtersAndCombs (BiquadPair (&filters)[3], LfoLanes& lfo, CombLane (&lanes)[12], CombModulation& modulation,
                      const float* const (&x)[2], float base, float feedback, float* sumLeft, float* sumRight,
                      DcBlockerLanes& dc, float* const (&blocked)[2], int n, FollowerSteps* follower) noexcept
{
    const __m512 zero = _mm512_setzero_ps(), one = _mm512_set1_ps (1.0f), two = _mm512_set1_ps (2.0f);
    const __m512 vBase = _mm512_set1_ps (base);
    const __m512 vFeedback = _mm512_set1_ps (feedback);

    // Idle lanes: no length, no gain, no memory; they read nothing and are never written back.
    alignas (64) float lengthLessTwo[group] = {}, gain[group] = {}, y1[group] = {}, z1[group] = {};
    for (int l = 0; l < numLanes; ++l)
    {
        lengthLessTwo[l] = static_cast<float> (lanes[l].length - 2);
        gain[l] = lanes[l].gain;
        y1[l] = lanes[l].y1;
        z1[l] = lanes[l].z1;
    }
    const __m512 vLengthLessTwo = _mm512_load_ps (lengthLessTwo);
    const __m512 vGain = _mm512_load_ps (gain);
    __m512 vY1 = _mm512_load_ps (y1), vZ1 = _mm512_load_ps (z1);

    // Lane l is comb l / 2 of the left (even l) or right channel. Its modulator's value is lane
    // l / 2 of the narrow LFOs (combs 0 to 3) or of the wide ones (combs 4 and 5, indices 16 on);
    // its wobbler is wide lane 2 + l / 2. Its sweep's sign is the comb's (+ for even combs) times
    // the channel's (+ left): multiplying by -1 is exact, so one product gives both.
    const __m512i modulatorOf = _mm512_setr_epi32 (0, 0, 1, 1, 2, 2, 3, 3, 16, 16, 17, 17, 0, 0, 0, 0);
    const __m512i wobblerOf = _mm512_setr_epi32 (2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 2, 2, 2, 2);
    const __m512 direction = _mm512_setr_ps (1.0f, -1.0f, -1.0f, 1.0f, 1.0f, -1.0f, -1.0f, 1.0f,
                                             1.0f, -1.0f, -1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
    const __m512 depth = _mm512_set1_ps (modulation.depth), half = _mm512_set1_ps (0.5f);
    const __m512 damp2 = _mm512_set1_ps (modulation.damp2), dampingScale = _mm512_set1_ps (0.005f);

    // The LFOs' values for the whole block first; the combs run in two parts when it is longer than
    // 64 frames.
    avx2::runLfosInto (lfo, modulation, 0, n);

    // The follower's state in registers; its steps go one a frame into the combs' frame loop.
    float* const followed = following ? follower->levels : nullptr;
    __m128 followerValue = _mm_set_ss (following ? follower->value : 0.0f);
    const __m128 falling = _mm_set_ss (following ? follower->falling : 0.0f);
    const __m128 rising = _mm_set_ss (following ? follower->rising : 0.0f);
    const __m128 followerOffset = _mm_set_ss (following ? follower->offset : 0.0f);
    const bool fallingLarger = following && follower->fallingLarger;
    const int firstPart = n > 4 * group ? (n / 2 + group - 1) / group * group : n;

    // Each frame's input pair, (left, right), for broadcasting to every lane, filtered a group
    // ahead of the frames that take it.
    alignas (64) long long pairs[combStretch];
    alignas (32) float filteredRows[InputFilters::rowsNeeded][8];
    interleave (x[0], x[1], pairs, n);
    InputFilters input (filters, pairs, filteredRows, n);

    // Each lane's run of taps over a stretch, where it wraps in the line: its frames, one before, and
    // room for its whole distance to move by up to a frame a frame (and a group past, for the loads).
    constexpr int runRoom = 2 * combStretch + 1;
    alignas (64) float runs[numLanes][runRoom + group], written[numLanes][padded];

    // The DC blockers, both channels in one register (left, right): each group's sums go through
    // them frame by frame while the next group's frames run, so that the two chains overlap.
    __m128 dcInput = _mm_setr_ps (dc.x1[0], dc.x1[1], 0.0f, 0.0f), dcOutput = _mm_setr_ps (dc.y1[0], dc.y1[1], 0.0f, 0.0f);
    const __m128 pole = _mm_setr_ps (dc.pole[0], dc.pole[1], 0.0f, 0.0f);
    int pendingFirst = 0, pendingCount = 0;
    const auto blockFrame = [&] (int f) noexcept
    {
        const __m128 sum = _mm_unpacklo_ps (_mm_load_ss (sumLeft + f), _mm_load_ss (sumRight + f));
        const __m128 difference = _mm_sub_ps (sum, dcInput);
        dcInput = sum;
        dcOutput = _mm_add_ps (difference, _mm_mul_ps (pole, dcOutput));
        _mm_store_ss (blocked[0] + f, dcOutput);
        _mm_store_ss (blocked[1] + f, _mm_shuffle_ps (dcOutput, dcOutput, _MM_SHUFFLE (1, 1, 1, 1)));
    };

    // Per frame: ceil(D) per lane (the whole distance plus one), the weight and g * c; which lanes
    // change their whole distance at each frame; per part the shortest whole distance plus one.
    alignas (64) int ceiling[combStretch][group];
    __m512 weight[combStretch], gc[combStretch];
    alignas (64) unsigned movedAt[combStretch];   // bit l: lane l's whole distance differs from the frame before's

    for (int partBegin = 0, partEnd = firstPart; partBegin < n; partBegin = partEnd, partEnd = n)
    {
        __m512i shortest = _mm512_set1_epi32 (0x7fffffff), longest = _mm512_setzero_si512();
        __m512i previous = _mm512_set1_epi32 (-1);
        for (int f = partBegin; f < partEnd; ++f)
        {
            const __m512 narrow = _mm512_castps128_ps512 (_mm_load_ps (modulation.narrow[f]));
            const __m512 wide = _mm512_castps256_ps512 (_mm256_load_ps (modulation.wide[f]));
            const __m512 p = _mm512_permutex2var_ps (narrow, modulatorOf, wide);
            const __m512 q = _mm512_permutexvar_ps (wobblerOf, wide);

            const __m512 sweep = _mm512_mul_ps (depth, _mm512_add_ps (_mm512_mul_ps (half, p), half));
            __m512 phi = _mm512_add_ps (vBase, _mm512_mul_ps (direction, sweep));
            phi = _mm512_min_ps (_mm512_max_ps (phi, zero), one);
            __m512 d = _mm512_mul_ps (vLengthLessTwo, phi);
            d = _mm512_max_ps (d, two);
            const __m512 up = _mm512_roundscale_ps (d, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
            weight[f] = _mm512_sub_ps (up, d);
            const __m512i c = _mm512_cvttps_epi32 (up);
            _mm512_store_si512 (ceiling[f], c);

            const __m512 damping = _mm512_add_ps (_mm512_mul_ps (_mm512_add_ps (q, one), dampingScale), damp2);
            gc[f] = _mm512_mul_ps (vGain, damping);

            movedAt[f] = _mm512_mask_cmpneq_epi32_mask (combLanes, c, previous);
            previous = c;
            shortest = _mm512_mask_min_epi32 (shortest, combLanes, shortest, c);
            longest = _mm512_max_epi32 (longest, c);
        }

        // A part's first frame finds every lane moved (from no distance at all); its bits are never
        // read. (Parts begin on a group.)
        movedAt[partBegin] = 0;

        int stretch = partEnd - partBegin;
        {
            alignas (64) int least[group];
            _mm512_store_si512 (least, shortest);
            for (int l = 0; l < numLanes; ++l)
                stretch = smaller (stretch, least[l] - 1);
        }

        for (int begin = partBegin, length = 0; begin < partEnd; begin += length)
        {
            // Frame j of the stretch reads lane l's line at writeIndex + (j - begin) + 1 - ceil(D(j))
            // and the position before. Each lane's positions over the stretch lie in one run of the
            // line, from its first frame's position less one and less the most its whole distance
            // grows, to its last frame's plus the most it shrinks; frame j's tap sits at
            // (j - begin) - (ceil(D(j)) - ceil(D(begin))) + 1 + grown in it. A whole distance moves
            // by a frame a frame at most at every rate the engine runs; where it moved further,
            // the stretch is shortened until every run fits its copy.
            length = smaller (stretch, partEnd - begin);
            const __m512i vFirst = _mm512_load_si512 (ceiling[begin]);
            __m512i most = longest, least = shortest;
            for (bool whole = length == partEnd - partBegin;; whole = false, length = (length + 1) / 2)
            {
                if (! whole)
                {
                    most = least = vFirst;
                    for (int f = begin + 1; f < begin + length; ++f)
                    {
                        const __m512i c = _mm512_load_si512 (ceiling[f]);
                        most = _mm512_max_epi32 (most, c);
                        least = _mm512_min_epi32 (least, c);
                    }
                }
                const __m512i spread = _mm512_sub_epi32 (most, least);
                if (_mm512_mask_cmpgt_epi32_mask (combLanes, spread, _mm512_set1_epi32 (runRoom - length - 1)) == 0)
                    break;
            }
            alignas (64) int grown[group], shrunk[group];
            const __m512i vGrown = _mm512_sub_epi32 (most, vFirst);
            _mm512_store_si512 (grown, vGrown);
            _mm512_store_si512 (shrunk, _mm512_sub_epi32 (vFirst, least));
            const float* run[numLanes];
            for (int l = 0; l < numLanes; ++l)
            {
                const CombLane& lane = lanes[l];
                int first = lane.writeIndex + 1 - ceiling[begin][l] - 1 - grown[l];
                while (first < 0)
                    first += lane.length;
                // Straight from the line where the run does not wrap (reading up to a group past it);
                // a copy where it does.
                const int count = length + 1 + grown[l] + shrunk[l];
                if (first + count + group <= lane.length)
                {
                    run[l] = lane.data + first;
                }
                else
                {
                    copyFromLine (runs[l], lane.data, lane.length, first, count);
                    run[l] = runs[l];
                }
            }

            __m512 lastTap = zero;
            for (int g = 0; g < length; g += group)
            {
                const int count = smaller (group, length - g);
                // Lanes whose whole distance moves after the group's first frame (once in some tens
                // of frames) take their taps frame by frame; the others one row from the run.
                const __m512i movedFrames = _mm512_maskz_loadu_epi32 (static_cast<__mmask16> (firstLanes (count) & ~1u), movedAt + begin + g);
                const unsigned movedInGroup = static_cast<unsigned> (_mm512_reduce_or_epi32 (movedFrames));
                alignas (64) int offset[group];
                _mm512_store_si512 (offset, _mm512_add_epi32 (_mm512_set1_epi32 (g),
                                                              _mm512_sub_epi32 (vGrown, _mm512_sub_epi32 (_mm512_load_si512 (ceiling[begin + g]), vFirst))));
                // Each frame's position before its tap is the frame before's tap, but where the lane's
                // whole distance moved on that frame: those positions are read where they lie, into
                // readBefore[k] under the mask readLanes[k] (bit k of framesRead).
                __m512 rows[numLanes], tap[group], readBefore[group];
                __mmask16 readLanes[group];
                unsigned framesRead = 1;
                {
                    // The group's first frame: the last tap of the group before, or, at a stretch's
                    // start and in lanes that moved on this frame, read from the run.
                    __m512 before = zero;
                    readLanes[0] = static_cast<__mmask16> (g == 0 ? combLanes : movedAt[begin + g] & combLanes);
                    for (unsigned read = readLanes[0]; read != 0; read &= read - 1)
                    {
                        const int l = __builtin_ctz (read);
                        before = _mm512_mask_mov_ps (before, static_cast<__mmask16> (1u << l), _mm512_set1_ps (run[l][offset[l]]));
                    }
                    readBefore[0] = before;
                }
                for (int l = 0; l < numLanes; ++l)
                {
                    const float* const from = run[l] + offset[l];
                    rows[l] = _mm512_loadu_ps (from + 1);
                    if (((movedInGroup >> l) & 1u) != 0)
                    {
                        // From each frame where it moves on, the frames read from where its new
                        // distance puts them.
                        for (unsigned at = _mm512_test_epi32_mask (movedFrames, _mm512_set1_epi32 (1 << l)); at != 0; at &= at - 1)
                        {
                            const int k = __builtin_ctz (at);
                            const int moved = ceiling[begin + g + k][l] - ceiling[begin + g][l];
                            const auto onwards = static_cast<__mmask16> (0xffffu << k);
                            rows[l] = _mm512_mask_loadu_ps (rows[l], onwards, from + 1 - moved);
                            if (((framesRead >> k) & 1u) == 0)
                            {
                                readBefore[k] = zero;
                                readLanes[k] = 0;
                                framesRead |= 1u << k;
                            }
                            readBefore[k] = _mm512_mask_mov_ps (readBefore[k], static_cast<__mmask16> (1u << l), _mm512_set1_ps (from[k - moved]));
                            readLanes[k] = static_cast<__mmask16> (readLanes[k] | (1u << l));
                        }
                    }
                }
                rowsToColumns (rows, tap);

                while (input.ready() < begin + g + count)
                    input.next();

                __m512 w[group], y[group];
                for (int k = 0; k < group; ++k)
                {
                    if (k < pendingCount)
                        blockFrame (pendingFirst + k);
                    if (input.ready() < n)
                        input.next();
                    if (k >= count)
                    {
                        w[k] = y[k] = zero;
                        continue;
                    }
                    const int frame = begin + g + k;
                    __m512 tapBefore = k == 0 ? lastTap : tap[k - 1];
                    if (((framesRead >> k) & 1u) != 0)
                        tapBefore = _mm512_mask_mov_ps (tapBefore, readLanes[k], readBefore[k]);
                    const __m512 a = weight[frame];
                    const __m512 yv = _mm512_sub_ps (_mm512_add_ps (_mm512_mul_ps (a, tap[k]), tapBefore), _mm512_mul_ps (a, vY1));
                    vY1 = yv;
                    const __m512 z = _mm512_add_ps (_mm512_mul_ps (_mm512_sub_ps (one, gc[frame]), yv), _mm512_mul_ps (gc[frame], vZ1));
                    vZ1 = z;
                    const __m512 filtered = _mm512_castsi512_ps (_mm512_set1_epi64 (input.output (frame)));
                    w[k] = _mm512_add_ps (_mm512_mul_ps (z, vFeedback), filtered);
                    y[k] = yv;
                    if constexpr (following)
                        followerValue = followerStep (followerValue, followed + frame, falling, rising, followerOffset, fallingLarger);
                }

                lastTap = tap[group - 1];
                columnsToRows (w, rows);
                for (int l = 0; l < numLanes; ++l)
                    _mm512_store_ps (written[l] + g, rows[l]);
                // Sums in comb order: left lanes 0, 2, ..., 10; right lanes 1, 3, ..., 11.
                columnsToRows (y, rows);
                const int first = begin + g;
                const __mmask16 frames = firstLanes (count);
                __m512 left = _mm512_maskz_loadu_ps (frames, sumLeft + first), right = _mm512_maskz_loadu_ps (frames, sumRight + first);
                for (int l = 0; l < numLanes; l += 2)
                {
                    left = _mm512_add_ps (left, rows[l]);
                    right = _mm512_add_ps (right, rows[l + 1]);
                }
                _mm512_mask_storeu_ps (sumLeft + first, frames, left);
                _mm512_mask_storeu_ps (sumRight + first, frames, right);
                pendingFirst = first;
                pendingCount = count;
            }

            for (int l = 0; l < numLanes; ++l)
            {
                CombLane& lane = lanes[l];
                copyToLine (lane.data, lane.length, lane.writeIndex, written[l], length);
                lane.writeIndex += length;
                if (lane.writeIndex >= lane.length)
                    lane.writeIndex -= lane.length;
            }
        }
    }

    for (int k = 0; k < pendingCount; ++k)
        blockFrame (pendingFirst + k);
    alignas (16) float dcState[4];
    _mm_store_ps (dcState, dcInput);
    dc.x1[0] = dcState[0];
    dc.x1[1] = dcState[1];
    _mm_store_ps (dcState, dcOutput);
    dc.y1[0] = dcState[0];
    dc.y1[1] = dcState[1];

    _mm512_store_ps (y1, vY1);
    _mm512_store_ps (z1, vZ1);
    for (int l = 0; l < numLanes; ++l)
    {
        lanes[l].y1 = y1[l];
        lanes[l].z1 = z1[l];
    }

    input.store (filters);
    if constexpr (following)
    {
        follower->value = _mm_cvtss_f32 (followerValue);
        follower->stepped = true;
    }
}
} // namespace

void runFiltersAndCombs (BiquadPair (&filters)[3], LfoLanes& lfo, CombLane (&lanes)[12], CombModulation& modulation,
                         const float* const (&x)[2], float base, float feedback, float* sumLeft, float* sumRight,
                         DcBlockerLanes& dc, float* const (&blocked)[2], int n, FollowerSteps* follower) noexcept
{
    if (follower != nullptr)
        filtersAndCombs<true> (filters, lfo, lanes, modulation, x, base, feedback, sumLeft, sumRight, dc, blocked, n, follower);
    else
        filtersAndCombs<false> (filters, lfo, lanes, modulation, x, base, feedback, sumLeft, sumRight, dc, blocked, n, nullptr);
}

void runAllpassChains (AllpassLane (&stages)[2][8], float* const (&x)[2], float* const (&sum)[2], const float (&weight)[8], int n) noexcept
{
    // Each stage sixteen frames at a time (the last group under a mask), the same steps per frame
    // as the stage's own: every group loads its sixteen reads before it stores its sixteen writes,
    // and with a delay of sixteen or more no frame reads what a later frame of its group writes.
    // A group whose reads or writes pass the end of the line goes on at its start (an expanding
    // load, a compressing store), so every stage takes the same groups whatever its wraps.
    // The channels' stages in turn (left 0, right 0, left 1, ...): two chains from stage to stage
    // that do not wait for each other.
    for (int j = 0; j < 8; ++j)
        for (int c = 0; c < 2; ++c)
        {
            AllpassLane& stage = stages[c][j];
            const int length = stage.length;
            float* const line = stage.data;
            int write = stage.writeIndex;
            int read = write - stage.delay < 0 ? write - stage.delay + length : write - stage.delay;
            const __m512 g = _mm512_set1_ps (stage.gain), w = _mm512_set1_ps (weight[j]);
            float* const signal = x[c];
            float* const tapSum = sum[c];
            for (int f = 0; f < n; f += group)
            {
                const int count = smaller (group, n - f);
                const __mmask16 frames = firstLanes (count);
                __m512 d;
                if (__builtin_expect (read + count <= length, 1))
                {
                    d = _mm512_maskz_loadu_ps (frames, line + read);
                }
                else
                {
                    const int head = length - read;
                    d = _mm512_mask_expandloadu_ps (_mm512_maskz_loadu_ps (firstLanes (head), line + read),
                                                    static_cast<__mmask16> (frames & ~firstLanes (head)), line);
                }
                const __m512 v = _mm512_add_ps (_mm512_mul_ps (g, d), _mm512_maskz_loadu_ps (frames, signal + f));
                if (__builtin_expect (write + count <= length, 1))
                {
                    _mm512_mask_storeu_ps (line + write, frames, v);
                }
                else
                {
                    const int head = length - write;
                    _mm512_mask_storeu_ps (line + write, firstLanes (head), v);
                    _mm512_mask_compressstoreu_ps (line, static_cast<__mmask16> (frames & ~firstLanes (head)), v);
                }
                const __m512 y = _mm512_sub_ps (d, _mm512_mul_ps (g, v));
                _mm512_mask_storeu_ps (signal + f, frames, y);
                _mm512_mask_storeu_ps (tapSum + f, frames, _mm512_add_ps (_mm512_maskz_loadu_ps (frames, tapSum + f), _mm512_mul_ps (w, y)));
                read += count;
                if (read >= length)
                    read -= length;
                write += count;
                if (write >= length)
                    write -= length;
            }
            stage.writeIndex = write;
        }
}
} // namespace halvane::dsp::avx512
