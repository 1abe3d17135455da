/*
 * Runs one second of audio at 48 kHz through the shifter, network, ducker and bit reducer, chained
 * frame by frame, while counting heap allocations. The objects are built and given their rate
 * before the counter starts, because setup is allowed to allocate.
 */
#include "AllocationCounter.h"
#include "TestSignals.h"
#include "dsp/DuckingCompressor.h"
#include "dsp/ReverbNetwork.h"
#include "dsp/ZelBitReduction.h"
#include "dsp/ZelPitchShifting.h"

#include <gtest/gtest.h>

// Once built for a rate, nothing in the per-frame path touches the heap, whatever the settings do.
TEST (RealtimeSafety, PerFrameProcessingNeverAllocates)
{
    ReverbNetwork network (48000.0f);
    ZelPitchShifting shifter;
    shifter.setSampleRate (48000.0f);
    DuckingCompressor ducker;
    ducker.setSampleRate (48000.0f);
    ZelBitReduction reduction;

    testalloc::ScopedAllocationCounter counter;
    float sink = 0.0f;

    for (int i = 0; i < 48000; ++i)
    {
        // Climbs from 0 towards 1 every 4800 frames and then drops back, so the settings both
        // glide and jump; frame 2400 gives 0.5.
        const float ramp = (float) (i % 4800) / 4800.0f;
        ReverbNetwork::Settings settings;
        settings.preDelay = ramp;
        settings.lowCut = ramp * 0.1f;
        settings.peakFrequency = 1.0f - ramp;
        settings.peakGain = ramp;
        settings.highCut = 0.5f + ramp * 0.5f;
        settings.modulationRate = ramp;   // retunes the modulators every frame
        settings.modulationDepth = ramp;
        settings.size = ramp;
        settings.damp = ramp;

        const float x = (i % 97 == 0) ? 0.9f : 0.0f;
        const auto out = network.process (x + shifter.process (x, 0.5f), x, settings);
        const float e = ducker.process (std::abs (out.comb.left));
        const auto held = reduction.process (out.diffused.left * e, out.diffused.right, ramp, ramp);
        // Summing the outputs keeps the results in use, and a NaN from one frame would persist to
        // the final check.
        sink += held.left + held.right;
    }

    EXPECT_TRUE (std::isfinite (sink));
    EXPECT_EQ (counter.count(), 0u);
}
