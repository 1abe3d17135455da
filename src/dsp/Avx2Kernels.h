#pragma once

// The kernels of the AVX2 units (ReverbNetworkAvx2.cpp, PitchShiftingAvx2.cpp and
// EndOfChainAvx2.cpp, compiled with -mavx2, chosen at run time) and of the AVX-512 one
// (ReverbNetworkAvx512.cpp, compiled with -mavx512f) and what they need from the lines
// and stages, as plain values: the units see only these, so no inline function of the other
// classes is ever compiled there with wider instructions than the rest of the build.

#include <cstdint>

namespace halvane::dsp
{
// One comb line: its memory, length and write position, the comb gain and the two filter
// memories (see ModulatedCombLine::process for the step).
struct CombLane
{
    float* data;
    int length;
    int writeIndex;
    float gain;
    float y1;
    float z1;
};

// One biquad of a stereo pair (see FilterBase): coefficients and the direct-form-I history of
// the left (0) and right (1) channel.
struct BiquadPair
{
    double b0, b1, b2, a1, a2;
    double x1[2], x2[2], y1[2], y2[2];
};

// A one-pole follower in dB that a kernel steps frame by frame beside its own work (the ducker's
// envelope, see DuckingCompressor::process): per frame, difference = levels[f] - value; value +=
// the smaller (where fallingLarger) or else the larger of difference * falling and difference *
// rising; levels[f] = value + offset. stepped says whether a kernel ran the frames.
struct FollowerSteps
{
    float* levels;
    float value;
    float falling;
    float rising;
    float offset;
    bool fallingLarger;
    bool stepped;
};

// The twelve LFOs of the network (see RandomTriangleLfo::step): value, slope and seed of each, and
// its travel time P as a float. The kernels also leave in it, for the frames that follow, where
// they expect each lane's next turn (frames from the next one on) and which lanes turned on the
// frame just run (all bits set); until they have, forecastKnown is false.
struct LfoLanes
{
    float value[12];
    float slope[12];
    std::uint32_t seed[12];
    float travel[12];
    std::int32_t forecast[12];
    std::int32_t justTurned[12];
    bool forecastKnown = false;
};

// The longest stretch the comb code takes at once (ReverbNetwork::maxBlock).
constexpr int combStretch = 128;

// One allpass stage as the AVX2 chain sees it (see AllpassStage::process): its line, length and
// write position, its delay for this stretch (at least eight frames) and its gain.
struct AllpassLane
{
    float* data;
    int length;
    int writeIndex;
    int delay;
    float gain;
};

// Per frame, the twelve LFOs' values as runLfosAndBiquads leaves them for the comb pass: narrow,
// modulators 0 to 3; wide, modulators 4 and 5, then wobblers 0 to 5. With depth and damp2 they
// give comb i its sweep, depth * (0.5 * p + 0.5) * (+1 for even i, -1 for odd), from modulator i,
// and its damping, (q + 1) * 0.005 + damp2, from wobbler i.
struct CombModulation
{
    alignas (32) float wide[combStretch][8];
    alignas (16) float narrow[combStretch][4];
    float depth;
    float damp2;
};

// Four pitch shifters side by side (see ZelPitchShifting::process for the step): per shifter its
// two lines, their shared write position (the lines are written with the same frames at the same
// index, so they always hold the same samples), both readers' phase and interpolation memory, the
// crossfade width, state, seed and divisor, and the shift's phase step and direction.
struct PitchShifterLanes
{
    float* lineA[4];
    float* lineB[4];
    int length;   // of every line
    int writeIndex[4];
    float phaseA[4], phaseB[4];
    float memoryA[4], memoryB[4];
    float width[4];
    int state[4];
    std::uint32_t seed[4];
    int divisor[4];
    float inc[4];    // |shift| / length
    bool down[4];    // shift < 0
};

#if HALVANE_HAS_AVX2_PATH
namespace avx2
{
// The twelve combs side by side over n <= combStretch frames: lanes (left 0, right 0, left 1,
// right 1, ..., right 5), eight in one AVX register and four in an SSE one, each frame's sweep and
// damping taken from modulation; x[0] and x[1] the left and right inputs. Each output is added to
// its channel's sum in comb order, every lane performing the scalar step's operations in the same
// order. The lanes' positions and memories move on.
void runCombs (CombLane (&lanes)[12], const CombModulation& modulation, const float* const (&x)[2], float base, float feedback,
               float* sumLeft, float* sumRight, int n) noexcept;

// The allpass step (see AllpassStage) eight frames at a time over contiguous reads, writes and
// signal, each output also added to sum weighted; the read trails the write by eight or more
// frames (or runs ahead of it). Returns the frames done, a multiple of eight; the caller finishes
// the rest.
int runAllpassOctets (const float* read, float* write, float* x, float* sum, float weight, int frames, float gain) noexcept;

// The eight allpass stages of both channels in series over n <= combStretch frames, stage by
// stage as AllpassStage::process does: channel c's signal x[c] goes through stages[c][0] to
// stages[c][7] in place, and each stage's output, weighted by weight[j], is added to sum[c]. Each
// stage runs in pieces between the wraps of its read and write positions, eight frames at a time
// (every delay must be at least eight frames). The stages' write positions move on.
void runAllpassChains (AllpassLane (&stages)[2][8], float* const (&x)[2], float* const (&sum)[2], const float (&weight)[8], int n) noexcept;

// The ducker's conversions (DuckingCompressor::levelInDecibels and gainOf, through the
// library-free log10Of and tenToThe) eight frames at a time and then four, the same double
// operations lane by lane. Each returns the frames done, a multiple of four; the caller finishes
// the rest.
int levelsInDecibels (const float* levels, float* decibels, int frames) noexcept;
int gainsOf (float* decibelsToGains, int frames) noexcept;

// Three biquads in series over a stereo run, in place, as FilterBase::processPairInSeries: frame
// by frame first, second, third, each output rounded to float. Skewed by a frame per filter, so
// the first two share one register (first on frame f, second on frame f - 1) while the third
// takes frame f - 2; every filter still sees its frames in order with the same operations.
void runBiquadsInSeries (BiquadPair (&filters)[3], float* left, float* right, int frames) noexcept;

// The twelve LFOs over n <= combStretch frames, lanes 0 to 3 in an SSE register and 4 to 11 in an
// AVX one, without a branch per frame: each lane keeps the seed and slope its next turn will draw,
// worked out ahead, and a frame picks per lane between its slope and that one. Every lane's
// values, slope and seed are the scalar step's bit for bit.
void runLfos (LfoLanes& lanes, int n) noexcept;

// runLfos over frames first to end (<= combStretch) of a stretch, their values kept in modulation
// for the comb pass (its depth and damp2 as they are). A stretch may be run in any pieces, in
// order: the values and the lanes come out the same.
void runLfosInto (LfoLanes& lanes, CombModulation& modulation, int first, int end) noexcept;

// runLfos and runBiquadsInSeries over the same n frames in one loop, a batch of LFO frames and
// then the filters' frames of that batch in turn, so that the two chains of dependent steps
// overlap (each gives exactly what it gives alone). The LFOs' values go to modulation, with depth
// and damp2, for the comb pass.
void runLfosAndBiquads (LfoLanes& lanes, CombModulation& modulation, float depth, float damp2, BiquadPair (&filters)[3],
                        float* left, float* right, int n) noexcept;

// The first count (2 or 4) shifters over n <= combStretch frames: both readers of all four in one AVX
// register (readers A in lanes 0 to 3, readers B in 4 to 7, both taking their taps from line A),
// the crossfade in an SSE one (only its gain ramps over a stretch where no shifter changes state).
// y[k][i] is what the frame step gives for x[k][i], bit for bit; line B receives the stretch's
// frames at the end. The other shifters do not move.
void runPitchShifters (PitchShifterLanes& lanes, const float* const (&x)[4], float* const (&y)[4], int count, int n) noexcept;
} // namespace avx2
#endif

// The DC blockers of the two channels (see DcBlocker::processPair): each one's previous input and
// output, and its pole.
struct DcBlockerLanes
{
    float x1[2];
    float y1[2];
    float pole[2];
};

#if HALVANE_HAS_AVX512_PATH
namespace avx512
{
// The twelve LFOs, the three input filters (as runBiquadsInSeries, on the pre-delayed input x),
// the twelve combs (as avx2::runCombs, all in one AVX-512 register) and the DC blockers after
// them (blocked[0] left, blocked[1] right, as DcBlocker::processPair gives them) over n <=
// combStretch frames, in one pass (ReverbNetworkAvx512.cpp): the LFOs' values go into
// modulation, whose depth and damp2 the caller sets. The same results bit for bit as the stages
// one after the other; the LFOs, filters, lines and blockers move on. A follower, where given,
// is stepped over the n frames beside the combs (its chain from frame to frame costs nothing
// there) and marked stepped.
void runFiltersAndCombs (BiquadPair (&filters)[3], LfoLanes& lfo, CombLane (&lanes)[12], CombModulation& modulation,
                         const float* const (&x)[2], float base, float feedback, float* sumLeft, float* sumRight,
                         DcBlockerLanes& dc, float* const (&blocked)[2], int n, FollowerSteps* follower) noexcept;
// As avx2::runAllpassChains, sixteen frames at a time: every stage's delay must be at least
// sixteen frames.
void runAllpassChains (AllpassLane (&stages)[2][8], float* const (&x)[2], float* const (&sum)[2], const float (&weight)[8], int n) noexcept;

// As avx2::runPitchShifters over the first frames of a stretch, in groups of sixteen, up to the
// first group in which a crossfade may change its state or a reader comes within a group of the
// oldest frame (PitchShiftingAvx512.cpp): each reader's frame steps sixteen frames at a time but
// for the interpolation's memory. Returns the frames done (none where a line is shorter than two
// stretches), the lanes moved on by them; the rest of the stretch is the AVX2 form's, which may
// find some of its input already in line A, where it puts the same frames again.
int runPitchShifters (PitchShifterLanes& lanes, const float* const (&x)[4], float* const (&y)[4], int count, int n) noexcept;

// As avx2::levelsInDecibels and avx2::gainsOf, eight frames at a time (DecibelsAvx512.cpp); each
// returns the frames done, a multiple of eight.
int levelsInDecibels (const float* levels, float* decibels, int frames) noexcept;
int gainsOf (float* decibelsToGains, int frames) noexcept;
} // namespace avx512
#endif
} // namespace halvane::dsp

namespace halvane::dsp
{
// The reducer (see ZelBitReduction::process): the dither's seed and noise, the held pair, the
// counter, and the steps and hold increment it runs with.
struct ReducerLanes
{
    std::uint32_t seed;
    float noise;
    float heldLeft, heldRight;
    float counter;
    float steps;
    float holdIncrement;
};

// The end of the chain over a stretch (see ReverbEngine::finishFrame): the network's sums, the
// frames' gains and the input in, the output and the moved-on reducer and meters out.
struct ChainEnd
{
    float* left;              // the input (finite) in, the output out
    float* right;
    const float* reverb;      // per frame comb left, comb right, diffused left, diffused right; null for +0 sums
    const float* wetGain;     // per frame
    const float* dryGain;     // per frame
    const float* ducking;     // the ducker's gain e per frame, or null where it does not run (e = 1)
    float diffuse;
    float stereoWidth;
    ReducerLanes reducer;
    float meters[3];          // ducking, left, right
    float meterDecay;
};

#if HALVANE_HAS_AVX2_PATH
namespace avx2
{
// The end of the chain over n <= combStretch frames, eight at a time: the wet pairs, the reducer
// (the dither worked out eight frames ahead, the divisions and the rounding in the lanes, the
// held pairs spread over the frames that hold), the dry/wet sum and the three meters, each frame
// given exactly what finishFrame gives it. The reducer and meters in chain move on.
void finishChain (ChainEnd& chain, int n) noexcept;

// n <= combStretch frames of a silent wet pair through the reducer, as ZelBitReduction::passSilence
// passes them: where every pair the frames hold is a zero, the reducer moves on as the frame steps
// would move it and the call returns true; otherwise it returns false and nothing changes.
bool passSilence (ReducerLanes& reducer, int n) noexcept;
} // namespace avx2
#endif
} // namespace halvane::dsp
