/*
 * Checks the processor from the host's side: its fixed answers, its buses, undo and redo, and the
 * floating-point mode around a block. Most tests create the core through the plug-in's entry point
 * and question it directly, while the denormal test drives audio through a host harness. The undo
 * test depends on a running message loop, because edits reach the history from a timer. The
 * denormal test changes a control register of the running thread and has to put it back on each
 * way out.
 */
#include "common/HostHarness.h"
#include "common/TempHome.h"
#include "processor/ZelCore.h"

#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
 #include <xmmintrin.h>
#endif

namespace
{
// Packs four characters into one number, the first in the highest byte: "jcaa" becomes 0x6a636161.
// The array has five elements because of the closing zero. Going through uint8 keeps a character
// above 127 from spreading its sign into the other bytes.
constexpr juce::int32 code (const char (&c)[5])
{
    return (juce::int32) (((juce::uint32) (juce::uint8) c[0] << 24) | ((juce::uint32) (juce::uint8) c[1] << 16)
                        | ((juce::uint32) (juce::uint8) c[2] << 8) | (juce::uint32) (juce::uint8) c[3]);
}

std::unique_ptr<ZelCore> createCore()
{
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    auto* core = dynamic_cast<ZelCore*> (created.get());
    EXPECT_NE (core, nullptr);
    // Gives up ownership without deleting, so that the returned pointer is the only owner. Without
    // it the processor would be destroyed twice.
    created.release();
    return std::unique_ptr<ZelCore> (core);
}
} // namespace

using ProcessorTest = TempHomeTest;

TEST_F (ProcessorTest, AnswersWhatAHostAsks)
{
    auto core = createCore();

    EXPECT_EQ (core->getName(), "Halvane");
    EXPECT_EQ (core->getNumPrograms(), 1);
    EXPECT_EQ (core->getCurrentProgram(), 0);
    // There is a single program, yet an index past it still gets a name, and choosing program 3
    // below leaves the current one at 0.
    EXPECT_EQ (core->getProgramName (5), "default");
    core->setCurrentProgram (3);
    EXPECT_EQ (core->getCurrentProgram(), 0);

    EXPECT_TRUE (std::isinf (core->getTailLengthSeconds()));
    // isinf also accepts minus infinity, so the sign is checked separately.
    EXPECT_GT (core->getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (core->acceptsMidi());
    EXPECT_FALSE (core->producesMidi());
    EXPECT_FALSE (core->isMidiEffect());
    EXPECT_FALSE (core->supportsMPE());
    EXPECT_FALSE (core->supportsDoublePrecisionProcessing());
    EXPECT_TRUE (core->hasEditor());
    EXPECT_EQ (core->getBypassParameter(), nullptr);

    // Offline rendering, as a host switches it on and off (repeated calls included).
    EXPECT_FALSE (core->isNonRealtime());
    // The repeated values show that the call sets a state and does not toggle it.
    for (bool offline : { true, true, false, false, true })
    {
        core->setNonRealtime (offline);
        EXPECT_EQ (core->isNonRealtime(), offline);
    }

    const auto stereo = juce::AudioChannelSet::stereo();
    const auto mono = juce::AudioChannelSet::mono();
    EXPECT_EQ (core->getAAXPluginIDForMainBusConfig (stereo, stereo, false), code ("jcaa"));
    // Another pair of layouts must give the same id. In these three calls only the last argument,
    // JUCE's flag for AudioSuite, changes it.
    EXPECT_EQ (core->getAAXPluginIDForMainBusConfig (mono, juce::AudioChannelSet::create5point1(), false), code ("jcaa"));
    EXPECT_EQ (core->getAAXPluginIDForMainBusConfig (stereo, stereo, true), code ("jyaa"));
}

TEST_F (ProcessorTest, DeclaresOutputInputAndAnInactiveSidechain)
{
    auto core = createCore();

    ASSERT_EQ (core->getBusCount (false), 1);
    // These counts must stop the test when wrong, since getBus gives null for an index that does
    // not exist and the lines below use its result at once.
    ASSERT_EQ (core->getBusCount (true), 2);
    EXPECT_EQ (core->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (core->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (core->getBus (true, 1)->getName(), "Sidechain");
    EXPECT_TRUE (core->getBus (false, 0)->isEnabled());
    EXPECT_TRUE (core->getBus (true, 0)->isEnabled());
    EXPECT_FALSE (core->getBus (true, 1)->isEnabled());
    // A disabled bus still has a default layout, separate from its current state.
    EXPECT_EQ (core->getBus (true, 1)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_FALSE (core->canAddBus (true));
    EXPECT_FALSE (core->canRemoveBus (false));
}

TEST_F (ProcessorTest, AcceptsOnlyStereoMainInputsAndStereoOrDisabledOutputs)
{
    auto core = createCore();

    using Set = juce::AudioChannelSet;
    struct Case { const char* what; juce::Array<Set> inputs; juce::Array<Set> outputs; bool accepted; };
    // Inputs are listed main first, then side-chain. The side-chain may be off, mono, stereo or
    // 5.1, so the main buses decide. One case has no input bus at all, so the check must cope with
    // an empty list.
    const Case cases[] = {
        { "stereo in, stereo out, no side-chain",  { Set::stereo(), Set::disabled() }, { Set::stereo() },   true },
        { "stereo side-chain",                      { Set::stereo(), Set::stereo() },   { Set::stereo() },   true },
        { "mono side-chain",                        { Set::stereo(), Set::mono() },     { Set::stereo() },   true },
        { "5.1 side-chain",                         { Set::stereo(), Set::create5point1() }, { Set::stereo() }, true },
        { "output disabled",                        { Set::stereo() },                  { Set::disabled() }, true },
        { "mono main input",                        { Set::mono(), Set::disabled() },   { Set::stereo() },   false },
        { "disabled main input",                    { Set::disabled() },                { Set::stereo() },   false },
        { "no input bus",                           {},                                 { Set::stereo() },   false },
        { "mono output",                            { Set::stereo() },                  { Set::mono() },     false },
        { "quad output",                            { Set::stereo() },                  { Set::quadraphonic() }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses = c.inputs;
        layout.outputBuses = c.outputs;
        EXPECT_EQ (core->isBusesLayoutSupported (layout), c.accepted);
        // The host can ask by either call, and the two must agree.
        EXPECT_EQ (core->canApplyBusesLayout (layout), c.accepted);
    }
}

TEST_F (ProcessorTest, UndoAndRedoWalkParameterEdits)
{
    if (! messagesReachTheLoop())
        GTEST_SKIP() << "no message window (Wine without a display): the edits are recorded from a timer";

    auto core = createCore();
    auto* wet = core->getParams().idMap["effectreverbamount"];
    const float before = wet->get();

    auto& history = core->getParams().undoManager;
    // Drops whatever building the core may have recorded, so the only step left to undo later is
    // the edit made here.
    history.clearUndoHistory();
    EXPECT_FALSE (core->undo());

    // Starts a step of its own for the edit, so one undo takes back just that.
    history.beginNewTransaction();
    wet->setValueNotifyingHost (0.75f);

    // The value tree state records edits on the message thread, from a timer.
    for (int i = 0; i < 40 && ! history.canUndo(); ++i)
        pumpMessages (50);

    // The wait above ends as soon as the edit is recorded, or after 40 rounds. If it gave up,
    // there is nothing to undo and the test stops here.
    ASSERT_TRUE (core->undo());
    // Lets queued work and the timer run before the value is read, so the undone value must also
    // survive them.
    pumpMessages (100);
    EXPECT_FLOAT_EQ (wet->get(), before);

    ASSERT_TRUE (core->redo());
    pumpMessages (100);
    EXPECT_FLOAT_EQ (wet->get(), 0.75f);
    EXPECT_FALSE (core->redo());
}

TEST_F (ProcessorTest, BlocksFlushDenormalsWhetherOrNotTheCallerDoes)
{
#if defined(__SSE__) || defined(__x86_64__) || defined(_M_X64)
    HostHarness host (48000.0, 512);
    host.set ("effectreverbon", 1.0f);
    // With the wet level at 0 the output comes from the dry path alone, whose gain of 0.8 is the
    // factor under 1 that the test relies on.
    host.set ("effectreverbamount", 0.0f);
    host.set ("effectreverbsignalamount", 0.8f);
    host.set ("depthamount", 0.0f);
    host.set ("ducking", 0.0f);
    host.set ("bits", 1.0f);
    host.set ("samplerate", 1.0f);

    // 48000 samples at 48000 Hz are one second of silence.
    std::vector<float> fadeLeft (48000, 0.0f), fadeRight (48000, 0.0f);   // the dry gain fades in
    host.process (fadeLeft, fadeRight);

    // Below the smallest normal float: the dry path multiplies it by a gain under 1, which without
    // flushing leaves a smaller denormal, and with denormals-are-zero gives exactly 0.
    const float tiny = 1.0e-39f;
    const auto original = _mm_getcsr();
    // 0x8000 turns tiny results into zero, and 0x0040 reads tiny inputs as zero.
    constexpr unsigned flushToZeroAndDenormalsAreZero = 0x8040u;

    for (bool callerFlushes : { false, true })
    {
        SCOPED_TRACE (callerFlushes);
        // Both bits are set or cleared outright, so the case does not depend on the mode the test
        // began with.
        _mm_setcsr (callerFlushes ? (original | flushToZeroAndDenormalsAreZero) : (original & ~flushToZeroAndDenormalsAreZero));

        // volatile makes the multiplication happen at run time, under the mode just set, instead
        // of being worked out while compiling.
        volatile float gain = 0.5f;
        // 1e-39 * 0.5 is 5e-40, which a float can still hold as a denormal. A zero would mean the
        // caller's mode was already flushing, and the case would prove nothing.
        if (! callerFlushes && tiny * gain == 0.0f)
        {
            // FAIL leaves the function, so the register has to be restored first.
            _mm_setcsr (original);
            FAIL() << "the caller's own arithmetic should keep denormals";
        }

        // One full block, processed in place. The right channel may end as -0.0, which compares
        // equal to 0.
        std::vector<float> left (512, tiny), right (512, -tiny);
        const auto callersMode = _mm_getcsr();   // with the flags the check above raised
        host.process (left, right);
        // Read straight after the block, before other arithmetic can raise status flags, which are
        // part of the same register. Restoring the mode on the next line comes before the checks,
        // because a failed ASSERT would leave the test early.
        const auto modeAfter = _mm_getcsr();
        _mm_setcsr (original);

        EXPECT_EQ (modeAfter, callersMode);
        for (size_t i = 0; i < left.size(); ++i)
        {
            ASSERT_EQ (left[i], 0.0f) << i;
            ASSERT_EQ (right[i], 0.0f) << i;
        }
    }
#else
    GTEST_SKIP() << "sets the SSE control register";
#endif
}
