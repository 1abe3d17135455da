#pragma once

// The vector paths this processor runs, so that the bit-identity tests cover each of them.

#include "dsp/SimdPath.h"

#include <vector>

inline std::vector<halvane::dsp::SimdPath> supportedSimdPaths()
{
    using halvane::dsp::SimdPath;
    std::vector<SimdPath> paths;
    for (auto path : { SimdPath::scalar, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512 })
        if (halvane::dsp::isSupported (path))
            paths.push_back (path);
    return paths;
}

// Networks built while it lives run the given path.
class ScopedSimdPath
{
public:
    explicit ScopedSimdPath (halvane::dsp::SimdPath path) { halvane::dsp::forceSimdPath (path); }
    ~ScopedSimdPath() { halvane::dsp::releaseSimdPath(); }
    ScopedSimdPath (const ScopedSimdPath&) = delete;
    ScopedSimdPath& operator= (const ScopedSimdPath&) = delete;
};
