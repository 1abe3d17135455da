#pragma once

#include "dsp/PitchDelayLine.h"
#include "dsp/SimdPath.h"

#include <cstdint>

// Delay-line pitch shifter for one channel: two readers sweep their own line and are crossfaded.
//
// process(x, s): s > 0 raises the pitch by about 1 + s (each reader's distance shrinks from the
// line length to 0); s < 0 lowers it by about 1 - |s|/2 (the distance grows from 0 to half the
// line). A reader's phase runs 0 -> 1 in length / |s| frames (75 ms at |s| = 1). Reader A plays
// alone, hands over to B over the last X of its phase, B plays alone and hands back with a new
// random crossfade width X in (0.25, 0.5]. Output = yA * e^2 + yB * (1 - e)^2 with e the gain of
// reader A (0..1).
//
// Phases, crossfade state and seed persist across sample-rate changes; the lines restart silent.
// Only setSampleRate allocates.
class ZelPitchShifting
{
public:
    // Both lines for 44100 Hz, then setSampleRate(44100).
    ZelPitchShifting();
    virtual ~ZelPitchShifting() = default;

    // Rebuilds both lines for fs (zeroed, 75 ms + 1 frame) and resets the crossfade width to 0.5.
    void setSampleRate (float sampleRate);

    // One frame. shift is the transposition amount, non-zero, typically -1..+1.
    float process (float x, float shift) noexcept;

    // n frames with one shift: y[i] is what process(x[i], shift) returns, bit for bit; the
    // state and lines are kept in locals over the stretch.
    void process (const float* x, float* y, int n, float shift) noexcept;

    // The first `count` (2 or 4) of four shifters over n <= 128 frames, shifter k with input x[k]
    // and shift shift[k]: y[k][i] is what process(x[k][i], shift[k]) returns, bit for bit. The
    // others do not move. All four must have the same line length (one sample rate). On the
    // vector paths the shifters run side by side, one per lane (sse2; avx2: both readers of all
    // four in one register; avx512: sixteen frames of each reader at a time up to where a crossfade
    // changes its state), every lane performing the frame step's operations in the same order (the
    // crossfade's branches become selections); scalar runs them one after the other.
    static void processSideBySide (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                   float* const (&y)[4], const float (&shift)[4], int count, int n,
                                   halvane::dsp::SimdPath path) noexcept;

    // Silence in both lines; the crossfade runs on. No allocation.
    void clear() noexcept
    {
        lineA.clear();
        lineB.clear();
    }

    int getLineLength() const noexcept { return lineA.getLength(); }

private:
    static void processSideBySideSse2 (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                       float* const (&y)[4], const float (&shift)[4], int count, int n) noexcept;
    static void processSideBySideAvx2 (ZelPitchShifting* const (&shifters)[4], const float* const (&x)[4],
                                       float* const (&y)[4], const float (&shift)[4], int count, int n, bool avx512) noexcept;

    int crossfadeDivisor = 2;
    // Lines A and B are written with the same frame at the same index, cleared and rebuilt
    // together, so they always hold the same samples; the AVX2 form reads both readers' taps
    // from line A (and writes line B a stretch at a time).
    PitchDelayLine lineA;
    PitchDelayLine lineB;
    float phaseA = 0.0f;
    float phaseB = 0.0f;
    float crossfadeWidth = 0.5f;
    int state = 0;
    std::uint32_t seed = 1;
};
