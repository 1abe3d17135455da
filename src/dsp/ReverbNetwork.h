#pragma once

#include "dsp/AllpassStage.h"
#include "dsp/Avx2Kernels.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspMath.h"
#include "dsp/Filters.h"
#include "dsp/ModulatedCombLine.h"
#include "dsp/PreDelayLine.h"
#include "dsp/RandomTriangleLfo.h"
#include "dsp/SimdPath.h"

#include <array>
#include <cstddef>

// The stereo reverb core for one sample rate. Per channel:
//
//   pre-delay -> low cut (high-pass) -> peak -> high cut (low-pass)
//     -> 6 parallel modulated, damped feedback combs (summed: the comb sum)
//     -> DC blocker -> 8 allpass stages in series, taps summed with alternating sign
//        +-0.175 (the diffused sum).
//
// Lengths (S = int(fs)): pre-delay nextPrimeAtLeast(S); comb i (i = 0..5) from the base time
// ms[i] = 82 / 2^((13 - i) / 14) ms, 2 * ms (even i) or 2.01 * ms (odd i), with one channel
// stretched by 1.008 (left for even i, right for odd i), raised to the next prime; allpass j
// from 2.5, 6, 12, 29, 37.5, 57.5, 67.5, 77.5 ms (exact fs), the next prime above.
// Comb gain g[i] = 10^(-3 * ms[i] / 1968.9651) scales the damping; allpass gain = 0.68 * a small
// per-stage factor.
//
// Six modulators (random triangle LFOs retuned whenever the modulation rate changes) sweep the
// read position of comb i in opposite directions on the two channels; six fast wobblers vary
// the damping of comb i. Everything is allocated in the constructor; a new sample rate means a
// new network. process() never allocates, locks or throws.
class ReverbNetwork
{
public:
    static constexpr int numChannels = 2;
    static constexpr int numCombs = 6;
    static constexpr int numAllpasses = 8;

    // Per-frame settings, all 0..1 (the engine's mapped parameter values).
    struct Settings
    {
        float preDelay = 0.0f;        // D = int((N - 2) * preDelay + 1) frames
        float lowCut = 0.0f;          // high-pass at lowCut * 30000 + 10 Hz, Q 0.68
        float peakFrequency = 0.0f;   // peak at peakFrequency * 30000 + 10 Hz, 0.68 octave
        float peakGain = 0.5f;        // -36 dB (0) .. 0 dB (0.5) .. +36 dB (1)
        float highCut = 1.0f;         // low-pass at highCut * 30000 + 10 Hz, Q 0.68
        float modulationRate = 0.0f;  // LFO travel base (1 - rate)^2 * 88200 + 1000 frames at 44.1 kHz
        float modulationDepth = 0.0f; // read sweep up to 0.1 * depth of the comb length
        float size = 0.0f;            // comb feedback 0.997 * size; allpass read 0.8 * size + 0.2
        float damp = 0.0f;            // loop damping c = wobble + damp^2
    };

    struct Output
    {
        StereoFrame comb;     // comb sums, before the DC blocker
        StereoFrame diffused; // alternating-sign allpass tap sums
    };

    explicit ReverbNetwork (float sampleRate);

    // One frame: the reference form of the network, step by step as described above.
    Output process (float inLeft, float inRight, const Settings& settings) noexcept;

    // Up to maxBlock frames with one set of settings: the same operations in the same order per
    // frame as process(), so the outputs are equal bit for bit, but arranged stage by stage. The
    // pre-delays run first; then the LFOs for the whole block (four at a time with SSE2), the
    // three filters (both channels in one register; with AVX2 in the LFOs' loop, whose values go
    // straight into the combs' lanes), the twelve combs (four or, on the AVX2 path, all twelve at
    // a time), and per channel the DC blocker and each allpass stage run over the block in turn.
    // Within a frame the combs and stages do not depend on one another, and every sum keeps its
    // order. The vector path (getSimdPath) is fixed when the network is built.
    //
    // Idle: once the input has been silent for longer than the longest line and a look through
    // every line, filter and memory finds nothing but zeros, the network is idle. While it is
    // idle and a block's input is silent, the block only advances what keeps running in silence
    // (the LFOs with their random draws, the modulation retune, the filter settings, the write
    // positions) and reports its sums as +0 without writing them, which is exactly what running
    // it would give: zeros in, zeros out, and every output sum starts from +0. The first
    // non-silent input runs the network again, from a state that equals the reference's bit for
    // bit.
    static constexpr int maxBlock = 128;
    // Returns true when the block was skipped as idle: every sum is +0, and out is left as it was.
    // A follower, where given, may be stepped over the block beside the combs (on the AVX-512
    // path, when the block runs); its stepped flag tells.
    bool process (const float* inLeft, const float* inRight, Output* out, int numFrames, const Settings& settings,
                  halvane::dsp::FollowerSteps* follower = nullptr) noexcept;

    // Silence in every delay line, filter and DC blocker: the tail stops. No allocation.
    void clear() noexcept;

    // True while the block form is skipping a silent network (see process above).
    bool isIdle() const noexcept { return idle; }

    float getSampleRate() const noexcept { return sampleRate; }
    // The vector instructions the block form runs on, chosen when the network was built.
    halvane::dsp::SimdPath getSimdPath() const noexcept { return simdPath; }
    int getPreDelayLength (int channel) const noexcept { return channels[idx (channel)].preDelay.getLength(); }
    // A comb's and a stage's line and settings (their running state may be held: see HeldLanes).
    const ModulatedCombLine& getComb (int channel, int index) const noexcept { return channels[idx (channel)].combs[idx (index)]; }
    const AllpassStage& getAllpass (int channel, int index) const noexcept { return channels[idx (channel)].allpasses[idx (index)]; }
    // The LFOs as they stand after the last block, whichever form ran it.
    RandomTriangleLfo getModulator (int index) const noexcept { return lfoAsItStands (index); }
    RandomTriangleLfo getWobbler (int index) const noexcept { return lfoAsItStands (numCombs + index); }

private:
    static std::size_t idx (int i) noexcept { return static_cast<std::size_t> (i); }

    void retuneIfRateChanged (float modulationRate) noexcept;
    // Moves every line's write position on by the silent frames skipped since the last time.
    void catchUpWithSkippedFrames() noexcept;
    // Steps the twelve LFOs over n frames; their values go to p and q when keepValues is set.
    void runLfos (float (&p)[numCombs][maxBlock], float (&q)[numCombs][maxBlock], int n, bool keepValues) noexcept;
    // Both channels' allpass stages on the AVX2 path in one call; false where that path cannot take them.
    bool runAllpassesWithAvx2 (float (&blocked)[numChannels][maxBlock], float (&diffused)[numChannels][maxBlock],
                               float allpassRead, int n) noexcept;
#if HALVANE_HAS_AVX2_PATH
    void takeLfoLanes (halvane::dsp::LfoLanes& lanes) const noexcept;
    void keepLfoLanes (const halvane::dsp::LfoLanes& lanes) noexcept;
    // The front's and the allpass stages' states as the kernels take them, held from block to
    // block (see HeldLanes); in a copy of the network they point at the copy's own lines.
    void holdFront() noexcept;
    void holdAllpasses (float allpassRead) noexcept;
    void handBackAllpasses() noexcept;
    // Returns true when it ran the DC blockers too (the AVX-512 comb pass), into blocked.
    bool runFrontWithAvx2 (float (&x)[numChannels][maxBlock], float depth, float damp2, float base, float feedback,
                           float (&sums)[numChannels][maxBlock], float (&blocked)[numChannels][maxBlock], int n,
                           halvane::dsp::FollowerSteps* follower) noexcept;
#endif
    void runLfoGroups (RandomTriangleLfo* const (&all)[2 * numCombs], float* const (&outputs)[2 * numCombs], int n,
                       bool keepValues) noexcept;
    void runCombs (const float (&x)[numChannels][maxBlock], const float (&sweep)[numCombs][maxBlock],
                   const float (&damping)[numCombs][maxBlock], float base, float feedback,
                   float (&sums)[numChannels][maxBlock], int n) noexcept;
    void runCombQuads (const float (&x)[numChannels][maxBlock], const float (&sweep)[numCombs][maxBlock],
                       const float (&damping)[numCombs][maxBlock], float base, float feedback,
                       float (&sums)[numChannels][maxBlock], int n) noexcept;
    void updateFilters (const Settings& settings) noexcept;
    // Puts every held state back into its LFO, filter, comb, DC blocker or allpass stage, for
    // anything that reads or changes those directly.
    void handBackLanes() noexcept;
    RandomTriangleLfo lfoAsItStands (int lane) const noexcept;
    void skipSilentBlock (int n) noexcept;
    void watchForSilence (const Output* out, int n) noexcept;
    bool holdsOnlySilence() const noexcept;

    struct Channel
    {
        Channel (int channelIndex, float sampleRate);

        PreDelayLine preDelay;
        std::array<ModulatedCombLine, numCombs> combs;
        DcBlocker dcBlocker;
        std::array<AllpassStage, numAllpasses> allpasses;
    };

    float sampleRate;
    halvane::dsp::SimdPath simdPath;
    FilterHighPass lowCut { 12.0f };
    FilterPeak peak { 36.0f };
    FilterLowPass highCut { 12.0f };
    std::array<RandomTriangleLfo, numCombs> modulators;
    std::array<RandomTriangleLfo, numCombs> wobblers;
    float cachedModulationRate = -1.0f;
    std::array<Channel, numChannels> channels;

    // While the AVX2 or AVX-512 block form runs block after block, the running state stays in
    // the kernels' own form between blocks, instead of being taken from the objects and handed
    // back every block (and the LFOs keep their forecast turns): the LFOs, the input filters and
    // the combs (with AVX-512 the DC blockers too) as the front, the allpass stages' write
    // positions apart, with their delays for the read fraction they were taken for. While a part
    // is held, its objects' running state is out of date. (Without the AVX2 path nothing is ever
    // held; the member stays so that the class has one layout.)
    struct HeldLanes
    {
        halvane::dsp::LfoLanes lfos;
        halvane::dsp::BiquadPair filters[3];
        halvane::dsp::CombLane combs[2 * numCombs];
        halvane::dsp::DcBlockerLanes dc;
        halvane::dsp::AllpassLane stages[numChannels][numAllpasses];
        float allpassRead = -1.0f;
        int shortestDelay = 0;
        bool front = false;
        bool allpasses = false;
    };
    HeldLanes held;

    bool idle = true;             // a new network is silent
    int silentInputFrames = 0;    // frames since the last non-zero input (stops counting at 2^30)
    int framesToNextLook = 0;     // after a look that found sound, wait this long before the next
    int skippedFrames = 0;        // silent frames skipped whose write positions have not moved on yet
};
