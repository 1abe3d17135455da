// Runs the engine alone (no host, no framework) over a number of frames, for counting
// instructions per frame under callgrind, which is stable on a busy machine where time is not:
//
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null halvane_engine_frames default 48000 20000
//   valgrind --tool=callgrind --callgrind-out-file=/dev/null halvane_engine_frames default 48000 120000
//
// The difference of the two totals over the difference of the frame counts is the cost of one
// stereo frame, without the set-up. Settings: "default" (the plug-in's defaults), "preset" (the
// factory "Default" preset, where a fresh instance starts), "every-stage"
// (all four shifters, ducking, both reductions and half diffusion, as the engine benchmark) or
// "silence" (the defaults fed silence after a second of noise, the tail still ringing) or "idle"
// (the defaults fed nothing but silence: an instance on a quiet bus). An optional fourth argument
// (scalar, sse2, avx2 or avx512) runs that vector path instead of the widest the processor has; an optional
// fifth, the host's block size in frames (512 unless given).

#include "dsp/ReverbEngine.h"
#include "dsp/SimdPath.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

namespace
{
// Frames of noise (the first noiseFrames) then silence, through the engine in blocks; a sum of a few
// outputs so that nothing is optimised away.
template <int fixedBlock>
float runBlocks (ReverbEngine& engine, long frames, long noiseFrames, int size)
{
    const int blockSize = fixedBlock > 0 ? fixedBlock : size;
    std::vector<float> left ((std::size_t) blockSize), right ((std::size_t) blockSize);
    std::uint32_t seed = 1;
    float sink = 0.0f;
    for (long done = 0; done < frames; done += blockSize)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float x = done < noiseFrames ? static_cast<float> (seed >> 8) / 16777216.0f - 0.5f : 0.0f;
            left[(std::size_t) i] = x;
            right[(std::size_t) i] = done < noiseFrames ? -x : 0.0f;   // silence as hosts send it: +0
        }
        engine.process (left.data(), right.data(), nullptr, nullptr, blockSize);
        sink += left[0] + right[(std::size_t) blockSize - 1];
    }
    return sink;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 4 || argc > 6)
    {
        std::fprintf (stderr, "usage: halvane_engine_frames default|preset|every-stage|silence|idle RATE FRAMES [scalar|sse2|avx2|avx512 [BLOCK]]\n");
        return 2;
    }

    using halvane::dsp::SimdPath;
    if (argc >= 5)
    {
        bool known = false;
        for (auto path : { SimdPath::scalar, SimdPath::sse2, SimdPath::avx2, SimdPath::avx512 })
            if (std::strcmp (argv[4], halvane::dsp::nameOf (path)) == 0)
            {
                if (! halvane::dsp::isSupported (path))
                {
                    std::fprintf (stderr, "this processor or build has no %s path\n", argv[4]);
                    return 2;
                }
                halvane::dsp::forceSimdPath (path);
                known = true;
            }
        if (! known)
        {
            std::fprintf (stderr, "unknown path %s\n", argv[4]);
            return 2;
        }
    }

    const char* mode = argv[1];
    const auto rate = static_cast<float> (std::atof (argv[2]));
    const long frames = std::atol (argv[3]);

#if defined(__SSE__) || defined(__x86_64__)
    _mm_setcsr (_mm_getcsr() | 0x8040u);   // flush-to-zero and denormals-are-zero, as the plug-in runs
#endif

    using P = ReverbEngine::Parameter;
    ReverbEngine engine;
    const std::pair<P, float> defaults[] = {
        { P::on, 1.0f }, { P::wet, 0.2f }, { P::dry, 1.0f }, { P::preDelay, 0.0f }, { P::size, 0.85f },
        { P::highCut, 0.8f }, { P::lowCut, 0.0f }, { P::peakFrequency, 0.0f }, { P::peakGain, 0.5f },
        { P::modulationRate, 0.5f }, { P::modulationDepth, 0.2f }, { P::diffuse, 0.9f }, { P::harmonicTune, 0.0f },
        { P::harmonicAmount, 0.0f }, { P::stereoWidth, 1.0f }, { P::ducking, 0.0f }, { P::sideChain, 0.0f },
        { P::damp, 0.0f }, { P::bits, 1.0f }, { P::sampleRateDivider, 1.0f },
    };
    for (auto [which, value] : defaults)
        engine.setParameter (which, value);

    if (std::strcmp (mode, "preset") == 0)
    {
        // The factory "Default" preset, where a fresh plug-in starts (and the engine benchmark's
        // "Halvane Default" row runs).
        const std::pair<P, float> preset[] = {
            { P::wet, 0.2158212810754776f }, { P::size, 0.638666033744812f }, { P::highCut, 1.0f },
            { P::lowCut, 0.2370103746652603f }, { P::peakFrequency, 0.5246909856796265f }, { P::modulationRate, 0.73532634973526f },
            { P::modulationDepth, 0.3061120510101318f }, { P::diffuse, 1.0f }, { P::harmonicAmount, 1.0f },
            { P::damp, 0.1956690549850464f },
        };
        for (auto [which, value] : preset)
            engine.setParameter (which, value);
    }

    if (std::strcmp (mode, "every-stage") == 0)
    {
        const std::pair<P, float> stages[] = { { P::harmonicTune, 0.2f }, { P::harmonicAmount, 0.5f }, { P::ducking, 0.5f },
                                               { P::bits, 0.5f }, { P::sampleRateDivider, 0.5f }, { P::diffuse, 0.5f },
                                               { P::modulationRate, 0.7f }, { P::modulationDepth, 0.5f } };
        for (auto [which, value] : stages)
            engine.setParameter (which, value);
    }

    engine.setSampleRate (rate);

    const int blockSize = argc == 6 ? std::atoi (argv[5]) : 512;
    if (blockSize < 1 || blockSize > 1 << 16)
    {
        std::fprintf (stderr, "a block of 1 to 65536 frames\n");
        return 2;
    }
    const bool silence = std::strcmp (mode, "silence") == 0;
    const bool idle = std::strcmp (mode, "idle") == 0;
    const long noiseFrames = idle ? 0 : silence ? static_cast<long> (rate) : frames;

    // The usual block size as a constant, so that the harness's own loop costs what it always has.
    const float sink = blockSize == 512 ? runBlocks<512> (engine, frames, noiseFrames, blockSize)
                                        : runBlocks<0> (engine, frames, noiseFrames, blockSize);

    std::printf ("%g\n", static_cast<double> (sink));
    return 0;
}
