// Audio through Halvane.clap: sample-accurate parameter events, agreement with the processor
// driven directly, block sizes and rates, buffers, and real-time safety.

#include "ClapTestSupport.h"

#include "AllocationCounter.h"
#include "MallocCounter.h"
#include "common/HostHarness.h"

#include <cstring>
#include <thread>

#if defined(__SSE__) || defined(__x86_64__)
 #include <xmmintrin.h>
#endif

using namespace halvane::clap;

namespace
{
/** Index of the first frame where the two differ, or the length when they agree throughout. */
std::size_t firstDifference (const StereoBuffer& a, const StereoBuffer& b)
{
    for (std::size_t i = 0; i < std::min (a.size(), b.size()); ++i)
        if (a.left[i] != b.left[i] || a.right[i] != b.right[i])
            return i;
    return std::min (a.size(), b.size());
}

StereoBuffer slice (const StereoBuffer& b, std::size_t from, std::size_t length)
{
    StereoBuffer s (length);
    std::copy_n (b.left.begin() + (long) from, length, s.left.begin());
    std::copy_n (b.right.begin() + (long) from, length, s.right.begin());
    return s;
}
} // namespace

//==================================================================================================
TEST_F (ClapTest, ParameterEventInsideABlockActsFromItsOwnSample)
{
    // Wet at 0 before the first frame keeps the reverb (whose modulation differs from instance to
    // instance) out of the output, so instances can be compared sample for sample.
    constexpr uint32_t block = 1024, at = 300;
    const auto warmUp = noise (4096, 1);
    const auto input = noise (block, 2);

    Host hosts[5];
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (auto& host : hosts)
    {
        plugins.push_back (makeRunning (host, 48000.0, block));
        InputEvents dryOnly;
        dryOnly.addValue (0, idOf (*plugins.back(), "effectreverbamount"), 0.0);
        run (*plugins.back(), warmUp, block, &dryOnly);
    }

    const auto dry = idOf (*plugins[0], "effectreverbsignalamount");
    auto& inBlock = *plugins[0];
    auto& hostSplit = *plugins[1];
    auto& unchanged = *plugins[2];
    auto& ignoring = *plugins[3];
    auto& modulated = *plugins[4];

    InputEvents change;
    change.addValue (at, dry, 0.3);
    const auto changed = run (inBlock, input, block, &change);
    EXPECT_NEAR (inBlock.paramValue (dry), 0.3, 1e-7);

    // The same change made by a host that ends its block at that sample.
    StereoBuffer split (block);
    {
        InputEvents atStart;
        atStart.addValue (0, dry, 0.3);
        const auto first = run (hostSplit, slice (input, 0, at), at);
        const auto second = run (hostSplit, slice (input, at, block - at), block - at, &atStart);
        std::copy (first.left.begin(), first.left.end(), split.left.begin());
        std::copy (first.right.begin(), first.right.end(), split.right.begin());
        std::copy (second.left.begin(), second.left.end(), split.left.begin() + at);
        std::copy (second.right.begin(), second.right.end(), split.right.begin() + at);
    }

    const auto reference = run (unchanged, input, block);

    // Events the plug-in must pass over: another event space, a value event too small to be
    // one, and modulation aimed at one note.
    InputEvents foreign;
    {
        clap_event_param_value_t other {};
        other.header = { sizeof (other), at, 1, CLAP_EVENT_PARAM_VALUE, 0 };
        other.param_id = dry;
        other.value = 0.0;
        foreign.addRaw (other.header);

        clap_event_header_t tooSmall { sizeof (clap_event_header_t), at, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0 };
        foreign.addRaw (tooSmall);

        clap_event_param_mod_t modulation {};
        modulation.header = { sizeof (modulation), at, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
        modulation.param_id = dry;
        modulation.note_id = 5;
        modulation.port_index = -1;
        modulation.channel = -1;
        modulation.key = -1;
        modulation.amount = -1.0;
        foreign.addRaw (modulation.header);

        // Aimed at one key of any note: still not the whole parameter.
        modulation.note_id = -1;
        modulation.key = 60;
        foreign.addRaw (modulation.header);
    }
    const auto withForeign = run (ignoring, input, block, &foreign);

    // The host modulating DRY from 1 down by 0.7 sounds as DRY set to 0.3, from the same sample,
    // and leaves the parameter's own value alone.
    InputEvents modulation;
    {
        clap_event_param_mod_t mod {};
        mod.header = { sizeof (mod), at, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
        mod.param_id = dry;
        mod.note_id = -1;
        mod.port_index = -1;
        mod.channel = -1;
        mod.key = -1;
        mod.amount = -0.7;
        modulation.addRaw (mod.header);
    }
    const auto withModulation = run (modulated, input, block, &modulation);
    EXPECT_EQ (firstDifference (withModulation, changed), block) << "modulation acts as the value it adds up to";
    EXPECT_EQ (modulated.paramValue (dry), 1.0) << "the automated value stays";

    // A value that arrives later carries the modulation on top.
    InputEvents later;
    later.addValue (0, dry, 0.9);
    const auto afterValue = run (modulated, input, block, &later);
    InputEvents direct;
    direct.addValue (0, dry, 0.2);
    const auto reference02 = run (inBlock, input, block, &direct);
    EXPECT_EQ (firstDifference (afterValue, reference02), block) << "0.9 modulated by -0.7 sounds as 0.2";

    EXPECT_EQ (firstDifference (changed, reference), at) << "the change shows from its own sample, not before or later";
    EXPECT_EQ (firstDifference (changed, split), block) << "one block with an event equals the host cutting the block there";
    EXPECT_EQ (firstDifference (withForeign, reference), block) << "foreign, malformed, per-note and per-key events change nothing";
}

//==================================================================================================
TEST_F (ClapTest, OutputEqualsTheProcessorDrivenDirectly)
{
    // The LFOs take their seeds from a counter inside each copy of the code, so the plug-in is
    // loaded from a fresh copy of the module, and the processor here is the first one this test
    // program builds: both counters start from the same value and see the same construction,
    // rate change and parameter changes in the same order.
    const auto copy = temp.home().getChildFile ("fresh-copy.clap");
    ASSERT_TRUE (juce::File (HALVANE_CLAP_MODULE).copyFileTo (copy));
    Module fresh (copy.getFullPathName().toStdString());
    ASSERT_TRUE (fresh.isLoaded()) << fresh.error();

    Host host;
    auto plugin = makeRunning (host, 48000.0, 512, fresh);
    HostHarness direct (48000.0, 512, 0);

    struct Setting { const char* id; double value; };
    const Setting settings[] = {
        { "effectreverbamount", 0.6 }, { "effectreverbsize", 0.45 }, { "effectmodaltionspeed", 0.8 },
        { "effectdepth", 0.5 }, { "effectreverbdelay", 0.1 }, { "depth", 0.3 }, { "depthamount", 0.4 },
    };

    InputEvents events;
    for (const auto& s : settings)
    {
        events.addValue (0, idOf (*plugin, s.id), s.value);
        direct.set (s.id, (float) s.value);
    }

    auto input = noise (48000, 11);
    input.left.resize (96000, 0.0f);
    input.right.resize (96000, 0.0f);

    const auto viaClap = run (*plugin, input, 512, &events);

    auto left = input.left, right = input.right;
    direct.process (left, right);

    ASSERT_EQ (viaClap.left.size(), left.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < left.size(); ++i)
        mismatches += (viaClap.left[i] != left[i] ? 1u : 0u) + (viaClap.right[i] != right[i] ? 1u : 0u);

    EXPECT_EQ (mismatches, 0u);
    EXPECT_GT (energy (viaClap, 48000), 1e-3) << "the comparison covers a real reverb tail";
}

//==================================================================================================
TEST_F (ClapTest, EveryBlockSizeAndRateGivesFiniteOutput)
{
    struct Case { double rate; uint32_t block; };
    const Case cases[] = {
        { 48000.0, 1 }, { 48000.0, 7 }, { 48000.0, 512 }, { 48000.0, 16384 },
        { 8000.0, 512 }, { 11025.0, 512 }, { 22050.0, 512 }, { 44100.0, 512 },
        { 88200.0, 512 }, { 96000.0, 512 }, { 176400.0, 512 }, { 192000.0, 512 }, { 768000.0, 512 },
    };

    for (const auto& c : cases)
    {
        Host host;
        auto plugin = makeRunning (host, c.rate, c.block);
        const auto frames = (std::size_t) std::max<double> (c.rate * 0.25, 3 * c.block);
        auto input = noise (frames, 5);
        input.left.resize (frames * 2, 0.0f);
        input.right.resize (frames * 2, 0.0f);

        const auto output = run (*plugin, input, c.block);
        EXPECT_TRUE (allFinite (output)) << c.rate << " Hz, blocks of " << c.block;
        EXPECT_GT (energy (output, frames), 0.0) << c.rate << " Hz, blocks of " << c.block << ": the tail rings on";
    }
}

TEST_F (ClapTest, InputsStayUntouchedAndOnlyTheBlockIsWritten)
{
    Host host;
    auto plugin = makeRunning (host, 48000.0, 256);
    constexpr uint32_t frames = 200, guard = 56;

    const auto input = noise (frames, 3);
    auto inputCopy = input;
    StereoBuffer output (frames + guard, 7.0f);
    const auto side = noise (frames, 4);

    const float* in[2] = { input.left.data(), input.right.data() };
    float* out[2] = { output.left.data(), output.right.data() };

    // Side-chain: stereo, mono (narrower than the port), and not connected at all.
    const float* sideStereo[2] = { side.left.data(), side.right.data() };
    for (uint32_t sideChannels : { 2u, 1u, 0u })
    {
        ASSERT_EQ (plugin->process (in, out, frames, nullptr, nullptr, sideChannels > 0 ? sideStereo : nullptr, sideChannels),
                   CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (firstDifference (input, inputCopy), (std::size_t) frames) << "input modified";
        for (uint32_t i = frames; i < frames + guard; ++i)
            ASSERT_EQ (output.left[i], 7.0f) << "written past the block at " << i;
        EXPECT_TRUE (allFinite (slice (output, 0, frames)));
        EXPECT_NE (output.left[frames - 1], 7.0f);
    }

    // In place: the output buffer is the input buffer.
    auto shared = noise (frames, 9);
    float* both[2] = { shared.left.data(), shared.right.data() };
    ASSERT_EQ (plugin->process (both, both, frames), CLAP_PROCESS_CONTINUE);
    EXPECT_TRUE (allFinite (shared));

    // A block longer than the host promised at activation is still processed whole.
    const auto longInput = noise (1000, 6);
    StereoBuffer longOutput (1000, 7.0f);
    const float* longIn[2] = { longInput.left.data(), longInput.right.data() };
    float* longOut[2] = { longOutput.left.data(), longOutput.right.data() };
    ASSERT_EQ (plugin->process (longIn, longOut, 1000), CLAP_PROCESS_CONTINUE);
    EXPECT_NE (longOutput.left[999], 7.0f);
    EXPECT_TRUE (allFinite (longOutput));
}

// Processing with parameter events allocates nothing: see ClapAudioThread (editor open and closed).
TEST_F (ClapTest, ProcessDoesNotAllocateAfterActivatingAgain)
{
   #ifdef _WIN32
    GTEST_SKIP() << "a Windows DLL allocates through its own C and C++ runtimes, which the test program cannot count";
   #else
    Host host;
    auto plugin = makeRunning (host, 48000.0, 512);
    const auto input = noise (512, 8);
    const auto side = noise (512, 9);
    StereoBuffer output (512);
    const float* in[2] = { input.left.data(), input.right.data() };
    const float* sideIn[2] = { side.left.data(), side.right.data() };
    float* out[2] = { output.left.data(), output.right.data() };

    // Activated again at another rate: the engine is rebuilt in activate, not in process.
    for (double newRate : { 96000.0, 44100.0 })
    {
        SCOPED_TRACE (newRate);
        plugin->stopProcessing();
        plugin->deactivate();
        ASSERT_TRUE (plugin->activate (newRate, 1, 512));
        ASSERT_TRUE (plugin->startProcessing());

        testalloc::ScopedAllocationCounter counter;
        for (int block = 0; block < 20; ++block)
            plugin->process (in, out, 512, nullptr, nullptr, sideIn, 2);
        EXPECT_EQ (counter.count(), 0u);
    }

    // The counter does see the module's allocations: activation builds the engine for its rate.
    Host otherHost;
    auto other = make (otherHost);
    std::size_t activationAllocations = 0;
    {
        testalloc::ScopedAllocationCounter counter;
        ASSERT_TRUE (other->activate (44100.0, 1, 512));
        activationAllocations = counter.count();
    }
    EXPECT_GT (activationAllocations, 0u);
   #endif
}

// Hosts move processing between threads. The first process on a thread that never ran one
// allocates nothing either: counted at malloc itself, where the C library's own allocations (a
// dlopen'ed module's thread-local storage, made on a thread's first touch) go.
TEST_F (ClapTest, TheFirstProcessOnANewThreadAllocatesNothing)
{
   #ifdef _WIN32
    GTEST_SKIP() << "a Windows DLL allocates through its own C and C++ runtimes, which the test program cannot count";
   #else
    if (! testmalloc::isAvailable())
        GTEST_SKIP() << "the sanitizer's runtime owns malloc";

    Host host;
    auto plugin = makeRunning (host, 48000.0, 512);
    const auto input = noise (512, 5);
    run (*plugin, input, 512);

    const auto wet = idOf (*plugin, "effectreverbamount");
    InputEvents events;
    events.addValue (100, wet, 0.4);
    clap_event_param_mod_t mod {};
    mod.header = { sizeof (mod), 200, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
    mod.param_id = wet;
    mod.note_id = mod.port_index = mod.channel = mod.key = -1;
    mod.amount = 0.1;
    events.addRaw (mod.header);

    StereoBuffer output (512);
    const float* in[2] = { input.left.data(), input.right.data() };
    float* out[2] = { output.left.data(), output.right.data() };

    for (int thread = 0; thread < 3; ++thread)
    {
        std::size_t allocations = 0;
        clap_process_status status = CLAP_PROCESS_ERROR;
        std::thread ([&]
        {
            const testmalloc::ScopedMallocCounter counter;
            status = plugin->process (in, out, 512, &events);
            allocations = counter.count();
        }).join();

        EXPECT_EQ (status, CLAP_PROCESS_CONTINUE);
        EXPECT_EQ (allocations, 0u) << "on new thread " << thread;
    }

    // The counter sees the module's allocations on such a thread: saving a state builds it.
    clap_ostream_t discard {};
    discard.write = [] (const clap_ostream_t*, const void*, uint64_t size) { return (int64_t) size; };
    std::size_t saving = 0;
    std::thread ([&]
    {
        const testmalloc::ScopedMallocCounter counter;
        EXPECT_TRUE (plugin->state->save (plugin->get(), &discard));
        saving = counter.count();
    }).join();
    EXPECT_GT (saving, 0u);
   #endif
}

// A switch modulated by the host is on or off as its value plus the modulation rounds, the same
// rounding as a value set (one half and up is on); the host keeps seeing the value it set.
TEST_F (ClapTest, AModulatedSwitchRoundsAsTheSwitchDoes)
{
    struct Row { double value, amount; bool on; };
    const Row rows[] = {
        { 0.0, 0.5, true }, { 0.0, 0.49, false }, { 0.0, 0.7, true },
        { 1.0, -0.5, true }, { 1.0, -0.51, false }, { 1.0, -1.0, false },
    };

    const auto input = noise (512, 6);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (std::to_string (row.value) + " modulated by " + std::to_string (row.amount));
        Host host;
        auto plugin = makeRunning (host, 48000.0, 512);
        const auto on = idOf (*plugin, "effectreverbon");

        // With Wet and Dry at 0 the reverb, when on, changes every sample; off, it passes the
        // input untouched.
        InputEvents events;
        events.addValue (0, idOf (*plugin, "effectreverbamount"), 0.0);
        events.addValue (0, idOf (*plugin, "effectreverbsignalamount"), 0.0);
        events.addValue (0, on, row.value);
        clap_event_param_mod_t mod {};
        mod.header = { sizeof (mod), 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_MOD, 0 };
        mod.param_id = on;
        mod.note_id = mod.port_index = mod.channel = mod.key = -1;
        mod.amount = row.amount;
        events.addRaw (mod.header);

        const auto output = run (*plugin, input, 512, &events);
        EXPECT_EQ (firstDifference (output, input) == input.size(), ! row.on);
        EXPECT_EQ (plugin->paramValue (on), row.value);
    }
}

// A host resets the plug-in when playback jumps: the old tail must not play on into the new
// position, and the reset runs on the audio thread without allocating.
TEST_F (ClapTest, ResetStopsTheTail)
{
    Host host;
    auto plugin = makeRunning (host, 48000.0, 512);
    run (*plugin, noise (24000, 3), 512);

    const StereoBuffer silence (4096);
    const auto ringing = run (*plugin, silence, 512);
    ASSERT_GT (energy (ringing, 0), 0.0);

    {
        const Host::AudioThreadScope audio;
       #ifndef _WIN32   // the module's own C++ runtime there: not countable from here
        const testalloc::ScopedAllocationCounter allocations;
       #endif
        plugin->get()->reset (plugin->get());
       #ifndef _WIN32
        EXPECT_EQ (allocations.count(), 0u);
       #endif
    }

    const auto after = run (*plugin, silence, 512);
    EXPECT_EQ (energy (after, 0), 0.0);
}

// The denormal mode the engine wants lasts only while we work: the host's audio thread gets its
// own floating-point mode back after process and flush, whichever it had.
TEST_F (ClapTest, ProcessAndFlushLeaveTheThreadsFloatingPointModeAlone)
{
#if defined(__SSE__) || defined(__x86_64__)
    Host host;
    auto plugin = makeRunning (host, 48000.0, 512);
    const auto wet = idOf (*plugin, "effectreverbamount");
    const auto input = noise (512, 9);

    const auto original = _mm_getcsr();
    constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040u;

    for (bool flushing : { false, true })
    {
        SCOPED_TRACE (flushing);
        _mm_setcsr (flushing ? (original | flushToZeroAndDenormalsAreZero) : (original & ~flushToZeroAndDenormalsAreZero));
        const auto before = _mm_getcsr();

        InputEvents events;
        events.addValue (100, wet, 0.4);
        run (*plugin, input, 512, &events);
        EXPECT_EQ (_mm_getcsr(), before) << "after process";

        InputEvents more;
        more.addValue (0, wet, 0.3);
        OutputEvents out;
        plugin->params->flush (plugin->get(), more.list(), out.list());
        EXPECT_EQ (_mm_getcsr(), before) << "after flush";
    }

    _mm_setcsr (original);
#else
    GTEST_SKIP() << "reads the SSE control register";
#endif
}

// The host switches the side-chain port off while the plug-in is deactivated: the key then
// reads as silence whatever the host leaves in its buffers, as if nothing were connected; on
// again, the key ducks again. The main ports stay on; nothing switches while active.
TEST_F (ClapTest, AHostCanSwitchTheSideChainPortOffAndOn)
{
    const auto keyed = [&] (Plugin& plugin)
    {
        InputEvents settings;
        settings.addValue (0, idOf (plugin, "sidechain"), 1.0);
        settings.addValue (0, idOf (plugin, "ducking"), 1.0);
        settings.addValue (0, idOf (plugin, "effectreverbamount"), 1.0);        // wet only: the ducker
        settings.addValue (0, idOf (plugin, "effectreverbsignalamount"), 0.0);  // works on the wet path
        OutputEvents ignored;
        plugin.params->flush (plugin.get(), settings.list(), ignored.list());
    };

    const auto input = noise (4096, 11, 0.25f);
    const auto key = noise (4096, 12, 0.9f);

    // What each plug-in gives for the same input with the key, and with no side-chain at all.
    const auto render = [&] (Plugin& plugin, bool withKey)
    {
        StereoBuffer out (input.size());
        const float* in[2] = { input.left.data(), input.right.data() };
        float* outs[2] = { out.left.data(), out.right.data() };
        const float* side[2] = { key.left.data(), key.right.data() };
        EXPECT_EQ (plugin.process (in, outs, (uint32_t) input.size(), nullptr, nullptr, withKey ? side : nullptr, withKey ? 2u : 0u),
                   CLAP_PROCESS_CONTINUE);
        return out;
    };

    Host host;
    auto plugin = make (host);
    const auto* activation = static_cast<const clapabi::clap_plugin_audio_ports_activation_t*> (
        plugin->get()->get_extension (plugin->get(), "clap.audio-ports-activation/2"));
    ASSERT_NE (activation, nullptr);
    EXPECT_EQ (plugin->get()->get_extension (plugin->get(), "clap.audio-ports-activation/draft-2"), activation)
        << "the draft id hosts used before answers the same";
    EXPECT_FALSE (activation->can_activate_while_processing (plugin->get()));

    EXPECT_FALSE (activation->set_active (plugin->get(), true, 0, false, 32)) << "the main input stays on";
    EXPECT_FALSE (activation->set_active (plugin->get(), false, 0, false, 32)) << "the main output stays on";
    EXPECT_FALSE (activation->set_active (plugin->get(), true, 2, false, 32)) << "no such port";
    EXPECT_FALSE (activation->set_active (plugin->get(), true, 1, true, 64)) << "32-bit buffers only";
    ASSERT_TRUE (activation->set_active (plugin->get(), true, 1, false, 0));

    Host referenceHost;
    auto reference = makeRunning (referenceHost, 48000.0, 4096);
    keyed (*reference);
    const auto unkeyed = render (*reference, false);

    keyed (*plugin);
    ASSERT_TRUE (plugin->activate (48000.0, 1, 4096));
    ASSERT_TRUE (plugin->startProcessing());
    EXPECT_FALSE (activation->set_active (plugin->get(), true, 1, true, 32)) << "not while active";
    const auto switchedOff = render (*plugin, true);

    // On again (while deactivated): the key ducks.
    plugin->stopProcessing();
    plugin->deactivate();
    ASSERT_TRUE (activation->set_active (plugin->get(), true, 1, true, 32));
    ASSERT_TRUE (plugin->activate (48000.0, 1, 4096));
    ASSERT_TRUE (plugin->startProcessing());
    {
        const Host::AudioThreadScope audio;
        plugin->get()->reset (plugin->get());   // the first render's tail out of the way
    }
    Host freshHost;
    auto fresh = makeRunning (freshHost, 48000.0, 4096);
    keyed (*fresh);
    const auto freshKeyed = render (*fresh, true);
    const auto switchedOn = render (*plugin, true);

    // Instances differ in their modulation (each draws its own seeds), so levels are compared:
    // a ducked output is far quieter than an unducked one.
    const auto level = [] (const StereoBuffer& b) { return energy (b, b.size() / 2); };
    EXPECT_NEAR (level (switchedOff), level (unkeyed), 0.1 * level (unkeyed)) << "a switched-off key is silence";
    EXPECT_LT (level (freshKeyed), 0.5 * level (unkeyed)) << "the key ducks";
    EXPECT_NEAR (level (switchedOn), level (freshKeyed), 0.1 * level (unkeyed)) << "switched on again, it ducks again";
}

// Our adapter around a processor double (ProcessorDoubleModule.cpp), for what Halvane's own
// processor never does.
class ClapAdapterTest : public TempHomeTest
{
protected:
    static Module& doubleModule()
    {
        static Module loaded (HALVANE_CLAP_DOUBLE_MODULE);
        return loaded;
    }

    void SetUp() override { ASSERT_TRUE (doubleModule().isLoaded()) << doubleModule().error(); }

    static std::unique_ptr<Plugin> makeDouble (Host& host)
    {
        auto plugin = std::make_unique<Plugin> (doubleModule(), host, "test.processor-double");
        EXPECT_TRUE (plugin->isCreated());
        EXPECT_TRUE (plugin->init());
        return plugin;
    }
};

// A latency that changes while active is not announced then (the host may take it only while
// activating): the plug-in asks once for a restart and reports it in the next activate.
TEST_F (ClapAdapterTest, ALatencyChangeWhileActiveAsksForARestartAndIsReportedInTheNextActivate)
{
    Host host;
    auto plugin = makeDouble (host);
    ASSERT_NE (plugin->latency, nullptr);
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));
    ASSERT_TRUE (plugin->startProcessing());
    EXPECT_EQ (host.latencyChanges.load(), 0) << "no latency, nothing to report";

    clapabi::clap_param_info_t info {};
    ASSERT_TRUE (plugin->paramInfo (0, info));
    InputEvents events;
    events.addValue (0, info.id, 256.0 / 1024.0);
    const auto input = noise (256);
    run (*plugin, input, 256, &events);
    run (*plugin, input, 256);
    host.pump (50);

    EXPECT_EQ (host.latencyChanges.load(), 0) << "not while active";
    EXPECT_EQ (host.restartRequests.load(), 1);
    run (*plugin, input, 256);
    host.pump (50);
    EXPECT_EQ (host.restartRequests.load(), 1) << "one request for one change";

    // The host restarts the plug-in.
    plugin->stopProcessing();
    plugin->deactivate();
    EXPECT_EQ (host.latencyChanges.load(), 0);
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));
    EXPECT_EQ (host.latencyChanges.load(), 1) << "reported while activating";
    EXPECT_EQ (plugin->latency->get (plugin->get()), 256u);

    // Activated again without a change: nothing new to report.
    plugin->deactivate();
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));
    host.pump (50);
    EXPECT_EQ (host.latencyChanges.load(), 1);
    EXPECT_EQ (host.restartRequests.load(), 1);
}

// A processor that cannot work without its side-chain: with that port switched off, activate
// fails instead of running on buses the processor refused.
TEST_F (ClapAdapterTest, ABusLayoutTheProcessorRefusesFailsActivate)
{
    Host host;
    auto plugin = makeDouble (host);
    const auto* activation = static_cast<const clapabi::clap_plugin_audio_ports_activation_t*> (
        plugin->get()->get_extension (plugin->get(), clapabi::CLAP_EXT_AUDIO_PORTS_ACTIVATION));
    ASSERT_NE (activation, nullptr);

    ASSERT_TRUE (activation->set_active (plugin->get(), true, 1, false, 32));
    EXPECT_FALSE (plugin->activate (48000.0, 1, 256));
    EXPECT_FALSE (plugin->startProcessing()) << "not active";

    ASSERT_TRUE (activation->set_active (plugin->get(), true, 1, true, 32));
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));
    ASSERT_TRUE (plugin->startProcessing());
    EXPECT_TRUE (allFinite (run (*plugin, noise (512), 256)));
}

// An edit of the plug-in's own that the host's queue refuses waits for the next flush. While the
// plug-in is active the host flushes on its audio thread, where request_flush must not be
// called: the plug-in asks for the flush from the main thread.
TEST_F (ClapAdapterTest, ARefusedEditAsksForAFlushFromTheMainThreadOnly)
{
    Host host;
    auto plugin = makeDouble (host);
    ASSERT_NE (plugin->params, nullptr);
    ASSERT_TRUE (plugin->activate (48000.0, 1, 256));   // the double turns "ready" over: three edits
    const int asked = host.flushRequests.load();
    EXPECT_GT (asked, 0) << "asked from the main thread, while activating";

    OutputEvents full;
    full.refuse = 100;
    {
        const Host::AudioThreadScope audio;
        InputEvents none;
        plugin->params->flush (plugin->get(), none.list(), full.list());
    }
    EXPECT_TRUE (full.received.empty());
    EXPECT_EQ (host.flushRequests.load(), asked) << "nothing asked from the audio thread";

    host.pump (50);
    EXPECT_GT (host.flushRequests.load(), asked) << "the main thread asks";
    ASSERT_EQ (host.flushedEvents.size(), 3u);
    EXPECT_EQ (host.flushedEvents[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ (host.flushedEvents[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ (host.flushedEvents[1].value, 1.0);
    EXPECT_EQ (host.flushedEvents[2].type, CLAP_EVENT_PARAM_GESTURE_END);
}
