// The comb bank and allpass stages with AVX2, eight lanes at a time. This unit alone is compiled
// with -mavx2 (never -mfma: a fused multiply-add would round once where the other paths round
// twice) and runs only where the processor has AVX2 (SimdPath). It uses nothing inline from the
// rest of the build, and nothing of the standard library's templates, so no function compiled
// here with AVX2 can stand in for the plain one elsewhere.

#include "dsp/Avx2Kernels.h"
#include "dsp/LineCopiesAvx2.h"
#include "dsp/StereoBiquad.h"

#include <cstdint>
#include <immintrin.h>

namespace halvane::dsp::avx2
{
namespace
{
constexpr int padded = combStretch + 8;

inline int smaller (int a, int b) noexcept { return a < b ? a : b; }

// One bit per frame of a stretch.
using FrameBits = unsigned __int128;
static_assert (sizeof (FrameBits) * 8 >= combStretch);

inline int lowestBit (FrameBits bits) noexcept
{
    const auto low = static_cast<std::uint64_t> (bits);
    return low != 0 ? __builtin_ctzll (low) : 64 + __builtin_ctzll (static_cast<std::uint64_t> (bits >> 64));
}

// Rows of eight become columns: r[i][j] <-> r[j][i].
inline void transpose (__m256 (&r)[8]) noexcept
{
    const __m256 t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
    const __m256 t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
    const __m256 t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
    const __m256 t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
    const __m256 s0 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 s1 = _mm256_shuffle_ps (t0, t2, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s2 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 s3 = _mm256_shuffle_ps (t1, t3, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s4 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 s5 = _mm256_shuffle_ps (t4, t6, _MM_SHUFFLE (3, 2, 3, 2));
    const __m256 s6 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (1, 0, 1, 0));
    const __m256 s7 = _mm256_shuffle_ps (t5, t7, _MM_SHUFFLE (3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps (s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps (s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps (s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps (s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps (s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps (s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps (s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps (s3, s7, 0x31);
}

} // namespace

// The frame loop works on stretches short enough that nothing a stretch reads is written by the
// same stretch: with every lane's whole distance at least the stretch's length, each frame's two
// taps were written before the stretch began (or are written after this frame, when the read runs
// ahead of the write near a whole line's distance). Within a stretch each lane's taps are then
// contiguous pieces of its line, one piece per whole distance, copied out, turned frames by lanes
// into per-frame vectors (eight by eight for combs 0 to 3, four by four for combs 4 and 5), and
// the written values turned back and stored as one piece per lane. Long lines (every preset but
// the smallest sizes) take a block in one stretch.
void runCombs (CombLane (&lanes)[12], const CombModulation& modulation, const float* const (&x)[2], float base, float feedback,
               float* sumLeft, float* sumRight, int n) noexcept
{
    constexpr int numLanes = 12;
    const __m256 vDirection = _mm256_setr_ps (1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f);
    const __m256 vBase = _mm256_set1_ps (base);
    const __m256 vFeedback = _mm256_set1_ps (feedback);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps (1.0f), two = _mm256_set1_ps (2.0f);
    const __m128 qDirection = _mm256_castps256_ps128 (vDirection), qBase = _mm256_castps256_ps128 (vBase);
    const __m128 qFeedback = _mm256_castps256_ps128 (vFeedback);
    const __m128 qZero = _mm_setzero_ps(), qOne = _mm256_castps256_ps128 (one), qTwo = _mm256_castps256_ps128 (two);

    alignas (32) float lengthLessTwo[numLanes], gain[numLanes], y1[numLanes], z1[numLanes];
    for (int l = 0; l < numLanes; ++l)
    {
        lengthLessTwo[l] = static_cast<float> (lanes[l].length - 2);
        gain[l] = lanes[l].gain;
        y1[l] = lanes[l].y1;
        z1[l] = lanes[l].z1;
    }
    const __m256 vLengthLessTwo = _mm256_load_ps (lengthLessTwo);
    const __m256 vGain = _mm256_load_ps (gain);
    __m256 vY1 = _mm256_load_ps (y1), vZ1 = _mm256_load_ps (z1);
    const __m128 qLengthLessTwo = _mm_load_ps (lengthLessTwo + 8);
    const __m128 qGain = _mm_load_ps (gain + 8);
    __m128 qY1 = _mm_load_ps (y1 + 8), qZ1 = _mm_load_ps (z1 + 8);

    // ceil(D) (the whole read distance plus one), interpolation weight and damping of every frame;
    // which lanes change their whole distance at each frame; the shortest ceil(D). A whole
    // distance D is read as D - 1 with weight 0: the whole part is ceil(D) - 1, and the weight
    // ceil(D) - D, exact since D >= 2 (the same bits as (ceil(D) - 1) - D + 1, both steps exact).
    alignas (32) int ceiling[combStretch][numLanes + 4];
    __m256 weight[combStretch], gc[combStretch];
    __m128 qWeight[combStretch], qGc[combStretch];
    // Bit f of lane l: its whole distance differs from frame f - 1's. Cleared with vector stores
    // (an initialiser became a string store, whose start costs more than these few stores).
    alignas (32) FrameBits moves[numLanes];
    for (int l = 0; l < numLanes; l += 2)
        _mm256_store_si256 (reinterpret_cast<__m256i*> (moves + l), _mm256_setzero_si256());
    __m256i shortest = _mm256_set1_epi32 (0x7fffffff);
    __m128i qShortest = _mm_set1_epi32 (0x7fffffff);
    __m256i previous = _mm256_set1_epi32 (-1);
    __m128i qPrevious = _mm_set1_epi32 (-1);

    // Each frame's sweep and damping from the LFOs' values, in lane order: narrow lanes give the
    // sweeps of combs 0 to 3, the wide lanes those of combs 4 and 5 and every comb's damping. One
    // loop without lambdas, so that the arrays are addressed from the stack rather than through
    // pointers reloaded every frame.
    const __m128 sweepDirection = _mm_setr_ps (1.0f, -1.0f, 1.0f, -1.0f);
    const __m128 depth = _mm_set1_ps (modulation.depth), half = _mm_set1_ps (0.5f);
    const __m256 damp2 = _mm256_set1_ps (modulation.damp2), dampingScale = _mm256_set1_ps (0.005f);
    const __m256i firstWobblers = _mm256_setr_epi32 (2, 2, 3, 3, 4, 4, 5, 5);
    const __m256i lastWobblers = _mm256_setr_epi32 (6, 6, 7, 7, 6, 6, 7, 7);
    const auto sweepOf = [depth, half, sweepDirection] (__m128 p) noexcept
    {
        return _mm_mul_ps (_mm_mul_ps (depth, _mm_add_ps (_mm_mul_ps (half, p), half)), sweepDirection);
    };
    for (int f = 0; f < n; ++f)
    {
        const __m256 lfos = _mm256_load_ps (modulation.wide[f]);
        const __m128 firstSweeps = sweepOf (_mm_load_ps (modulation.narrow[f]));
        const __m128 lastSweeps = sweepOf (_mm256_castps256_ps128 (lfos));
        const __m256 damping = _mm256_add_ps (_mm256_mul_ps (_mm256_add_ps (lfos, one), dampingScale), damp2);
        const __m256 vSweep = _mm256_set_m128 (_mm_unpackhi_ps (firstSweeps, firstSweeps), _mm_unpacklo_ps (firstSweeps, firstSweeps));
        const __m256 vDamping = _mm256_permutevar8x32_ps (damping, firstWobblers);
        const __m128 qSweep = _mm_unpacklo_ps (lastSweeps, lastSweeps);
        const __m128 qDamping = _mm256_castps256_ps128 (_mm256_permutevar8x32_ps (damping, lastWobblers));

        __m256 phi = _mm256_add_ps (vBase, _mm256_mul_ps (vDirection, vSweep));
        phi = _mm256_min_ps (_mm256_max_ps (phi, zero), one);
        __m256 d = _mm256_mul_ps (vLengthLessTwo, phi);
        d = _mm256_max_ps (d, two);
        const __m256 up = _mm256_round_ps (d, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m256i w = _mm256_cvttps_epi32 (up);
        _mm256_store_si256 (reinterpret_cast<__m256i*> (ceiling[f]), w);
        weight[f] = _mm256_sub_ps (up, d);
        gc[f] = _mm256_mul_ps (vGain, vDamping);
        const int movedWide = _mm256_movemask_ps (_mm256_castsi256_ps (_mm256_cmpeq_epi32 (w, previous))) ^ 0xff;
        previous = w;
        shortest = _mm256_min_epi32 (shortest, w);

        __m128 qPhi = _mm_add_ps (qBase, _mm_mul_ps (qDirection, qSweep));
        qPhi = _mm_min_ps (_mm_max_ps (qPhi, qZero), qOne);
        __m128 qd = _mm_mul_ps (qLengthLessTwo, qPhi);
        qd = _mm_max_ps (qd, qTwo);
        const __m128 qUp = _mm_round_ps (qd, _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC);
        const __m128i qw = _mm_cvttps_epi32 (qUp);
        _mm_store_si128 (reinterpret_cast<__m128i*> (ceiling[f] + 8), qw);
        qWeight[f] = _mm_sub_ps (qUp, qd);
        qGc[f] = _mm_mul_ps (qGain, qDamping);
        const int movedNarrow = _mm_movemask_ps (_mm_castsi128_ps (_mm_cmpeq_epi32 (qw, qPrevious))) ^ 0xf;
        qPrevious = qw;
        qShortest = _mm_min_epi32 (qShortest, qw);

        // Frame 0 finds every lane moved (from no distance at all); its bits are never read.
        for (int moved = movedWide | (movedNarrow << 8); moved != 0; moved &= moved - 1)
            moves[__builtin_ctz (static_cast<unsigned> (moved))] |= FrameBits { 1 } << f;
    }

    alignas (32) int least[numLanes];
    _mm256_store_si256 (reinterpret_cast<__m256i*> (least), shortest);
    _mm_store_si128 (reinterpret_cast<__m128i*> (least + 8), qShortest);
    int stretch = n;
    for (int l = 0; l < numLanes; ++l)
        stretch = smaller (stretch, least[l] - 1);

    alignas (32) float taps[numLanes][padded], before[numLanes][padded], written[numLanes][padded], out[numLanes][padded];

    for (int begin = 0; begin < n; begin += stretch)
    {
        const int length = smaller (stretch, n - begin);
        const int end = begin + length;

        // Each lane's taps, piece by piece: frame g of a piece that starts at frame p with
        // whole distance w reads position writeIndex + (g - begin) - w and the one before it.
        for (int l = 0; l < numLanes; ++l)
        {
            const CombLane& lane = lanes[l];
            for (int p = begin; p < end;)
            {
                const FrameBits later = p + 1 < combStretch ? moves[l] & (~FrameBits {} << (p + 1)) : 0;
                const int q = later != 0 ? smaller (lowestBit (later), end) : end;
                int r = lane.writeIndex + (p - begin) + 1 - ceiling[p][l];
                if (r < 0)
                    r += lane.length;
                const int r2 = r == 0 ? lane.length - 1 : r - 1;
                copyFromLine (taps[l] + (p - begin), lane.data, lane.length, r, q - p);
                copyFromLine (before[l] + (p - begin), lane.data, lane.length, r2, q - p);
                p = q;
            }
        }

        // Eight frames at a time, combs 0 to 3 (eight lanes) and combs 4 and 5 (four lanes) in one
        // loop, so that the two groups' chains from frame to frame overlap.
        for (int g = 0; g < length; g += 8)
        {
            const int count = smaller (8, length - g);
            __m256 tap[8], tapBefore[8];
            for (int l = 0; l < 8; ++l)
            {
                tap[l] = _mm256_load_ps (taps[l] + g);
                tapBefore[l] = _mm256_load_ps (before[l] + g);
            }
            transpose (tap);
            transpose (tapBefore);

            __m128 qTap[8], qTapBefore[8];
            for (int h = 0; h < 8; h += 4)
            {
                __m128 t0 = _mm_load_ps (taps[8] + g + h), t1 = _mm_load_ps (taps[9] + g + h);
                __m128 t2 = _mm_load_ps (taps[10] + g + h), t3 = _mm_load_ps (taps[11] + g + h);
                _MM_TRANSPOSE4_PS (t0, t1, t2, t3);
                __m128 b0 = _mm_load_ps (before[8] + g + h), b1 = _mm_load_ps (before[9] + g + h);
                __m128 b2 = _mm_load_ps (before[10] + g + h), b3 = _mm_load_ps (before[11] + g + h);
                _MM_TRANSPOSE4_PS (b0, b1, b2, b3);
                qTap[h] = t0, qTap[h + 1] = t1, qTap[h + 2] = t2, qTap[h + 3] = t3;
                qTapBefore[h] = b0, qTapBefore[h + 1] = b1, qTapBefore[h + 2] = b2, qTapBefore[h + 3] = b3;
            }

            __m256 w[8], y[8];
            __m128 qW[8], qY[8];
            for (int k = 0; k < 8; ++k)
            {
                if (k >= count)
                {
                    w[k] = y[k] = zero;
                    qW[k] = qY[k] = qZero;
                    continue;
                }
                const int frame = begin + g + k;
                const __m128 pair = _mm_unpacklo_ps (_mm_load_ss (x[0] + frame), _mm_load_ss (x[1] + frame));

                const __m256 a = weight[frame];
                const __m256 yv = _mm256_sub_ps (_mm256_add_ps (_mm256_mul_ps (a, tap[k]), tapBefore[k]), _mm256_mul_ps (a, vY1));
                vY1 = yv;
                const __m256 z = _mm256_add_ps (_mm256_mul_ps (_mm256_sub_ps (one, gc[frame]), yv), _mm256_mul_ps (gc[frame], vZ1));
                vZ1 = z;
                const __m256 input = _mm256_castpd_ps (_mm256_broadcastsd_pd (_mm_castps_pd (pair)));
                w[k] = _mm256_add_ps (_mm256_mul_ps (z, vFeedback), input);
                y[k] = yv;

                const __m128 qa = qWeight[frame];
                const __m128 qyv = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (qa, qTap[k]), qTapBefore[k]), _mm_mul_ps (qa, qY1));
                qY1 = qyv;
                const __m128 qz = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (qOne, qGc[frame]), qyv), _mm_mul_ps (qGc[frame], qZ1));
                qZ1 = qz;
                qW[k] = _mm_add_ps (_mm_mul_ps (qz, qFeedback), _mm_movelh_ps (pair, pair));
                qY[k] = qyv;
            }

            transpose (w);
            transpose (y);
            for (int l = 0; l < 8; ++l)
            {
                _mm256_store_ps (written[l] + g, w[l]);
                _mm256_storeu_ps (out[l] + begin + g, y[l]);
            }
            for (int h = 0; h < count; h += 4)
            {
                _MM_TRANSPOSE4_PS (qW[h], qW[h + 1], qW[h + 2], qW[h + 3]);
                _MM_TRANSPOSE4_PS (qY[h], qY[h + 1], qY[h + 2], qY[h + 3]);
                for (int l = 0; l < 4; ++l)
                {
                    _mm_store_ps (written[8 + l] + g + h, qW[h + l]);
                    _mm_storeu_ps (out[8 + l] + begin + g + h, qY[h + l]);
                }
            }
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

    // Sums in comb order: left lanes 0, 2, ..., 10; right lanes 1, 3, ..., 11.
    for (int g = 0; g < n; g += 8)
    {
        if (g + 8 <= n)
        {
            __m256 left = _mm256_loadu_ps (sumLeft + g), right = _mm256_loadu_ps (sumRight + g);
            for (int l = 0; l < numLanes; l += 2)
            {
                left = _mm256_add_ps (left, _mm256_load_ps (out[l] + g));
                right = _mm256_add_ps (right, _mm256_load_ps (out[l + 1] + g));
            }
            _mm256_storeu_ps (sumLeft + g, left);
            _mm256_storeu_ps (sumRight + g, right);
        }
        else
        {
            for (int h = g; h < n; ++h)
                for (int l = 0; l < numLanes; l += 2)
                {
                    sumLeft[h] += out[l][h];
                    sumRight[h] += out[l + 1][h];
                }
        }
    }

    _mm256_store_ps (y1, vY1);
    _mm256_store_ps (z1, vZ1);
    _mm_store_ps (y1 + 8, qY1);
    _mm_store_ps (z1 + 8, qZ1);
    for (int l = 0; l < numLanes; ++l)
    {
        lanes[l].y1 = y1[l];
        lanes[l].z1 = z1[l];
    }
}

int runAllpassOctets (const float* read, float* write, float* x, float* sum, float weight, int frames, float gain) noexcept
{
    const __m256 g = _mm256_set1_ps (gain), w = _mm256_set1_ps (weight);
    int f = 0;
    for (; f + 8 <= frames; f += 8)
    {
        const __m256 d = _mm256_loadu_ps (read + f);
        const __m256 v = _mm256_add_ps (_mm256_mul_ps (g, d), _mm256_loadu_ps (x + f));
        _mm256_storeu_ps (write + f, v);
        const __m256 y = _mm256_sub_ps (d, _mm256_mul_ps (g, v));
        _mm256_storeu_ps (x + f, y);
        _mm256_storeu_ps (sum + f, _mm256_add_ps (_mm256_loadu_ps (sum + f), _mm256_mul_ps (w, y)));
    }
    return f;
}

void runAllpassChains (AllpassLane (&stages)[2][8], float* const (&x)[2], float* const (&sum)[2], const float (&weight)[8], int n) noexcept
{
    // Each stage over the frames in runs between the wraps of its read and write positions, its line
    // read at from and written at to, in place on the signal, each output weighted into the tap sum.
    const auto runFrames = [] (const float* from, float* to, float* signal, float* tapSum, float gain, float tapWeight, int run) noexcept
    {
        int f = runAllpassOctets (from, to, signal, tapSum, tapWeight, run, gain);
        if (f + 4 <= run)
        {
            const __m128 g = _mm_set1_ps (gain), w = _mm_set1_ps (tapWeight);
            const __m128 d = _mm_loadu_ps (from + f);
            const __m128 v = _mm_add_ps (_mm_mul_ps (g, d), _mm_loadu_ps (signal + f));
            _mm_storeu_ps (to + f, v);
            const __m128 y = _mm_sub_ps (d, _mm_mul_ps (g, v));
            _mm_storeu_ps (signal + f, y);
            _mm_storeu_ps (tapSum + f, _mm_add_ps (_mm_loadu_ps (tapSum + f), _mm_mul_ps (w, y)));
            f += 4;
        }
        for (; f < run; ++f)
        {
            const float d = from[f];
            const float v = gain * d + signal[f];
            to[f] = v;
            signal[f] = d - gain * v;
            tapSum[f] += tapWeight * signal[f];
        }
    };
    for (int c = 0; c < 2; ++c)
        for (int j = 0; j < 8; ++j)
        {
            AllpassLane& stage = stages[c][j];
            const int length = stage.length;
            int write = stage.writeIndex;
            int read = write - stage.delay < 0 ? write - stage.delay + length : write - stage.delay;
            for (int done = 0; done < n;)
            {
                const int run = smaller (n - done, length - (read > write ? read : write));
                runFrames (stage.data + read, stage.data + write, x[c] + done, sum[c] + done, stage.gain, weight[j], run);
                done += run;
                read += run;
                if (read == length)
                    read = 0;
                write += run;
                if (write == length)
                    write = 0;
            }
            stage.writeIndex = write;
        }
}

namespace
{
// The three filters in series, frame by frame, each in its own 128-bit register (lanes left,
// right). Each filter's only recurrence is its own (y from the frames before); what one filter
// hands the next runs forward, so the processor overlaps the three and the frames. (Two filters
// side by side in one 256-bit register, a frame apart, would tie every frame to the one before
// through both filters and the conversions between them.) Frames go in by runs from 0 on.
class BiquadChain
{
public:
    BiquadChain (BiquadPair (&pairs)[3], float* leftRun, float* rightRun) noexcept
        : filters (pairs), left (leftRun), right (rightRun), first (StereoBiquad::fromPair (pairs[0])),
          second (StereoBiquad::fromPair (pairs[1])), third (StereoBiquad::fromPair (pairs[2]))
    {
    }

    void run (int begin, int end) noexcept
    {
        // The filters in locals over the run: a member's memory could be the very float an output
        // is stored to, as far as the compiler knows, and it would go through memory every frame.
        StereoBiquad a = first, b = second, c = third;
        for (int f = begin; f < end; ++f)
        {
            const __m128 y = filterFrame (a, b, c, left, right, f);
            _mm_store_ss (left + f, y);
            _mm_store_ss (right + f, _mm_shuffle_ps (y, y, _MM_SHUFFLE (1, 1, 1, 1)));
        }
        first = a;
        second = b;
        third = c;
    }

    // The filters' memories back.
    void finish() noexcept
    {
        first.store (filters[0]);
        second.store (filters[1]);
        third.store (filters[2]);
    }

private:
    BiquadPair (&filters)[3];
    float* left;
    float* right;
    StereoBiquad first, second, third;
};
} // namespace

void runBiquadsInSeries (BiquadPair (&filters)[3], float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    BiquadChain chain (filters, left, right);
    chain.run (0, n);
    chain.finish();
}

namespace
{
// The LFO step on eight lanes (AVX) or four (SSE, VEX-encoded), the same operations either way.
inline __m256 splat (__m256, float x) noexcept { return _mm256_set1_ps (x); }
inline __m128 splat (__m128, float x) noexcept { return _mm_set1_ps (x); }
inline __m256i splat (__m256i, int x) noexcept { return _mm256_set1_epi32 (x); }
inline __m128i splat (__m128i, int x) noexcept { return _mm_set1_epi32 (x); }
inline __m256 add (__m256 a, __m256 b) noexcept { return _mm256_add_ps (a, b); }
inline __m128 add (__m128 a, __m128 b) noexcept { return _mm_add_ps (a, b); }
inline __m256 mul (__m256 a, __m256 b) noexcept { return _mm256_mul_ps (a, b); }
inline __m128 mul (__m128 a, __m128 b) noexcept { return _mm_mul_ps (a, b); }
inline __m256 quotient (__m256 a, __m256 b) noexcept { return _mm256_div_ps (a, b); }
inline __m128 quotient (__m128 a, __m128 b) noexcept { return _mm_div_ps (a, b); }
inline __m256 both (__m256 a, __m256 b) noexcept { return _mm256_and_ps (a, b); }
inline __m128 both (__m128 a, __m128 b) noexcept { return _mm_and_ps (a, b); }
inline __m256 either (__m256 a, __m256 b) noexcept { return _mm256_or_ps (a, b); }
inline __m128 either (__m128 a, __m128 b) noexcept { return _mm_or_ps (a, b); }
inline __m256 unlike (__m256 a, __m256 b) noexcept { return _mm256_xor_ps (a, b); }
inline __m128 unlike (__m128 a, __m128 b) noexcept { return _mm_xor_ps (a, b); }
inline __m256 less (__m256 a, __m256 b) noexcept { return _mm256_sub_ps (a, b); }
inline __m128 less (__m128 a, __m128 b) noexcept { return _mm_sub_ps (a, b); }
inline __m256 unless (__m256 mask, __m256 a) noexcept { return _mm256_andnot_ps (mask, a); }
inline __m128 unless (__m128 mask, __m128 a) noexcept { return _mm_andnot_ps (mask, a); }
inline __m256 atMost (__m256 a, __m256 b) noexcept { return _mm256_min_ps (a, b); }
inline __m128 atMost (__m128 a, __m128 b) noexcept { return _mm_min_ps (a, b); }
inline __m256 roundedUp (__m256 a) noexcept { return _mm256_ceil_ps (a); }
inline __m128 roundedUp (__m128 a) noexcept { return _mm_ceil_ps (a); }
inline __m256i truncated (__m256 a) noexcept { return _mm256_cvttps_epi32 (a); }
inline __m128i truncated (__m128 a) noexcept { return _mm_cvttps_epi32 (a); }
inline __m256i largest (__m256i a, __m256i b) noexcept { return _mm256_max_epi32 (a, b); }
inline __m128i largest (__m128i a, __m128i b) noexcept { return _mm_max_epi32 (a, b); }
inline __m256i signFilled (__m256i a) noexcept { return _mm256_srai_epi32 (a, 31); }
inline __m128i signFilled (__m128i a) noexcept { return _mm_srai_epi32 (a, 31); }
// Per lane whereSet where the mask's sign bit is set, else whereClear. Written as the instruction
// itself: GCC turns the intrinsic into a compare of the mask with zero followed by the blend,
// which puts two more steps on the LFOs' chain from frame to frame.
inline __m256 pick (__m256 whereClear, __m256 whereSet, __m256 mask) noexcept
{
    __m256 picked;
    asm ("vblendvps %3, %2, %1, %0" : "=x"(picked) : "x"(whereClear), "x"(whereSet), "x"(mask));
    return picked;
}
inline __m128 pick (__m128 whereClear, __m128 whereSet, __m128 mask) noexcept
{
    __m128 picked;
    asm ("vblendvps %3, %2, %1, %0" : "=x"(picked) : "x"(whereClear), "x"(whereSet), "x"(mask));
    return picked;
}
inline __m256 atLeast (__m256 a, __m256 b) noexcept { return _mm256_cmp_ps (a, b, _CMP_GE_OS); }
inline __m128 atLeast (__m128 a, __m128 b) noexcept { return _mm_cmp_ps (a, b, _CMP_GE_OS); }
inline __m256i bitsOf (__m256 a) noexcept { return _mm256_castps_si256 (a); }
inline __m128i bitsOf (__m128 a) noexcept { return _mm_castps_si128 (a); }
inline __m256 floatsOf (__m256i a) noexcept { return _mm256_castsi256_ps (a); }
inline __m128 floatsOf (__m128i a) noexcept { return _mm_castsi128_ps (a); }
inline __m256 converted (__m256i a) noexcept { return _mm256_cvtepi32_ps (a); }
inline __m128 converted (__m128i a) noexcept { return _mm_cvtepi32_ps (a); }
inline __m256i both (__m256i a, __m256i b) noexcept { return _mm256_and_si256 (a, b); }
inline __m128i both (__m128i a, __m128i b) noexcept { return _mm_and_si128 (a, b); }
inline __m256i minus (__m256i a, __m256i b) noexcept { return _mm256_sub_epi32 (a, b); }
inline __m128i minus (__m128i a, __m128i b) noexcept { return _mm_sub_epi32 (a, b); }
inline __m256i wrappedProduct (__m256i a, __m256i b) noexcept { return _mm256_mullo_epi32 (a, b); }
inline __m128i wrappedProduct (__m128i a, __m128i b) noexcept { return _mm_mullo_epi32 (a, b); }
inline __m256i equal (__m256i a, __m256i b) noexcept { return _mm256_cmpeq_epi32 (a, b); }
inline __m128i equal (__m128i a, __m128i b) noexcept { return _mm_cmpeq_epi32 (a, b); }
inline __m256i greater (__m256i a, __m256i b) noexcept { return _mm256_cmpgt_epi32 (a, b); }
inline __m128i greater (__m128i a, __m128i b) noexcept { return _mm_cmpgt_epi32 (a, b); }
inline __m256i plus (__m256i a, __m256i b) noexcept { return _mm256_add_epi32 (a, b); }
inline __m128i plus (__m128i a, __m128i b) noexcept { return _mm_add_epi32 (a, b); }
inline int smallestLane (__m128i a) noexcept
{
    a = _mm_min_epi32 (a, _mm_shuffle_epi32 (a, _MM_SHUFFLE (1, 0, 3, 2)));
    a = _mm_min_epi32 (a, _mm_shuffle_epi32 (a, _MM_SHUFFLE (2, 3, 0, 1)));
    return _mm_cvtsi128_si32 (a);
}
inline int smallestLane (__m256i a) noexcept
{
    return smallestLane (_mm_min_epi32 (_mm256_castsi256_si128 (a), _mm256_extracti128_si256 (a, 1)));
}
inline bool anySign (__m256 a) noexcept { return _mm256_movemask_ps (a) != 0; }
inline bool anySign (__m128 a) noexcept { return _mm_movemask_ps (a) != 0; }
inline bool anySet (__m256i a) noexcept { return _mm256_movemask_epi8 (a) != 0; }
inline bool anySet (__m128i a) noexcept { return _mm_movemask_epi8 (a) != 0; }
inline void loadLanes (const float* from, __m256& to) noexcept { to = _mm256_loadu_ps (from); }
inline void loadLanes (const float* from, __m128& to) noexcept { to = _mm_loadu_ps (from); }
inline void loadLanes (const std::uint32_t* from, __m256i& to) noexcept { to = _mm256_loadu_si256 (reinterpret_cast<const __m256i*> (from)); }
inline void loadLanes (const std::uint32_t* from, __m128i& to) noexcept { to = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (from)); }
inline void storeLanes (float* to, __m256 from) noexcept { _mm256_storeu_ps (to, from); }
inline void storeLanes (float* to, __m128 from) noexcept { _mm_storeu_ps (to, from); }
inline void storeLanes (std::uint32_t* to, __m256i from) noexcept { _mm256_storeu_si256 (reinterpret_cast<__m256i*> (to), from); }
inline void storeLanes (std::uint32_t* to, __m128i from) noexcept { _mm_storeu_si128 (reinterpret_cast<__m128i*> (to), from); }

template <int width>
struct VectorOf;
template <>
struct VectorOf<8>
{
    using Floats = __m256;
    using Ints = __m256i;
};
template <>
struct VectorOf<4>
{
    using Floats = __m128;
    using Ints = __m128i;
};

// Lanes first to first + width of the LFOs. Each lane keeps the seed and slope magnitude of its
// next draw (RandomTriangleLfo::drawDuration and step: the seed times 16807, U from its low 31
// bits, duration U * P * 0.2 + P * 0.8, magnitude 1 / duration).
template <int width>
struct LfoGroup
{
    using F = typename VectorOf<width>::Floats;
    using I = typename VectorOf<width>::Ints;

    F value, slope, magnitude, duration, travel, travelShare;
    I seed, nextSeed;
    I turnAt;   // the frame of the coming batch (from its first, 0) at which each lane should turn
    F again;    // all bits set in the lanes that turned on the frame before the coming batch

    void load (const LfoLanes& lanes, int first) noexcept
    {
        loadLanes (lanes.value + first, value);
        loadLanes (lanes.slope + first, slope);
        loadLanes (lanes.seed + first, seed);
        loadLanes (lanes.travel + first, travel);
        travelShare = mul (travel, splat (travel, 0.8f));
        nextSeed = seedAfter (seed);
        duration = durationFor (nextSeed);
        magnitude = quotient (splat (value, 1.0f), duration);
        if (lanes.forecastKnown)
        {
            loadLanes (reinterpret_cast<const std::uint32_t*> (lanes.forecast + first), turnAt);
            I turned;
            loadLanes (reinterpret_cast<const std::uint32_t*> (lanes.justTurned + first), turned);
            again = floatsOf (turned);
        }
        else
        {
            forecastFromScratch();
        }
    }

    void store (LfoLanes& lanes, int first) const noexcept
    {
        storeLanes (lanes.value + first, value);
        storeLanes (lanes.slope + first, slope);
        storeLanes (lanes.seed + first, seed);
        storeLanes (reinterpret_cast<std::uint32_t*> (lanes.forecast + first), turnAt);
        storeLanes (reinterpret_cast<std::uint32_t*> (lanes.justTurned + first), bitsOf (again));
    }

    static I seedAfter (I s) noexcept { return wrappedProduct (s, splat (s, 16807)); }

    F durationFor (I drawSeed) const noexcept
    {
        const F u = mul (converted (both (drawSeed, splat (drawSeed, 0x7fffffff))), splat (value, 4.65661287e-10f));
        return add (mul (mul (u, travel), splat (value, 0.2f)), travelShare);
    }


    // The sign bit set in the lanes at a turn, |value| >= 1: as integers, 0x3f7fffff less the
    // bits of |value| turns negative.
    static F atTurn (F v) noexcept
    {
        return floatsOf (minus (splat (I {}, 0x3f7fffff), both (bitsOf (v), splat (I {}, 0x7fffffff))));
    }

    // The slope a lane at a turn takes: the drawn magnitude, negative where the value is positive.
    F drawnFor (F v) const noexcept { return pick (either (magnitude, splat (v, -0.0f)), magnitude, v); }

    static F reachesTurn (F v) noexcept
    {
        return atLeast (both (v, floatsOf (splat (I {}, 0x7fffffff))), splat (v, 1.0f));
    }

    // The forecast from the lanes as they stand. Moving by its slope, a lane's value first has
    // |value| >= 1 after about (1 - value * sign(slope)) / |slope| frames, rounded up (0 where it
    // is there already, at most 2^30). A lane there already against its slope got there by
    // turning on the frame before (see runForecast).
    void forecastFromScratch() noexcept
    {
        const F signBit = splat (value, -0.0f);
        const F distance = less (splat (value, 1.0f), unlike (value, both (slope, signBit)));
        const F frames = atMost (roundedUp (quotient (distance, unless (signBit, slope))), splat (value, 1073741824.0f));
        const F there = reachesTurn (value);
        turnAt = largest (truncated (unless (there, frames)), splat (I {}, 0));
        again = both (there, floatsOf (signFilled (bitsOf (unlike (value, slope)))));
    }

    // Up to the frames [begin, end) as forecast: each lane moves by its slope until the frame
    // turnAt, from which on it moves by the slope drawn for it. No choice depends on the values,
    // so the chain from frame to frame is only the addition.
    //
    // The drawn slope has the magnitude of the lane's next draw and the sign the scalar step gives
    // it, against the side of the turn: a lane that turns on a later frame than the first moved
    // there by its slope from |value| < 1, so it reached the side its slope points to; one that
    // turns on the first frame did so too, unless it turned on the frame before and is still
    // beyond 1 (again), where its slope already points away from that side.
    //
    // A forecast turn is right where, for every lane and frame run, the value before the frame's
    // step has |value| >= 1 exactly on the frame turnAt. Only then are the frames kept (the values
    // stored stay either way) and the slopes, seeds and forecasts moved on; it returns the frames
    // run. Otherwise it returns 0 and leaves the group as it was. A lane forecast to turn twice in a
    // row (its first turn leaving it beyond 1) ends the batch after its first turn, so that the
    // second comes first in the next.
    template <bool keep, typename Along>
    __attribute__ ((always_inline)) int runForecast (int begin, int end, float (*values)[width], const Along& along) noexcept
    {
        const F signBit = splat (value, -0.0f);
        const F first = slope;
        const F flip = both (both (again, floatsOf (equal (turnAt, splat (I {}, 0)))), signBit);
        const F drawn = pick (either (magnitude, signBit), magnitude, unlike (first, flip));

        // Where a lane forecast to turn in the batch then is (beyond 1, roughly), whether its turn
        // leaves it beyond 1 still, and the frame of its turn after that: it travels 1 + beyond at
        // its new slope, (1 + beyond) * duration frames, or turns again at once. The batch ends
        // before any lane's second turn.
        const F beyond = both (add (value, mul (converted (turnAt), first)), floatsOf (splat (I {}, 0x7fffffff)));
        const F twice = atLeast (less (beyond, magnitude), splat (value, 1.0f));
        const F sweep = atMost (roundedUp (mul (add (beyond, splat (value, 1.0f)), duration)), splat (value, 1073741824.0f));
        const I secondTurn = plus (turnAt, bitsOf (pick (floatsOf (truncated (sweep)), floatsOf (splat (I {}, 1)), twice)));
        int n = end - begin;
        const I turning = greater (splat (I {}, n), turnAt);
        n = smaller (n, smallestLane (bitsOf (pick (floatsOf (splat (I {}, n)), floatsOf (secondTurn), floatsOf (turning)))));

        // The draw after the next, for the lanes that take theirs.
        const I following = seedAfter (nextSeed);
        const F durationAfter = durationFor (following);
        const F magnitudeAfter = quotient (splat (value, 1.0f), durationAfter);

        F v = value;
        F wrong = floatsOf (splat (I {}, 0));
        I frame = splat (I {}, 0);
        for (int f = begin; f < begin + n; ++f)
        {
            const F before = floatsOf (greater (turnAt, frame));
            wrong = either (wrong, unlike (reachesTurn (v), floatsOf (equal (turnAt, frame))));
            v = add (v, pick (drawn, first, before));
            if constexpr (keep)
                storeLanes (values[f], v);
            along (f);
            frame = minus (frame, splat (I {}, -1));
        }
        if (anySign (wrong))
            return 0;

        value = v;
        const I frames = splat (I {}, n);
        const F turned = floatsOf (greater (frames, turnAt));
        slope = pick (first, drawn, turned);
        seed = bitsOf (pick (floatsOf (seed), floatsOf (nextSeed), turned));
        nextSeed = bitsOf (pick (floatsOf (nextSeed), floatsOf (following), turned));
        magnitude = pick (magnitude, magnitudeAfter, turned);
        const I next = bitsOf (pick (floatsOf (turnAt), floatsOf (secondTurn), turned));
        duration = pick (duration, durationAfter, turned);
        again = both (turned, floatsOf (equal (turnAt, splat (I {}, n - 1))));
        turnAt = largest (minus (next, frames), splat (I {}, 0));
        return n;
    }

    // Frames [begin, end) one by one, each turn taking its draw and working out the next one at
    // once: slower than runForecast() where turns come close together, but right however close.
    template <bool keep>
    void runTurnByTurn (int begin, int end, float (*values)[width]) noexcept
    {
        for (int f = begin; f < end; ++f)
        {
            const F turning = atTurn (value);
            if (anySign (turning))
            {
                const F drawn = drawnFor (value);
                slope = pick (slope, drawn, turning);
                seed = bitsOf (pick (floatsOf (seed), floatsOf (nextSeed), turning));
                nextSeed = bitsOf (pick (floatsOf (nextSeed), floatsOf (seedAfter (nextSeed)), turning));
                const F drawDuration = durationFor (nextSeed);
                duration = pick (duration, drawDuration, turning);
                magnitude = pick (magnitude, quotient (splat (value, 1.0f), drawDuration), turning);
            }
            value = add (value, slope);
            if constexpr (keep)
                storeLanes (values[f], value);
        }
    }

    // Frames [begin, end) where no lane can reach a turn: the value only moves by the slope.
    template <bool keep>
    __attribute__ ((always_inline)) void glide (int begin, int end, float (*values)[width]) noexcept
    {
        for (int f = begin; f < end; ++f)
        {
            value = add (value, slope);
            if constexpr (keep)
                storeLanes (values[f], value);
        }
        turnAt = largest (minus (turnAt, splat (I {}, end - begin)), splat (I {}, 0));
        again = floatsOf (splat (I {}, 0));
    }

    // True when no lane can reach a turn within n frames: each frame moves a value below 1 in
    // magnitude by at most |slope| and half a step of 2^-23, and the bound is taken with room to
    // spare for its own rounding.
    bool glidesFor (int n) const noexcept
    {
        const F magnitudeBits = floatsOf (splat (I {}, 0x7fffffff));
        const F reach = add (both (value, magnitudeBits),
                             mul (splat (value, static_cast<float> (n)), add (both (slope, magnitudeBits), splat (value, 1.0f / 8388608.0f))));
        return ! anySet (bitsOf (atLeast (reach, splat (value, 0.99999f))));
    }
};

// One batch of up to the frames [begin, end) for both groups; the narrow one glides when it cannot
// turn. Returns the frames run, or 0, leaving the groups as they were, when the batch must be run
// again turn by turn.
template <bool keep, bool narrowGlides>
__attribute__ ((always_inline)) inline int runLfoBatch (LfoGroup<8>& wide, LfoGroup<4>& narrow, float (*wideValues)[8],
                                                        float (*narrowValues)[4], int begin, int end) noexcept
{
    if constexpr (narrowGlides)
    {
        // One loop for both: the narrow lanes' additions ride along the wide lanes' chain.
        LfoGroup<4> s = narrow;
        const auto glideAlong = [&s, narrowValues] (int f) noexcept
        {
            s.value = add (s.value, s.slope);
            if constexpr (keep)
                storeLanes (narrowValues[f], s.value);
        };
        const int n = wide.runForecast<keep> (begin, end, wideValues, glideAlong);
        if (n == 0)
            return 0;
        s.turnAt = largest (minus (s.turnAt, splat (s.turnAt, n)), splat (s.turnAt, 0));
        narrow = s;
        return n;
    }
    else
    {
        // The wide group first; the narrow one runs as many frames, forecasting no split of its own
        // there (where it would split, its check fails and both run again).
        const auto nothing = [] (int) noexcept {};
        LfoGroup<8> w = wide;
        LfoGroup<4> s = narrow;
        const int n = w.runForecast<keep> (begin, end, wideValues, nothing);
        if (n == 0 || s.runForecast<keep> (begin, begin + n, narrowValues, nothing) != n)
            return 0;
        wide = w;
        narrow = s;
        return n;
    }
}

template <bool keep, bool narrowGlides, typename Alongside>
void runLfoFrames (LfoGroup<8>& wide, LfoGroup<4>& narrow, float (*wideValues)[8], float (*narrowValues)[4], int n,
                   Alongside& alongside) noexcept
{
    // Up to 32 frames a batch; a batch ends before any lane's second turn in it, so that each lane
    // turns at most once. Where the forecast is off by a frame (its rounding against the values'),
    // the batch runs again, about once in ten thousand batches.
    constexpr int batch = 32;
    for (int begin = 0; begin < n;)
    {
        const int end = smaller (begin + batch, n);
        int done = runLfoBatch<keep, narrowGlides> (wide, narrow, wideValues, narrowValues, begin, end);
        if (done == 0)
        {
            wide.runTurnByTurn<keep> (begin, end, wideValues);
            wide.forecastFromScratch();
            if constexpr (narrowGlides)
                narrow.glide<keep> (begin, end, narrowValues);
            else
                narrow.runTurnByTurn<keep> (begin, end, narrowValues);
            narrow.forecastFromScratch();
            done = end - begin;
        }
        alongside (begin, begin + done);
        begin += done;
    }
}

template <bool keep, typename Alongside>
void runLfoFrames (LfoGroup<8>& wide, LfoGroup<4>& narrow, float (*wideValues)[8], float (*narrowValues)[4], int n,
                   Alongside& alongside) noexcept
{
    if (narrow.glidesFor (n))
        runLfoFrames<keep, true> (wide, narrow, wideValues, narrowValues, n, alongside);
    else
        runLfoFrames<keep, false> (wide, narrow, wideValues, narrowValues, n, alongside);
}

// Lanes 0 to 3 (the first four modulators, slow enough that most blocks hold no turn for them)
// are the narrow group, 4 to 11 the wide one. After each batch of frames, alongside(begin, end)
// runs, so that a recurrence of its own overlaps the LFOs' chains.
template <typename Alongside>
void runLfosWith (LfoLanes& lanes, CombModulation* modulation, float depth, float damp2, int n, Alongside&& alongside) noexcept
{
    LfoGroup<8> wide;
    LfoGroup<4> narrow;
    wide.load (lanes, 4);
    narrow.load (lanes, 0);

    if (modulation == nullptr)
    {
        alignas (32) float wideValues[combStretch][8];
        alignas (16) float narrowValues[combStretch][4];
        runLfoFrames<false> (wide, narrow, wideValues, narrowValues, n, alongside);
    }
    else
    {
        runLfoFrames<true> (wide, narrow, modulation->wide, modulation->narrow, n, alongside);
        modulation->depth = depth;
        modulation->damp2 = damp2;
    }

    wide.store (lanes, 4);
    narrow.store (lanes, 0);
    lanes.forecastKnown = true;
}
} // namespace

void runLfos (LfoLanes& lanes, int n) noexcept
{
    runLfosWith (lanes, nullptr, 0.0f, 0.0f, n, [] (int, int) {});
}

void runLfosInto (LfoLanes& lanes, CombModulation& modulation, int first, int end) noexcept
{
    if (end <= first)
        return;
    LfoGroup<8> wide;
    LfoGroup<4> narrow;
    wide.load (lanes, 4);
    narrow.load (lanes, 0);
    const auto nothing = [] (int, int) {};
    runLfoFrames<true> (wide, narrow, modulation.wide + first, modulation.narrow + first, end - first, nothing);
    wide.store (lanes, 4);
    narrow.store (lanes, 0);
    lanes.forecastKnown = true;
}

void runLfosAndBiquads (LfoLanes& lanes, CombModulation& modulation, float depth, float damp2, BiquadPair (&filters)[3],
                        float* left, float* right, int n) noexcept
{
    if (n <= 0)
        return;
    BiquadChain chain (filters, left, right);
    runLfosWith (lanes, &modulation, depth, damp2, n, [&chain] (int begin, int end) { chain.run (begin, end); });
    chain.finish();
}
} // namespace halvane::dsp::avx2
