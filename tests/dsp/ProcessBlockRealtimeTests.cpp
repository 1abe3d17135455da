#include "AllocationCounter.h"
#include "common/HostHarness.h"
#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

TEST (RealtimeSafety, ProcessBlockAllocatesNothingOnceTheRateIsKnown)
{
    TempHome temp;
    HostHarness host (48000.0, 512, 2);

    // Every stage on: harmonic send with all four shifters, ducking, reduction, modulation.
    host.set ("depth", 0.2f);
    host.set ("depthamount", 0.5f);
    host.set ("ducking", 0.5f);
    host.set ("bits", 0.5f);
    host.set ("samplerate", 0.5f);
    host.set ("effectdiffuse", 0.5f);

    juce::AudioBuffer<float> buffer (4, 512);
    juce::MidiBuffer midi;
    const auto noise = whiteNoise (512);
    for (int ch = 0; ch < 4; ++ch)
        buffer.copyFrom (ch, 0, noise.data(), 512);

    host.core().processBlock (buffer, midi);   // the first block sees the rate and may allocate

    {
        testalloc::ScopedAllocationCounter counter;
        for (int block = 0; block < 200; ++block)
            host.core().processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
    }

    // Automation arrives on the audio thread between blocks: retuning the LFOs allocates nothing.
    {
        auto* rate = host.core().getParams().idMap["effectmodaltionspeed"];
        testalloc::ScopedAllocationCounter counter;
        for (int block = 0; block < 20; ++block)
        {
            rate->setValueNotifyingHost ((float) block / 20.0f);
            host.core().processBlock (buffer, midi);
        }
        EXPECT_EQ (counter.count(), 0u);
    }

    // A new rate: the engine is rebuilt in prepareToPlay (where the counter sees it allocate),
    // and the next blocks allocate nothing.
    for (double rate : { 96000.0, 44100.0 })
    {
        SCOPED_TRACE (rate);
        {
            testalloc::ScopedAllocationCounter counter;
            host.setRate (rate);
            EXPECT_GT (counter.count(), 0u);
        }
        testalloc::ScopedAllocationCounter counter;
        for (int block = 0; block < 10; ++block)
            host.core().processBlock (buffer, midi);
        EXPECT_EQ (counter.count(), 0u);
        EXPECT_EQ (host.core().getEngine().getSampleRate(), (float) rate);
    }
}

TEST (RealtimeSafety, ProcessBlockLeavesTheCallersFloatingPointModeAsItWas)
{
#if defined(__SSE__) || defined(__x86_64__)
    TempHome temp;
    HostHarness host (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    juce::MidiBuffer midi;

    const auto original = _mm_getcsr();
    constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040u;

    for (bool flushing : { false, true })
    {
        SCOPED_TRACE (flushing);
        _mm_setcsr (flushing ? (original | flushToZeroAndDenormalsAreZero) : (original & ~flushToZeroAndDenormalsAreZero));
        const auto before = _mm_getcsr();
        host.core().processBlock (buffer, midi);
        EXPECT_EQ (_mm_getcsr(), before);
    }
    _mm_setcsr (original);
#else
    GTEST_SKIP() << "reads the SSE control register";
#endif
}
