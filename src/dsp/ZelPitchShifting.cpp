/*
 * Runs the crossfaded two-reader pitch shifter for one frame, for a run of frames, or for up to
 * four shifters side by side. A frame keeps one order throughout: both phases move, the crossfade
 * state may restart a reader at phase 0, the input goes into both lines, the readers take their
 * taps and the squared gains mix them. The scalar forms share advanceCrossfade and readPosition,
 * while the SSE2 form repeats the same arithmetic with masks, so a change to one has to be made in
 * the other too. The AVX form loads the state into lanes, lets kernels run it and stores it back
 * for the first count shifters.
 */
#include "dsp/ZelPitchShifting.h"

#include "dsp/Avx2Kernels.h"
#include "dsp/DspMath.h"

#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

ZelPitchShifting::ZelPitchShifting()
{
    setSampleRate (44100.0f);
}

void ZelPitchShifting::setSampleRate (float fs)
{
    crossfadeWidth = 1.0f / static_cast<float> (crossfadeDivisor);
    // Both lines need the same rate: the phase increment is taken from line A's length alone, and
    // the vector forms use that one length for both lines.
    lineA.setSampleRate (fs);
    lineB.setSampleRate (fs);
}

namespace
{
// One frame of the two readers' phases and their crossfade, on the shifter's state wherever it is
// kept (its members, or locals over a stretch). Returns e, the gain of reader A.
inline float advanceCrossfade (float& phaseA, float& phaseB, float& width, int& state, std::uint32_t& seed,
                               int divisor, float inc) noexcept
{
    // min(1, phase + inc), written out: std::fmin is a library call here.
    const float nextA = phaseA + inc;
    const float nextB = phaseB + inc;
    // A phase stops at 1, so a reader that has finished its sweep waits there until the state
    // machine sets it back to 0.
    phaseA = nextA < 1.0f ? nextA : 1.0f;
    phaseB = nextB < 1.0f ? nextB : 1.0f;

    const float x0 = width;
    float e = 0.0f;
    // At most one state change happens per frame, and the new state is first acted on in the next
    // one. From phase 0 with x0 = 0.5 and inc = 0.25, phase A gives 0.25 (e = 0.5), 0.5 (e = 1, to
    // state 1), 0.75 (e = 1, B restarts, to state 2) and 1 (e = 0, to state 3).
    switch (state)
    {
        case 0: // A fades in
            if (phaseA < x0)
            {
                e = phaseA / x0;
            }
            else
            {
                state = 1;
                e = 1.0f;
            }
            break;

        case 1: // A alone
            e = 1.0f;
            if (phaseA > 1.0f - x0)
            {
                // B jumps back to the start of its sweep while e is 1, so its own gain is 0 and
                // the jump is not heard. As the phases have already moved, B reads at exactly 0 in
                // this frame.
                phaseB = 0.0f;
                state = 2;
            }
            break;

        case 2: // A hands over to B
            // The clamp to 1 is what ends the fade: once phase A sits at 1 the first test fails
            // and B plays alone.
            if (phaseA < 1.0f && phaseA > 1.0f - x0)
            {
                e = (1.0f - phaseA) / x0;
            }
            else
            {
                state = 3;
                e = 0.0f;
            }
            break;

        default: // B alone
            e = 0.0f;
            if (phaseB > 1.0f - x0)
            {
                // The mirror of state 1: A restarts while its gain e is 0.
                phaseA = 0.0f;
                state = 0;
                seed = halvane::dsp::nextSeed16807 (seed);
                const float u = halvane::dsp::unitFromSeed (seed);
                const auto d = static_cast<float> (divisor);
                // With d = 2 and u = 0.5 this is 0.5 - 0.125 = 0.375. The width stays above zero,
                // which the divisions by x0 rely on, and it serves both A's coming fade in and its
                // later fade out.
                width = 1.0f / d - u / (2.0f * d);
            }
            break;
    }

    return e;
}

// Where a reader with this phase reads in its line, 0..1 (a downward shift moves half as fast).
inline float readPosition (float phase, bool down) noexcept
{
    // At phase 0.25 a downward shift reads at 0.125 and an upward one at 0.75. A restart at phase
    // 0 therefore begins at the newest sample going down and at the oldest going up.
    const float g = down ? 0.5f * phase : 1.0f - phase;
    return g < 0.0f ? 0.0f : (g > 1.0f ? 1.0f : g);
}

// One reader's step of PitchDelayLine::process on local copies of its state.
struct Reader
{
    // Points into the line's own storage, so samples written by step land there at once; only
    // writeIndex and memory are copies that must be stored back.
    float* buffer;
    int writeIndex;
    float memory;
    int length;

    float step (float x, float position) noexcept
    {
        return PitchDelayLine::step (buffer, length, writeIndex, memory, x, position);
    }
};
} // namespace

float ZelPitchShifting::process (float x, float shift) noexcept
{
    // Only the size of the shift sets the speed of the phases; its sign picks the reading
    // direction below. A shift of 0 leaves the phases standing still.
    const float inc = std::fabs (shift) / static_cast<float> (lineA.getLength());
    // Has to come before the reads, so that a reader restarted in this frame already reads from
    // its new position.
    const float e = advanceCrossfade (phaseA, phaseB, crossfadeWidth, state, seed, crossfadeDivisor, inc);

    const bool down = shift < 0.0f;
    const float yA = lineA.process (x, readPosition (phaseA, down));
    const float yB = lineB.process (x, readPosition (phaseB, down));
    const float f = 1.0f - e;
    // The gains are squared: at e = 0.5 each reader weighs 0.25, and at e = 1 or 0 one of them
    // drops out.
    return yA * (e * e) + yB * (f * f);
}

void ZelPitchShifting::process (const float* x, float* y, int n, float shift) noexcept
{
    Reader a { lineA.buffer.data(), lineA.writeIndex, lineA.memory, lineA.length };
    Reader b { lineB.buffer.data(), lineB.writeIndex, lineB.memory, lineB.length };
    float pa = phaseA, pb = phaseB, x0 = crossfadeWidth;
    int st = state;

    const float inc = std::fabs (shift) / static_cast<float> (lineA.getLength());
    const bool down = shift < 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The seed is passed as the member itself, unlike the other state, so it is not among the
        // values stored back after the loop.
        const float e = advanceCrossfade (pa, pb, x0, st, seed, crossfadeDivisor, inc);

        const float yA = a.step (x[i], readPosition (pa, down));
        const float yB = b.step (x[i], readPosition (pb, down));
        const float f = 1.0f - e;
        y[i] = yA * (e * e) + yB * (f * f);
    }

    lineA.writeIndex = a.writeIndex;
    lineA.memory = a.memory;
    lineB.writeIndex = b.writeIndex;
    lineB.memory = b.memory;
    phaseA = pa;
    phaseB = pb;
    crossfadeWidth = x0;
    state = st;
}

void ZelPitchShifting::processSideBySide (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                          float* const (&y)[4], const float (&shift)[4], int count, int n,
                                          halvane::dsp::SimdPath path) noexcept
{
    switch (path)
    {
        case halvane::dsp::SimdPath::scalar:
            for (int k = 0; k < count; ++k)
                shifters[k]->process (x[k], y[k], n, shift[k]);
            break;
        case halvane::dsp::SimdPath::sse2:
            processSideBySideSse2 (shifters, x, y, shift, count, n);
            break;
        case halvane::dsp::SimdPath::avx2:
            processSideBySideAvx2 (shifters, x, y, shift, count, n, false);
            break;
        case halvane::dsp::SimdPath::avx512:
            processSideBySideAvx2 (shifters, x, y, shift, count, n, true);
            break;
    }
}

void ZelPitchShifting::processSideBySideAvx2 (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                              float* const (&y)[4], const float (&shift)[4], int count, int n,
                                              [[maybe_unused]] bool avx512) noexcept
{
#if HALVANE_HAS_AVX2_PATH
    halvane::dsp::PitchShifterLanes lanes;
    const int length = shifters[0]->lineA.length;
    lanes.length = length;
    // All four shifters are loaded even when count is 2, so every pointer must lead to a shifter
    // with built lines, and all four shifts must be set.
    for (int k = 0; k < 4; ++k)
    {
        ZelPitchShifting& z = *shifters[k];
        lanes.lineA[k] = z.lineA.buffer.data();
        lanes.lineB[k] = z.lineB.buffer.data();
        lanes.writeIndex[k] = z.lineA.writeIndex;   // line B's is the same
        lanes.phaseA[k] = z.phaseA;
        lanes.phaseB[k] = z.phaseB;
        lanes.memoryA[k] = z.lineA.memory;
        lanes.memoryB[k] = z.lineB.memory;
        lanes.width[k] = z.crossfadeWidth;
        lanes.state[k] = z.state;
        lanes.seed[k] = z.seed;
        lanes.divisor[k] = z.crossfadeDivisor;
        lanes.inc[k] = std::fabs (shift[k]) / static_cast<float> (length);
        lanes.down[k] = shift[k] < 0.0f;
    }

    // Frames already produced by the first kernel; the second one carries on from the state left
    // in lanes.
    int done = 0;
#if HALVANE_HAS_AVX512_PATH
    // The AVX-512 form takes the frames before any crossfade changes its state and leaves the rest
    // to the AVX2 one.
    if (avx512)
        done = halvane::dsp::avx512::runPitchShifters (lanes, x, y, count, n);
#endif
    if (done < n)
    {
        // Only the used shifters' runs move on: the others' pointers need not point anywhere.
        const auto on = [done, count] (auto* run, int k) { return k < count ? run + done : run; };
        // With count = 2 and done = 32, the first two runs start at frame 32 and the last two
        // pointers are handed on unchanged.
        const float* const rest[4] = { on (x[0], 0), on (x[1], 1), on (x[2], 2), on (x[3], 3) };
        float* const restOut[4] = { on (y[0], 0), on (y[1], 1), on (y[2], 2), on (y[3], 3) };
        halvane::dsp::avx2::runPitchShifters (lanes, rest, restOut, count, n - done);
    }

    // Shifters from count on are not stored back, so their state stays as it was. Both lines
    // receive the one write index kept per lane.
    for (int k = 0; k < count; ++k)
    {
        ZelPitchShifting& z = *shifters[k];
        z.lineA.writeIndex = lanes.writeIndex[k];
        z.lineB.writeIndex = lanes.writeIndex[k];
        z.lineA.memory = lanes.memoryA[k];
        z.lineB.memory = lanes.memoryB[k];
        z.phaseA = lanes.phaseA[k];
        z.phaseB = lanes.phaseB[k];
        z.crossfadeWidth = lanes.width[k];
        z.state = lanes.state[k];
        z.seed = lanes.seed[k];
    }
#else
    processSideBySideSse2 (shifters, x, y, shift, count, n);
#endif
}

void ZelPitchShifting::processSideBySideSse2 (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                              float* const (&y)[4], const float (&shift)[4], int count, int n) noexcept
{
#if defined(__SSE2__) || defined(_M_X64)
    // The caller must keep n within this bound, because the frame buffer out is sized from it.
    constexpr int maxFrames = 128;
    // Collects one value from each shifter, with shifter k in lane k; that order holds for every
    // vector below.
    const auto lanes = [&] (auto member) {
        return _mm_setr_ps (member (*shifters[0]), member (*shifters[1]), member (*shifters[2]), member (*shifters[3]));
    };

    __m128 pa = lanes ([] (const ZelPitchShifting& z) { return z.phaseA; });
    __m128 pb = lanes ([] (const ZelPitchShifting& z) { return z.phaseB; });
    __m128 x0 = lanes ([] (const ZelPitchShifting& z) { return z.crossfadeWidth; });
    __m128 memoryA = lanes ([] (const ZelPitchShifting& z) { return z.lineA.memory; });
    __m128 memoryB = lanes ([] (const ZelPitchShifting& z) { return z.lineB.memory; });
    __m128i st = _mm_setr_epi32 (shifters[0]->state, shifters[1]->state, shifters[2]->state, shifters[3]->state);

    const int length = shifters[0]->lineA.length;
    float* lineA[4];
    float* lineB[4];
    alignas (16) int writeA[4], writeB[4];
    alignas (16) float inc[4], down[4];
    for (int k = 0; k < 4; ++k)
    {
        lineA[k] = shifters[k]->lineA.buffer.data();
        lineB[k] = shifters[k]->lineB.buffer.data();
        writeA[k] = shifters[k]->lineA.writeIndex;
        writeB[k] = shifters[k]->lineB.writeIndex;
        inc[k] = std::fabs (shift[k]) / static_cast<float> (length);
        // Any negative number would do here: the comparison with zero below turns it into a full
        // lane mask.
        down[k] = shift[k] < 0.0f ? -1.0f : 0.0f;
    }

    const __m128 vInc = _mm_load_ps (inc);
    const __m128 isDown = _mm_cmplt_ps (_mm_load_ps (down), _mm_setzero_ps());
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f), half = _mm_set1_ps (0.5f);
    const __m128 lengthLessOne = _mm_set1_ps (static_cast<float> (length - 1));
    const __m128i vLength = _mm_set1_epi32 (length), vLast = _mm_set1_epi32 (length - 1);
    const __m128i ones = _mm_set1_epi32 (1);
    const __m128i state0 = _mm_setzero_si128(), state1 = ones, state2 = _mm_set1_epi32 (2), state3 = _mm_set1_epi32 (3);
    // A bitwise choice, so each mask lane must be all ones or all zeros, as the comparisons
    // produce.
    const auto select = [] (__m128 mask, __m128 a, __m128 b) { return _mm_or_ps (_mm_and_ps (mask, a), _mm_andnot_ps (mask, b)); };
    const auto selectInt = [] (__m128i mask, __m128i a, __m128i b) { return _mm_or_si128 (_mm_and_si128 (mask, a), _mm_andnot_si128 (mask, b)); };

    // g = down ? 0.5 * phase : 1 - phase, then g < 0 ? 0 : (g > 1 ? 1 : g).
    const auto position = [&] (__m128 phase)
    {
        const __m128 g = select (isDown, _mm_mul_ps (half, phase), _mm_sub_ps (one, phase));
        const __m128 nonNegative = _mm_andnot_ps (_mm_cmplt_ps (g, zero), g);
        return select (_mm_cmpgt_ps (g, one), one, nonNegative);
    };

    // One reader's frame (PitchDelayLine::process), after x was written at the write position.
    const auto read = [&] (float* const (&line)[4], __m128i write, __m128 positionValue, __m128& memory)
    {
        const __m128 d = _mm_mul_ps (lengthLessOne, positionValue);
        const __m128i whole = _mm_cvttps_epi32 (d);
        __m128i r = _mm_sub_epi32 (write, whole);
        r = _mm_add_epi32 (r, _mm_and_si128 (_mm_cmplt_epi32 (r, _mm_setzero_si128()), vLength));
        const __m128i atStart = _mm_cmpeq_epi32 (r, _mm_setzero_si128());
        const __m128i r2 = selectInt (atStart, vLast, _mm_sub_epi32 (r, ones));
        // True when whole is length - 1. The sample before the tap would then wrap round to the
        // one just written, the newest in the line, so the tap is used without interpolation.
        const __m128 oldest = _mm_castsi128_ps (_mm_cmpgt_epi32 (whole, _mm_sub_epi32 (vLast, ones)));

        alignas (16) int ri[4], r2i[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (r2i), r2);
        __m128 tap, tapBefore;
        // The pair load needs r2 and r next to each other. Where r is 0, r2 is the last index and
        // a pair read from there would run past the end of the line, so one such lane sends all
        // four through the single loads.
        if (_mm_movemask_epi8 (atStart) == 0)
        {
            // Both taps side by side in every line: four pairs (before, tap), then unzipped.
            const auto pair = [&] (int k) { return reinterpret_cast<const __m64*> (line[k] + r2i[k]); };
            const __m128 p01 = _mm_loadh_pi (_mm_loadl_pi (zero, pair (0)), pair (1));
            const __m128 p23 = _mm_loadh_pi (_mm_loadl_pi (zero, pair (2)), pair (3));
            tapBefore = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (2, 0, 2, 0));
            tap = _mm_shuffle_ps (p01, p23, _MM_SHUFFLE (3, 1, 3, 1));
        }
        else
        {
            _mm_store_si128 (reinterpret_cast<__m128i*> (ri), r);
            tap = _mm_setr_ps (line[0][ri[0]], line[1][ri[1]], line[2][ri[2]], line[3][ri[3]]);
            tapBefore = _mm_setr_ps (line[0][r2i[0]], line[1][r2i[1]], line[2][r2i[2]], line[3][r2i[3]]);
        }

        // This is 1 minus the fraction of d. The order of these operations matters, since
        // regrouping them could change the rounding and break the bit-for-bit match with the
        // scalar form.
        const __m128 a = _mm_add_ps (_mm_sub_ps (_mm_cvtepi32_ps (whole), d), one);
        const __m128 interpolated = _mm_sub_ps (_mm_add_ps (_mm_mul_ps (a, tap), tapBefore), _mm_mul_ps (a, memory));
        memory = select (oldest, tap, interpolated);
        return memory;
    };

    alignas (16) float out[maxFrames + 3][4];
    for (int i = 0; i < n; ++i)
    {
        // _mm_min_ps (a, b) yields a < b ? a : b, the same choice as the scalar clamp, so the
        // order of the operands matters.
        pa = _mm_min_ps (_mm_add_ps (pa, vInc), one);
        pb = _mm_min_ps (_mm_add_ps (pb, vInc), one);

        // The masks are taken from the state before this frame and used to the end of the step,
        // even after st has been replaced, so a lane makes one transition at most.
        const __m128 s0 = _mm_castsi128_ps (_mm_cmpeq_epi32 (st, state0));
        const __m128 s1 = _mm_castsi128_ps (_mm_cmpeq_epi32 (st, state1));
        const __m128 s2 = _mm_castsi128_ps (_mm_cmpeq_epi32 (st, state2));
        const __m128 s3 = _mm_castsi128_ps (_mm_cmpeq_epi32 (st, state3));
        const __m128 oneLessWidth = _mm_sub_ps (one, x0);

        const __m128 fadingIn = _mm_cmplt_ps (pa, x0);                                            // state 0
        const __m128 handsOver = _mm_cmpgt_ps (pa, oneLessWidth);                                 // state 1
        const __m128 fadingOut = _mm_and_ps (_mm_cmplt_ps (pa, one), handsOver);                  // state 2
        // Already limited to state 3, because it is used below without a further mask; handsOver
        // is not, and needs s1 beside it.
        const __m128 takesBack = _mm_and_ps (s3, _mm_cmpgt_ps (pb, oneLessWidth));               // state 3

        // e: pa / x0 fading in, 1 alone, (1 - pa) / x0 fading out, 0 otherwise.
        const __m128 ramp = _mm_div_ps (select (s0, pa, _mm_sub_ps (one, pa)), x0);
        __m128 e = _mm_and_ps (s2, _mm_and_ps (fadingOut, ramp));
        e = select (s0, select (fadingIn, ramp, one), e);
        e = select (s1, one, e);

        // Correct only for lanes in state 0 at this point; the next three lines overwrite the
        // lanes in states 1, 2 and 3.
        __m128i next = selectInt (_mm_castps_si128 (fadingIn), state0, state1);
        next = selectInt (_mm_castps_si128 (s1), selectInt (_mm_castps_si128 (handsOver), state2, state1), next);
        next = selectInt (_mm_castps_si128 (s2), selectInt (_mm_castps_si128 (fadingOut), state2, state3), next);
        next = selectInt (_mm_castps_si128 (s3), selectInt (_mm_castps_si128 (takesBack), state0, state3), next);
        st = next;

        // Clears the phase of a restarting reader in the lanes concerned, before the positions are
        // worked out.
        pb = _mm_andnot_ps (_mm_and_ps (s1, handsOver), pb);
        pa = _mm_andnot_ps (takesBack, pa);

        const int taking = _mm_movemask_ps (takesBack);
        if (taking != 0)
        {
            alignas (16) float width[4];
            _mm_store_ps (width, x0);
            // Draws are made one shifter at a time and only below count, as the seed is changed in
            // the shifter itself and an unused one must not move. The new width counts from the
            // next frame, as e is already settled.
            for (int k = 0; k < count; ++k)
                if ((taking >> k) & 1)
                {
                    ZelPitchShifting& z = *shifters[k];
                    z.seed = halvane::dsp::nextSeed16807 (z.seed);
                    const float u = halvane::dsp::unitFromSeed (z.seed);
                    const auto divisor = static_cast<float> (z.crossfadeDivisor);
                    width[k] = 1.0f / divisor - u / (2.0f * divisor);
                }
            x0 = _mm_load_ps (width);
        }

        // The input is written before the reads, so a reader at position 0 gets this very frame as
        // its tap. Inputs from count on are never touched.
        for (int k = 0; k < count; ++k)
        {
            lineA[k][writeA[k]] = x[k][i];
            lineB[k][writeB[k]] = x[k][i];
        }
        __m128i vWriteA = _mm_load_si128 (reinterpret_cast<const __m128i*> (writeA));
        __m128i vWriteB = _mm_load_si128 (reinterpret_cast<const __m128i*> (writeB));
        const __m128 yA = read (lineA, vWriteA, position (pa), memoryA);
        const __m128 yB = read (lineB, vWriteB, position (pb), memoryB);
        vWriteA = _mm_add_epi32 (vWriteA, ones);
        // An index that reaches length becomes 0: the comparison mask clears that lane.
        vWriteA = _mm_andnot_si128 (_mm_cmpeq_epi32 (vWriteA, vLength), vWriteA);
        vWriteB = _mm_add_epi32 (vWriteB, ones);
        vWriteB = _mm_andnot_si128 (_mm_cmpeq_epi32 (vWriteB, vLength), vWriteB);
        // Back to plain integers, which the scalar writes of the next frame use as indices.
        _mm_store_si128 (reinterpret_cast<__m128i*> (writeA), vWriteA);
        _mm_store_si128 (reinterpret_cast<__m128i*> (writeB), vWriteB);

        const __m128 f = _mm_sub_ps (one, e);
        _mm_store_ps (out[i], _mm_add_ps (_mm_mul_ps (yA, _mm_mul_ps (e, e)), _mm_mul_ps (yB, _mm_mul_ps (f, f))));
    }

    // Frames by shifters turned into one run per shifter, four frames at a time.
    int i = 0;
    // Row i of out holds frame i of all four lanes; transposing four rows gives four consecutive
    // frames per shifter. With n = 6, frames 0 to 3 go this way and frames 4 and 5 through the
    // loop after it.
    for (; i + 4 <= n; i += 4)
    {
        __m128 o0 = _mm_load_ps (out[i]), o1 = _mm_load_ps (out[i + 1]), o2 = _mm_load_ps (out[i + 2]), o3 = _mm_load_ps (out[i + 3]);
        _MM_TRANSPOSE4_PS (o0, o1, o2, o3);
        const __m128 runs[4] = { o0, o1, o2, o3 };
        for (int k = 0; k < count; ++k)
            _mm_storeu_ps (y[k] + i, runs[k]);
    }
    for (; i < n; ++i)
        for (int k = 0; k < count; ++k)
            y[k][i] = out[i][k];

    alignas (16) float v[5][4];
    alignas (16) int states[4];
    _mm_store_ps (v[0], pa);
    _mm_store_ps (v[1], pb);
    _mm_store_ps (v[2], x0);
    _mm_store_ps (v[3], memoryA);
    _mm_store_ps (v[4], memoryB);
    _mm_store_si128 (reinterpret_cast<__m128i*> (states), st);
    // The seed is missing here because it was updated in place when a width was drawn. The lanes
    // from count on did run along, but their results are dropped.
    for (int k = 0; k < count; ++k)
    {
        ZelPitchShifting& z = *shifters[k];
        z.phaseA = v[0][k];
        z.phaseB = v[1][k];
        z.crossfadeWidth = v[2][k];
        z.lineA.memory = v[3][k];
        z.lineB.memory = v[4][k];
        z.lineA.writeIndex = writeA[k];
        z.lineB.writeIndex = writeB[k];
        z.state = states[k];
    }
#else
    for (int k = 0; k < count; ++k)
        shifters[k]->process (x[k], y[k], n, shift[k]);
#endif
}
