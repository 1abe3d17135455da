/*
 * Combines build flags with processor checks to find the widest path that can run, unless a
 * process-wide override names another. The override is stored unchecked and tested at each choice.
 * Both steps go through the same support test.
 */
#include "dsp/SimdPath.h"

#include <atomic>
#include <initializer_list>

namespace halvane::dsp
{
namespace
{
// -1 means nothing is forced; the enumerators count up from 0.
std::atomic<int> forcedPath { -1 };

bool processorHasAvx2() noexcept
{
#if HALVANE_HAS_AVX2_PATH && (defined(__GNUC__) || defined(__clang__))
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

bool processorHasAvx512() noexcept
{
#if HALVANE_HAS_AVX512_PATH && (defined(__GNUC__) || defined(__clang__))
    // The compiler's check also asks the system whether it saves the sixteen-lane registers.
    __builtin_cpu_init();
    // The avx512 path also runs the AVX2 kernels, so it needs both.
    return __builtin_cpu_supports ("avx512f") != 0 && processorHasAvx2();
#else
    return false;
#endif
}
} // namespace

bool isSupported (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::scalar:
            return true;
        case SimdPath::sse2:
#if defined(__SSE2__) || defined(_M_X64)
            return true;
#else
            return false;
#endif
        case SimdPath::avx2:
        {
            // The processor is asked on the first call only; later calls reuse the answer.
            static const bool avx2 = processorHasAvx2();
            return avx2;
        }
        case SimdPath::avx512:
        {
            static const bool avx512 = processorHasAvx512();
            return avx512;
        }
    }
    return false;
}

SimdPath chosenSimdPath() noexcept
{
    // Loaded once, so the value tested is the value returned even if another thread stores
    // meanwhile.
    const int forced = forcedPath.load (std::memory_order_relaxed);
    if (forced >= 0 && isSupported (static_cast<SimdPath> (forced)))
        return static_cast<SimdPath> (forced);

    // Widest first, as the first supported path wins: a forced 3 (avx512) on an AVX2-only
    // processor ends at avx2.
    for (auto path : { SimdPath::avx512, SimdPath::avx2, SimdPath::sse2 })
        if (isSupported (path))
            return path;
    return SimdPath::scalar;
}

void forceSimdPath (SimdPath path) noexcept
{
    forcedPath.store (static_cast<int> (path), std::memory_order_relaxed);
}

void releaseSimdPath() noexcept
{
    forcedPath.store (-1, std::memory_order_relaxed);
}

const char* nameOf (SimdPath path) noexcept
{
    switch (path)
    {
        case SimdPath::scalar: return "scalar";
        case SimdPath::sse2: return "sse2";
        case SimdPath::avx2: return "avx2";
        case SimdPath::avx512: return "avx512";
    }
    return "?";
}
} // namespace halvane::dsp
