#pragma once

// Which vector instructions the reverb network's block form runs on. Every path performs the same
// IEEE operations in the same order per lane (no fused multiply-adds), so all of them give the
// same bits; a wider path only does more lanes at once.
//
//   scalar  one comb, one allpass frame at a time (any processor)
//   sse2    four lanes (every x86-64 processor)
//   avx2    eight lanes for the combs and the allpass stages, chosen at run time where the
//           processor has AVX2
//   avx512  the avx2 path with the front of the network (the twelve combs in one sixteen-lane
//           register, with the LFOs, input filters and DC blockers) in one pass, where the
//           processor has AVX-512F
//
// The path is chosen once, when a network is built (at prepare time), never per sample.
namespace halvane::dsp
{
enum class SimdPath
{
    scalar,
    sse2,
    avx2,
    avx512
};

// True for the paths that run the AVX2 kernels (the avx512 path runs them too, but for the
// network's front, which its own pass takes).
constexpr bool runsAvx2 (SimdPath path) noexcept
{
    return path == SimdPath::avx2 || path == SimdPath::avx512;
}

// True when this build has the path and this processor can run it.
bool isSupported (SimdPath path) noexcept;

// The widest supported path, unless a path was forced (see below).
SimdPath chosenSimdPath() noexcept;

// For tests and benchmarks: networks built from now on run `path` (an unsupported path falls back
// to the widest supported one). releaseSimdPath() returns to the automatic choice.
void forceSimdPath (SimdPath path) noexcept;
void releaseSimdPath() noexcept;

const char* nameOf (SimdPath path) noexcept;
} // namespace halvane::dsp
