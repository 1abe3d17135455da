#pragma once

#include "dsp/Avx2Kernels.h"
#include "dsp/DspMath.h"
#include "dsp/SimdPath.h"

#include <cstdint>

// Sample-rate and bit-depth reduction of the wet stereo pair, with shaped dither.
//
// Every frame the dither advances: seed *= 16807 (32-bit wrap), U = low 31 bits * 2^-31,
// noise = ((U - 0.5) - noise) * 0.5, a high-leaning noise within +-0.5 of a step.
// A counter accumulates the hold increment (0..1); each time it reaches 1 a new pair is taken:
//   depth n = trunc(bits * 22 + 2.5)                 2 (bits 0) .. 24 (bits 1)
//   steps L = nearest(fastPow2(n * 0.9999976)) - 1   3, 7, 15, ... (about 2^n - 1)
//   held    = nearest((wet + noise / L) * L) / L     nearest = round half to even
// and the held pair is returned until the next time the counter fires. Hold increment 1 takes
// every frame, 0.5 every second frame, 0 freezes the output.
//
// nearest() is an exact rounding done in the floating-point unit (no C library call), the same on
// every build. Starts from seed 1, so the dither sequence is the same in every instance; never reset.
class ZelBitReduction
{
public:
    ZelBitReduction() = default;
    virtual ~ZelBitReduction() = default;

    // bits 0..1, holdIncrement 0..1. Returns the held (quantised) pair.
    StereoFrame process (float wetLeft, float wetRight, float bits, float holdIncrement) noexcept;

    // A run of frames: the same steps as process() frame by frame, equal bit for bit. The held
    // pair of frame f goes to heldLeft[f], heldRight[f]. wetLeft and wetRight may be null for a
    // silent wet pair (+0 throughout).
    //
    // Per stretch of up to 64 frames the recurrences run first and alone (the seeds, the noise,
    // the counter deciding which frames take a pair); the quantisation of the frames that take
    // one follows four frames at a time with SSE2 (the same operations, the rounding done in the
    // lanes), and the frames that hold repeat the pair before them.
    void process (const float* wetLeft, const float* wetRight, float* heldLeft, float* heldRight, int numFrames,
                  float bits, float holdIncrement) noexcept;

    // n frames of a silent wet pair (+0 and +0) whose held pairs all come out zeros (of
    // either sign), as they do but for a noise value next to a half of a step: then the state moves
    // on exactly as process() would move it and the call returns true, and an output that adds
    // these pairs to +0 stays +0. Otherwise nothing changes and it returns false. With AVX2 the
    // noise runs eight frames at a time (the same steps, the same bits).
    bool passSilence (int n, float bits, float holdIncrement, halvane::dsp::SimdPath path) noexcept;

    // The state as plain values for a vector kernel that runs the same steps (with the steps for
    // bits and the given increment), and back from it.
    halvane::dsp::ReducerLanes takeLanes (float bits, float holdIncrement) noexcept;
    void keepLanes (const halvane::dsp::ReducerLanes& lanes) noexcept;

    // The held pair back to silence.
    void clear() noexcept { heldLeft = heldRight = 0.0f; }

    // Quantisation steps L for a bit depth n (2..24).
    static int stepsForDepth (int depth) noexcept;

    // Bit depth n for a bits value 0..1.
    static int depthForBits (float bits) noexcept;

private:
    static constexpr int stretch = 64;

    std::uint32_t seed = 1;
    float noise = 0.0f;
    float heldLeft = 0.0f;
    float heldRight = 0.0f;
    float counter = 0.0f;

    // Steps for the bits value last used (recomputed only when it changes).
    float stepsBits = -1.0f;
    float steps = 0.0f;

    void takeSteps (float bits) noexcept;
    void runNoise (float* noiseAt, int n) noexcept;
    void processStretch (const float* wetLeft, const float* wetRight, float* heldLeft, float* heldRight, int n,
                         float holdIncrement) noexcept;
};
