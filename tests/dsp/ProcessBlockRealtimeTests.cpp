#include "AllocationCounter.h"
#include "common/HostHarness.h"
#include "common/TempHome.h"
#include "dsp/ReverbEngine.h"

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

    // The counter does count: a rate change rebuilds the network, which is allowed to allocate.
    host.setRate (96000.0);
    testalloc::ScopedAllocationCounter counter;
    host.core().processBlock (buffer, midi);
    EXPECT_GT (counter.count(), 0u);
}
