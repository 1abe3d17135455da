// Halvane.clap as a host meets it: entry, factory, descriptor, lifecycle, ports, parameters, state.

#include "ClapTestSupport.h"
#include "common/ChildOutput.h"
#include "processor/HostileDocuments.h"

#include "formats/clap/ParamEventQueue.h"

#include <cstring>
#ifndef _WIN32
 #include <dlfcn.h>
#endif
#include <set>
#include <thread>

using namespace halvane::clap;

//==================================================================================================
TEST_F (ClapTest, EntryAnswersOnlyItsFactoriesAndCountsInitCalls)
{
    // The fixture's module is expected to report CLAP 1.2.0, checked field by field, so an entry
    // that states another CLAP version fails here and these three numbers have to move with it.
    const auto* entry = module().getEntry();
    EXPECT_EQ (entry->clap_version.major, 1u);
    EXPECT_EQ (entry->clap_version.minor, 2u);
    EXPECT_EQ (entry->clap_version.revision, 0u);

    EXPECT_NE (entry->get_factory ("clap.plugin-factory"), nullptr);
    EXPECT_NE (entry->get_factory ("clap.preset-discovery-factory/2"), nullptr);
    // These are near misses. An id with one extra character would pass a comparison over just the
    // real id's length, and "clap" would pass one over just the request's length, so the entry has
    // to compare whole strings.
    for (const char* other : { "clap.plugin-factory.", "clap.plugin-factory ", "clap.preset-discovery-factory", "", "clap" })
        EXPECT_EQ (entry->get_factory (other), nullptr) << other;
    // A null id needs its own test in the entry, ahead of any string comparison, because strcmp on
    // a null pointer is undefined.
    EXPECT_EQ (entry->get_factory (nullptr), nullptr);

    // init and deinit pair up: a second host user keeps the factory alive through one deinit.
    ASSERT_TRUE (entry->init (HALVANE_CLAP_MODULE));
    // This cancels the extra init above and leaves the fixture's own use of the entry standing. An
    // entry that tore down at the first deinit, without counting, would return null on the next
    // line.
    entry->deinit();
    EXPECT_NE (entry->get_factory (CLAP_PLUGIN_FACTORY_ID), nullptr);
}

// The factory is checked in the order a host uses it: count, descriptor, then creation. Creation
// is first tried with wrong ids, a null id, a null host and an outdated host, so the final success
// also shows that the refusals left the factory usable.
TEST_F (ClapTest, FactoryDescribesOnePluginAndCreatesItOnlyForItsExactId)
{
    const auto* factory = module().getFactory();
    ASSERT_NE (factory, nullptr);
    ASSERT_EQ (factory->get_plugin_count (factory), 1u);
    // With a count of 1, index 1 is the first one past the end.
    EXPECT_EQ (factory->get_plugin_descriptor (factory, 1), nullptr);

    const auto* d = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (d, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (d->clap_version));
    EXPECT_STREQ (d->id, "com.quillfen.halvane");
    EXPECT_STREQ (d->name, "Halvane Plugin");
    EXPECT_STREQ (d->vendor, "ZEL-Quillfen");
    EXPECT_STREQ (d->url, "");
    EXPECT_STREQ (d->manual_url, "");
    EXPECT_STREQ (d->support_url, "");
    EXPECT_STREQ (d->version, "4.0.4");
    EXPECT_STREQ (d->description, "Halvane");
    // The feature list ends with a null pointer, so finding null at index 2 proves that there are
    // exactly two features. Adding a feature means moving that last check along.
    ASSERT_NE (d->features, nullptr);
    EXPECT_STREQ (d->features[0], "audio-effect");
    EXPECT_STREQ (d->features[1], "reverb");
    EXPECT_EQ (d->features[2], nullptr);

    Host host;
    // A trailing space, an extra letter, a missing last part and a change of case are all refused,
    // so the id comparison has to be exact and case-sensitive.
    for (const char* wrong : { "com.quillfen.halvane ", "com.quillfen.halvanex", "com.quillfen", "COM.QUILLFEN.HALVANE", "" })
        EXPECT_EQ (factory->create_plugin (factory, host.clapHost(), wrong), nullptr) << wrong;
    EXPECT_EQ (factory->create_plugin (factory, host.clapHost(), nullptr), nullptr);
    EXPECT_EQ (factory->create_plugin (factory, nullptr, halvaneId), nullptr);

    // The host struct is copied so that the version is the one difference from a host that is
    // accepted below. Version 0.19.0 predates CLAP 1.0.0, the lowest version that counts as
    // compatible.
    clap_host_t draftHost = *host.clapHost();
    draftHost.clap_version = { 0, 19, 0 };
    EXPECT_EQ (factory->create_plugin (factory, &draftHost, halvaneId), nullptr);

    const auto* made = factory->create_plugin (factory, host.clapHost(), halvaneId);
    ASSERT_NE (made, nullptr);
    // This compares pointers, not contents: the instance has to refer to the very descriptor the
    // factory handed out.
    EXPECT_EQ (made->desc, d);
    // The instance goes from create straight to destroy, so destroy has to cope with a plug-in
    // that was never initialised.
    made->destroy (made);
}

//==================================================================================================
TEST_F (ClapTest, LifecycleRunsRepeatedlyAndWithSeveralInstancesAtOnce)
{
    // One block of noise serves all the rounds and instances, so a difference between them cannot
    // come from the input.
    const auto input = noise (2048);

    // The host and the plug-in are new in each round and gone at its end, so state left behind by
    // one instance would show up in the next round. The host is declared first and therefore
    // outlives the plug-in that points to it.
    for (int round = 0; round < 3; ++round)
    {
        Host host;
        auto plugin = makeRunning (host);
        const auto output = run (*plugin, input, 512);
        EXPECT_TRUE (allFinite (output));
        // Silence is finite too, so the check for NaN and infinity alone would pass a plug-in that
        // outputs nothing.
        EXPECT_GT (energy (output), 0.0);
        // Winding down mirrors the start: processing stops before the plug-in is deactivated, the
        // order CLAP asks for.
        plugin->stopProcessing();
        plugin->deactivate();

        // Reactivated at another rate, it runs again.
        EXPECT_TRUE (plugin->activate (96000.0, 1, 256));
        EXPECT_TRUE (plugin->startProcessing());
        EXPECT_TRUE (allFinite (run (*plugin, input, 256)));
    }

    // Three at once, each with its own Wet; they do not share parameters.
    Host hosts[3];
    // Declared after the hosts, so the plug-ins are destroyed before the hosts they were created
    // with.
    std::vector<std::unique_ptr<Plugin>> plugins;
    for (auto& host : hosts)
        plugins.push_back (makeRunning (host));

    // The three instances get 0.1, 0.2 and 0.3. The values travel as events along with the audio,
    // not through a flush.
    for (int i = 0; i < 3; ++i)
    {
        InputEvents events;
        events.addValue (0, idOf (*plugins[(size_t) i], "effectreverbamount"), 0.1 * (i + 1));
        run (*plugins[(size_t) i], input, 512, &events);
    }

    // Reading starts after all three were written. If the instances shared their parameters, the
    // last write would win and all of them would show 0.3.
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR (plugins[(size_t) i]->paramValue (idOf (*plugins[(size_t) i], "effectreverbamount")), 0.1 * (i + 1), 1e-6);

    // Erasing the middle one moves the third instance down to index 1, so the two runs below use
    // the first and the third instance after their neighbour has gone.
    plugins.erase (plugins.begin() + 1);   // destroyed out of creation order
    EXPECT_TRUE (allFinite (run (*plugins[0], input, 512)));
    EXPECT_TRUE (allFinite (run (*plugins[1], input, 512)));
}

// One instance is walked from created to initialised, active and processing, and at each stage it
// gets calls that belong to another one. Because the same instance goes on to succeed, a refused
// call must not have changed its state.
TEST_F (ClapTest, CallsInTheWrongStateAreRefusedWithoutHarm)
{
    Host host;
    Plugin plugin (module(), host, halvaneId);
    ASSERT_TRUE (plugin.isCreated());

    // The input holds 0.25 and the output 9.0. Neither is zero, so a zero found in the output
    // later was written by the plug-in.
    StereoBuffer in (64, 0.25f), out (64, 9.0f);
    const float* inputs[2] = { in.left.data(), in.right.data() };
    float* outputs[2] = { out.left.data(), out.right.data() };

    // Before init.
    EXPECT_FALSE (plugin.activate (48000.0, 1, 64));
    EXPECT_EQ (plugin.process (inputs, outputs, 64), CLAP_PROCESS_ERROR);
    EXPECT_EQ (out.left[0], 0.0f) << "a refused block still leaves silence, not stale samples";

    ASSERT_TRUE (plugin.init());
    EXPECT_FALSE (plugin.get()->init (plugin.get())) << "init twice";

    // Initialised, not active.
    EXPECT_FALSE (plugin.startProcessing());
    // The refused block above has already cleared the output. Without this refill the next check
    // would pass even if the plug-in wrote nothing. It looks at sample 10, so clearing just the
    // first sample is not enough.
    std::fill (out.left.begin(), out.left.end(), 9.0f);
    EXPECT_EQ (plugin.process (inputs, outputs, 64), CLAP_PROCESS_ERROR);
    EXPECT_EQ (out.left[10], 0.0f);
    plugin.deactivate();          // not active: nothing happens
    plugin.get()->reset (plugin.get());

    // Zero and NaN need different care: NaN makes every ordered comparison false, so a guard
    // written as "rate <= 0" would let it through.
    EXPECT_FALSE (plugin.activate (0.0, 1, 64));
    EXPECT_FALSE (plugin.activate (std::nan (""), 1, 64));
    ASSERT_TRUE (plugin.activate (48000.0, 1, 64));
    // The second call asks for another rate and is refused. The first activation stays in force,
    // as the successful start below needs it.
    EXPECT_FALSE (plugin.activate (44100.0, 1, 64)) << "activate twice";

    // Active but not started.
    EXPECT_EQ (plugin.process (inputs, outputs, 64), CLAP_PROCESS_ERROR);
    ASSERT_TRUE (plugin.startProcessing());
    // The same buffers that were refused three times are now accepted, so it was the plug-in's
    // state, not the arguments, that caused the refusals.
    EXPECT_EQ (plugin.process (inputs, outputs, 64), CLAP_PROCESS_CONTINUE);

    // Null arguments anywhere a host could pass them.
    EXPECT_EQ (plugin.get()->process (plugin.get(), nullptr), CLAP_PROCESS_ERROR);
    EXPECT_EQ (plugin.get()->get_extension (plugin.get(), nullptr), nullptr);
    EXPECT_EQ (plugin.get()->get_extension (plugin.get(), "clap.unknown"), nullptr);
    EXPECT_FALSE (plugin.params->get_info (plugin.get(), 0, nullptr));
    EXPECT_FALSE (plugin.state->save (plugin.get(), nullptr));
    EXPECT_FALSE (plugin.state->load (plugin.get(), nullptr));

    // The Plugin object now destroys it while active and processing: wound down first.
}

//==================================================================================================
TEST_F (ClapTest, AudioPortsAreTheProcessorsBuses)
{
    Host host;
    auto plugin = make (host);
    ASSERT_NE (plugin->audioPorts, nullptr);
    const auto* ports = plugin->audioPorts;

    // The third argument chooses the direction: true counts inputs, false counts outputs.
    ASSERT_EQ (ports->count (plugin->get(), true), 2u);
    ASSERT_EQ (ports->count (plugin->get(), false), 1u);

    // pair is the id of the port in the other direction whose buffer may be the same memory, for
    // processing in place. Input 0 and output 0 name each other; the sidechain has no partner and
    // carries CLAP_INVALID_ID.
    struct Expected { bool isInput; uint32_t index; const char* name; uint32_t flags; clap_id pair; };
    const Expected table[] = {
        { true, 0, "Input", CLAP_AUDIO_PORT_IS_MAIN, 0 },
        { true, 1, "Sidechain", 0, CLAP_INVALID_ID },
        { false, 0, "Output", CLAP_AUDIO_PORT_IS_MAIN, 0 },
    };

    for (const auto& e : table)
    {
        clap_audio_port_info_t info {};
        ASSERT_TRUE (ports->get (plugin->get(), e.index, e.isInput, &info));
        // Port ids equal their index within a direction, so the main input and the main output
        // both have id 0. An id is thus unique just among the inputs or among the outputs.
        EXPECT_EQ (info.id, e.index);
        EXPECT_STREQ (info.name, e.name);
        EXPECT_EQ (info.flags, e.flags) << e.name;
        EXPECT_EQ (info.channel_count, 2u) << e.name;
        ASSERT_NE (info.port_type, nullptr);
        EXPECT_STREQ (info.port_type, CLAP_PORT_STEREO);
        EXPECT_EQ (info.in_place_pair, e.pair) << e.name;
    }

    // These are the first indexes past the end. Index 1 is valid for inputs but not for outputs,
    // so the bound has to depend on the direction.
    clap_audio_port_info_t info {};
    EXPECT_FALSE (ports->get (plugin->get(), 2, true, &info));
    EXPECT_FALSE (ports->get (plugin->get(), 1, false, &info));

    ASSERT_NE (plugin->latency, nullptr);
    EXPECT_EQ (plugin->latency->get (plugin->get()), 0u);
    ASSERT_NE (plugin->tail, nullptr);
    // CLAP reads a tail of INT32_MAX or more as endless, so a host should not stop processing
    // because the input went silent.
    EXPECT_EQ (plugin->tail->get (plugin->get()), (uint32_t) INT32_MAX) << "infinite tail";
    ASSERT_NE (plugin->render, nullptr);
    EXPECT_TRUE (plugin->render->set (plugin->get(), CLAP_RENDER_OFFLINE));
    EXPECT_TRUE (plugin->render->set (plugin->get(), CLAP_RENDER_REALTIME));
    EXPECT_FALSE (plugin->render->set (plugin->get(), 7));
}

//==================================================================================================
namespace
{
/** The host's view of each parameter: name, default (the factory "Default" preset's value, which
    a fresh instance starts with), its text at the default, and its stable id (hosts keep these
    ids in their projects: they must never change). */
struct ParamRow { const char* name; double defaultValue; const char* defaultText; clap_id id; };

// Rows stand in the plug-in's index order, the order of Params::table() too, since one index reads
// all three below. The frequency texts follow a fourth-power curve up to 30000 Hz with the
// fraction dropped: 0.2370 to the fourth times 30000 is about 94.7 and shows as "94 Hz", and
// 0.5247 gives about 2273.7, shown as "2273 Hz".
const ParamRow parameterTable[] = {
    { "On / Off",            1.0,  "1.0000000", 0xb1662ed9 },
    { "Wet",                 0.2158212810754776, "21.58 %",   0x2b7189ec },
    { "Dry",                 1.0,  "100.00 %",  0x481eeea8 },
    { "Delay",               0.0,  "0.000 s",   0xab33a53f },
    { "Size",                0.638666033744812,  "63.87 %",   0xcf37c901 },
    { "High Cut Freq",       1.0,                "30000 Hz",  0x9a141c22 },
    { "Low Cut Freq",        0.2370103746652603, "94 Hz",      0x92beeebc },
    { "Peak Freq",           0.5246909856796265, "2273 Hz",      0xc10a0743 },
    { "Peak Amount",         0.5,  "0.00 dB",   0x08182887 },
    { "Modulation Rate",     0.73532634973526,   "73.53 %",   0x0e97cd02 },
    { "Modulation Depth",    0.3061120510101318, "30.61 %",   0x0f6f5be9 },
    { "Diffuse",             1.0,                "100.00 %",   0xa25eeca2 },
    { "Harmonic Tune",       0.0,  "0.00",      0xfe759eea },
    { "Harmonic Amount",     1.0,                "100.00 %",    0x5be275a6 },
    { "Stereo width",        1.0,  "100.00 %",  0xcc87a64d },
    { "Ducking",             0.0,  "0.00 %",    0x85791690 },
    { "Side Chain",          0.0,  "0.00 %",    0x1294a34b },
    { "Damp",                0.1956690549850464, "19.57 %",    0xddafc043 },
    { "Bits",                1.0,  "24 Bit",    0xa2622f79 },
    { "Sample Rate Divider", 1.0,  "48000 Hz",  0xcf70e18d },
};
} // namespace

// A new parameter needs a row in the table above, the count of 20 changed here and in the scanner
// test, and a place on a remote-control page, or those tests fail.
TEST_F (ClapTest, ParametersShowNamesRangesDefaultsAndStableIds)
{
    Host host;
    auto plugin = make (host);
    // This is an assertion because the loop below indexes the 20 rows directly.
    ASSERT_EQ (plugin->paramCount(), 20u);

    for (uint32_t i = 0; i < 20; ++i)
    {
        const auto& row = parameterTable[i];
        clap_param_info_t info {};
        ASSERT_TRUE (plugin->paramInfo (i, info));
        EXPECT_STREQ (info.name, row.name);
        EXPECT_EQ (info.id, row.id) << row.name;
        // The on switch and S-CHAIN are two-state controls for the host; the rest take modulation.
        const bool isSwitch = std::string (Params::table()[i].id) == "effectreverbon"
                           || std::string (Params::table()[i].id) == "sidechain";
        // The flags are compared as a whole, so an extra flag fails as surely as a missing one:
        // switches are automatable and stepped, the others automatable and modulatable.
        EXPECT_EQ (info.flags, (uint32_t) CLAP_PARAM_IS_AUTOMATABLE
                                   | (isSwitch ? (uint32_t) CLAP_PARAM_IS_STEPPED : (uint32_t) CLAP_PARAM_IS_MODULATABLE))
            << row.name;
        // The host sees a plain 0 to 1 range for all of them; units exist in the text alone. Peak
        // Amount, for example, is 0.5 to the host and reads "0.00 dB".
        EXPECT_EQ (info.min_value, 0.0);
        EXPECT_EQ (info.max_value, 1.0);
        // The tolerance leaves room for a value that has passed through a float, where rounding
        // between 0.5 and 1 costs at most about 3e-8.
        EXPECT_NEAR (info.default_value, row.defaultValue, 1e-7) << row.name;
        EXPECT_STREQ (info.module, "");
        EXPECT_EQ (plugin->valueText (info.id, info.default_value), row.defaultText) << row.name;
    }

    clap_param_info_t info {};
    EXPECT_FALSE (plugin->paramInfo (20, info));
}

TEST_F (ClapTest, ParameterTextsBothWays)
{
    Host host;
    auto plugin = make (host);

    struct ToText { const char* id; double value; const char* text; };
    // Mostly the two ends of a scale, with 0.5 on the sample rate giving half of 48000. The last
    // row goes past the end: 1.7 is shown as 1.0 would be.
    const ToText toText[] = {
        { "bits", 0.0, "2 Bit" },                 { "bits", 1.0, "24 Bit" },
        { "effectreverblow", 0.0, "0 Hz" },       { "effectreverblow", 1.0, "30000 Hz" },
        { "effectreverbpeakamount", 0.0, "-36.00 dB" }, { "effectreverbpeakamount", 1.0, "36.00 dB" },
        { "depth", 0.0, "0.00" },                 { "depth", 1.0, "12.00" },
        { "samplerate", 0.0, "0 Hz" },            { "samplerate", 0.5, "24000 Hz" },
        { "effectreverbamount", 1.7, "100.00 %" }, // out of range: shown at the nearest end
    };

    for (const auto& c : toText)
        EXPECT_EQ (plugin->valueText (idOf (*plugin, c.id), c.value), c.text) << c.id << " " << c.value;

    struct FromText { const char* id; const char* text; double value; double tolerance; };
    // "12288" gives 0.8 because 30000 times 0.8 to the fourth is 12288. "24" bits gives 43/44: on
    // a straight line from 2 to 24 bits that is 23.5, half a bit below the top. "150" is held at
    // 1.0, and text without a number is accepted as 0.0. A tolerance of 0.0 asks for the exact
    // value.
    const FromText fromText[] = {
        { "effectreverbamount", "50", 0.5, 1e-7 },
        { "bits", "24", 43.0 / 44.0, 1e-6 },
        { "effectreverbpeakamount", "0", 0.5, 1e-7 },
        { "effectreverblow", "12288", 0.8, 1e-4 },
        { "effectreverbamount", "150", 1.0, 0.0 },
        { "effectreverbamount", "loud", 0.0, 0.0 },
        { "bits", "many", 0.0, 0.0 },
    };

    for (const auto& c : fromText)
    {
        // The start value lies outside the 0 to 1 range, so a call that reports success without
        // writing a result is caught.
        double value = -1.0;
        ASSERT_TRUE (plugin->params->text_to_value (plugin->get(), idOf (*plugin, c.id), c.text, &value)) << c.text;
        EXPECT_NEAR (value, c.value, c.tolerance) << c.id << " \"" << c.text << "\"";
    }

    // The text always ends inside the host's buffer, cut when it does not fit.
    const auto wet = idOf (*plugin, "effectreverbamount");
    char small[4];
    // Filling the buffer with 'x' makes sure that the terminator found below was written by the
    // call. The full text "20.00 %" needs eight bytes; with four, three characters and the
    // terminator fit.
    std::memset (small, 'x', sizeof (small));
    ASSERT_TRUE (plugin->params->value_to_text (plugin->get(), wet, 0.2, small, sizeof (small)));
    EXPECT_EQ (small[3], '\0');
    EXPECT_STREQ (small, "20.");

    // Unknown ids and unusable arguments are refused.
    char text[64];
    double value = 0.0;
    EXPECT_FALSE (plugin->params->value_to_text (plugin->get(), 12345, 0.5, text, sizeof (text)));
    // A buffer of size 0 has no room even for the terminator, so there is nothing the call could
    // write.
    EXPECT_FALSE (plugin->params->value_to_text (plugin->get(), wet, 0.5, text, 0));
    EXPECT_FALSE (plugin->params->text_to_value (plugin->get(), 12345, "1", &value));
    EXPECT_FALSE (plugin->params->text_to_value (plugin->get(), wet, nullptr, &value));
    EXPECT_FALSE (plugin->params->get_value (plugin->get(), 12345, &value));
}

TEST_F (ClapTest, FlushAppliesHostValuesWithoutEchoingThem)
{
    Host host;
    auto plugin = make (host);
    const auto size = idOf (*plugin, "effectreverbsize");

    // The flush carries one known id and one unknown. The unknown one must neither stop the known
    // value from being applied nor produce an output event.
    InputEvents in;
    in.addValue (0, size, 0.25);
    in.addValue (0, 999, 0.5);   // unknown: skipped
    OutputEvents out;
    plugin->params->flush (plugin->get(), in.list(), out.list());

    EXPECT_NEAR (plugin->paramValue (size), 0.25, 1e-7);
    EXPECT_TRUE (out.received.empty()) << "a host's own change is not sent back to it";
    // Taking in values the host has just sent gives no reason to ask it for another flush.
    EXPECT_EQ (host.flushRequests, 0);
}

//==================================================================================================
TEST_F (ClapTest, StateRoundTripsThroughAnyChunkSizeAndRefusesGarbage)
{
    Host host;
    auto source = make (host);
    // The ids are looked up on the source and later used on other instances, which works because a
    // parameter's id is the same in each of them.
    const auto wet = idOf (*source, "effectreverbamount");
    const auto bits = idOf (*source, "bits");

    // Both values differ from the defaults, about 0.216 for Wet and 1.0 for Bits, so a load that
    // did nothing, or a refusal that reset the plug-in, would be noticed.
    InputEvents in;
    in.addValue (0, wet, 0.625);
    in.addValue (0, bits, 0.125);
    OutputEvents out;
    source->params->flush (source->get(), in.list(), out.list());

    // This save is the reference: the chunked saves and the slow streams below must produce
    // exactly these bytes, so saving has to give the same result each time for the same values.
    const auto whole = source->saveState();
    ASSERT_FALSE (whole.empty());

    // A stream may take or give less than it was asked for. One byte is the least progress
    // possible, and 17 puts the breaks at uneven places, so both directions have to loop until
    // done.
    for (const std::size_t chunk : { std::size_t (1), std::size_t (17) })
    {
        const auto saved = source->saveState (chunk);
        EXPECT_EQ (saved, whole) << "written " << chunk << " bytes at a time";

        Host otherHost;
        auto target = make (otherHost);
        // The count is taken after creation, so a rescan requested while starting up does not
        // matter. The load must then add exactly one, not one per parameter.
        const int rescansBefore = otherHost.valueRescans;
        ASSERT_TRUE (target->loadState (saved, chunk)) << "read " << chunk << " bytes at a time";
        EXPECT_NEAR (target->paramValue (wet), 0.625, 1e-6);
        EXPECT_NEAR (target->paramValue (bits), 0.125, 1e-6);
        EXPECT_EQ (otherHost.valueRescans, rescansBefore + 1) << "the host is told to read the values again";
    }

    // Nothing, noise, and a good state cut short: refused, and the plug-in keeps its values.
    std::vector<uint8_t> garbage (3000);
    // The fixed seed gives the same garbage in each run, so a failure can be repeated.
    std::mt19937 random (3);
    for (auto& b : garbage)
        b = (uint8_t) random();
    // The first half of a good state begins correctly, so the error is not visible at its start.
    // Applying values before the whole has been checked could leave the plug-in half changed.
    const std::vector<uint8_t> cutShort (whole.begin(), whole.begin() + (long) whole.size() / 2);

    for (const auto* bad : std::initializer_list<const std::vector<uint8_t>*> { &garbage, &cutShort })
    {
        EXPECT_FALSE (source->loadState (*bad, 17));
        EXPECT_NEAR (source->paramValue (wet), 0.625, 1e-6);
    }
    EXPECT_FALSE (source->loadState ({}, 17));
    EXPECT_NEAR (source->paramValue (bits), 0.125, 1e-6);

    // A stream that fails while reading.
    clap_istream_t failingIn { nullptr, [] (const clap_istream_t*, void*, uint64_t) -> int64_t { return -1; } };
    // A read of -1 means an error, while 0 would mean the end of the stream, so the failure must
    // not be taken for a short but complete state. The callback ignores its context, which is why
    // that can be null.
    EXPECT_FALSE (source->state->load (source->get(), &failingIn));

    // Streams that take no byte for a while go on being written to; one that never takes a
    // byte is given up on (the host's main thread never hangs in a save); -1 is an error, and
    // so is a count larger than what was offered.
    struct Sink { int emptyBeforeEachPiece; int64_t reply; std::vector<uint8_t> bytes; int calls; int emptyLeft; };
    // A reply other than 0 is returned as it stands on each call. With a reply of 0 the stream
    // accepts data, after emptyBeforeEachPiece empty answers per piece; a negative number there
    // means that it never accepts any.
    struct Row { const char* what; int emptyBeforeEachPiece; int64_t reply; bool saves; };
    const Row rows[] = {
        { "takes nothing once before each piece", 1, 0, true },
        { "takes nothing three times before each piece", 3, 0, true },
        { "never takes a byte", -1, 0, false },
        { "fails", 0, -1, false },
        { "claims more than it was given", 0, int64_t (1) << 40, false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // emptyLeft starts at the full count, so the first piece is also preceded by its empty
        // answers. With 3, the calls return 0, 0, 0 and then up to 10 bytes, and the cycle begins
        // again.
        Sink sink { row.emptyBeforeEachPiece, row.reply, {}, 0, row.emptyBeforeEachPiece };
        clap_ostream_t stream { &sink, [] (const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t
        {
            auto& to = *static_cast<Sink*> (s->ctx);
            // A backstop for the test itself: a save that keeps retrying fails instead of hanging
            // the run.
            if (++to.calls > 100000)
                return -1;   // a save that would never end, cut short here
            if (to.reply != 0)
                return to.reply;
            // The negative case is tested first, so emptyLeft is counted down just for streams
            // that will accept something in the end.
            if (to.emptyBeforeEachPiece < 0 || to.emptyLeft-- > 0)
                return 0;
            // The countdown has gone to -1 by now and has to be set again before the next piece.
            to.emptyLeft = to.emptyBeforeEachPiece;
            // At most 10 bytes are taken however many are offered, so the save must continue from
            // where the stream stopped. If 25 bytes were offered at once with 3 empty answers per
            // piece, that would take three pieces and twelve calls.
            const auto n = std::min<uint64_t> (size, 10);
            const auto* bytes = static_cast<const uint8_t*> (buffer);
            to.bytes.insert (to.bytes.end(), bytes, bytes + n);
            return (int64_t) n;
        } };

        EXPECT_EQ (source->state->save (source->get(), &stream), row.saves);
        if (row.saves)
        {
            EXPECT_EQ (sink.bytes, whole);
        }
        if (row.emptyBeforeEachPiece < 0)
        {
            // The save has to be patient, since three empty answers in a row must still succeed
            // above, but it has to give up within 100 calls when no byte is ever taken.
            EXPECT_LE (sink.calls, 100) << "a stream that takes nothing is given up on soon";
        }
        if (row.reply != 0)
        {
            // An error or an impossible count ends the save at the first call, with no retry.
            // Counting 2 to the 40th bytes as progress would carry the save past the end of its
            // data.
            EXPECT_EQ (sink.calls, 1);
        }
    }
}

//==================================================================================================
TEST (ParamEventQueueTest, KeepsEachProducersOrderAndRefusesWhenFull)
{
    using halvane::clap::ParamEdit;
    using halvane::clap::ParamEventQueue;
    auto queue = std::make_unique<ParamEventQueue>();

    // A constexpr value can be read inside the lambda below without being captured.
    constexpr int perThread = 1000;
    std::vector<std::thread> producers;
    // t is captured by value because it changes while the threads run. The queue is captured by
    // reference and outlives the threads, which are joined further down. Each edit carries its
    // producer in index and a running number in value; a push refused by a full queue is tried
    // again after yielding.
    for (int t = 0; t < 3; ++t)
        producers.emplace_back ([&queue, t]
        {
            for (int i = 0; i < perThread; ++i)
                while (! queue->push ({ ParamEdit::Kind::value, t, (double) i }))
                    std::this_thread::yield();
        });

    // next holds the number expected from each producer. Edits may interleave freely between
    // producers, so 0:0, 2:0, 0:1 is fine, but 0:1 ahead of 0:0 fails.
    int next[3] = { 0, 0, 0 };
    int received = 0;
    // The edits are drained while the producers still run. Joining first could wait forever,
    // because a producer facing a full queue continues only once something has been popped.
    while (received < 3 * perThread)
    {
        ParamEdit edit;
        if (! queue->pop (edit))
            continue;
        ASSERT_EQ (edit.value, (double) next[edit.index]) << "producer " << edit.index;
        ++next[edit.index];
        ++received;
    }

    // With the producers finished, nothing can be pushed between here and the check that the queue
    // is empty.
    for (auto& p : producers)
        p.join();

    ParamEdit edit;
    EXPECT_FALSE (queue->pop (edit));

    // 3000 edits have passed through by now, so accepting a full capacity again also shows that
    // popped places are free for reuse. The first push beyond capacity is refused rather than
    // overwriting an older edit.
    for (std::size_t i = 0; i < ParamEventQueue::capacity; ++i)
        ASSERT_TRUE (queue->push ({ ParamEdit::Kind::gestureBegin, 1, 0.0 }));
    EXPECT_FALSE (queue->push ({ ParamEdit::Kind::gestureEnd, 1, 0.0 }));
}

// A controller's pages: every parameter exactly once, on named pages of at most eight knobs,
// under the current id and the draft id hosts used before it.
TEST_F (ClapTest, RemoteControlsPutEveryParameterOnAPage)
{
    Host host;
    auto plugin = make (host);
    const auto* p = plugin->get();

    const auto* controls = static_cast<const clapabi::clap_plugin_remote_controls_t*> (
        p->get_extension (p, clapabi::CLAP_EXT_REMOTE_CONTROLS));
    ASSERT_NE (controls, nullptr);
    EXPECT_EQ (p->get_extension (p, clapabi::CLAP_EXT_REMOTE_CONTROLS_COMPAT), controls);

    std::set<clapabi::clap_id> parameterIds;
    for (uint32_t i = 0; i < Params::table().size(); ++i)
    {
        clapabi::clap_param_info_t info {};
        ASSERT_TRUE (plugin->paramInfo (i, info));
        parameterIds.insert (info.id);
    }

    const auto count = controls->count (p);
    ASSERT_EQ (count, 4u);

    // A multiset keeps duplicates, which the checks below rely on. If one parameter stood on two
    // pages and another on none, the number of entries would still match, but the set of distinct
    // ids would be one short.
    std::multiset<clapabi::clap_id> onPages;
    std::set<clapabi::clap_id> pageIds;
    std::vector<std::string> names;

    for (uint32_t i = 0; i < count; ++i)
    {
        clapabi::clap_remote_controls_page_t page {};
        ASSERT_TRUE (controls->get (p, i, &page));
        EXPECT_FALSE (page.is_for_preset);
        EXPECT_GT (std::strlen (page.page_name), 0u);
        EXPECT_TRUE (pageIds.insert (page.page_id).second) << "page ids are unique";
        names.emplace_back (page.page_name);

        // Unassigned knobs hold CLAP_INVALID_ID and are left out: the four pages have 32 places
        // for 20 parameters.
        for (const auto id : page.param_ids)
            if (id != clapabi::CLAP_INVALID_ID)
                onPages.insert (id);
    }

    EXPECT_EQ (names, (std::vector<std::string> { "Reverb", "Tone", "Ducking & Width", "Lo-fi & Mix" }));
    EXPECT_EQ (onPages.size(), parameterIds.size()) << "each parameter once";
    EXPECT_EQ (std::set<clapabi::clap_id> (onPages.begin(), onPages.end()), parameterIds);

    clapabi::clap_remote_controls_page_t page {};
    EXPECT_FALSE (controls->get (p, count, &page));
    EXPECT_FALSE (controls->get (p, 0, nullptr));

    // Each page's knobs left to right, as on the panel ("" leaves a knob unassigned).
    const std::vector<std::vector<const char*>> order {
        { "effectreverbsize", "damp", "effectreverbdelay", "effectdiffuse", "effectmodaltionspeed", "effectdepth", "depth", "depthamount" },
        { "effectreverbhigh", "effectreverblow", "effectreverbpeak", "effectreverbpeakamount", "", "", "", "" },
        { "ducking", "sidechain", "stereo", "", "", "", "", "" },
        { "bits", "samplerate", "effectreverbsignalamount", "effectreverbamount", "effectreverbon", "", "", "" },
    };
    // The sets above ignore position, so this second pass checks which knob each parameter sits
    // on. Each row of the table needs CLAP_REMOTE_CONTROLS_COUNT entries, unassigned ones
    // included, because the lookup is not bounds-checked.
    for (uint32_t i = 0; i < count; ++i)
    {
        ASSERT_TRUE (controls->get (p, i, &page));
        for (std::size_t knob = 0; knob < CLAP_REMOTE_CONTROLS_COUNT; ++knob)
        {
            const auto* expected = order[i][knob];
            EXPECT_EQ (page.param_ids[knob], *expected != '\0' ? idOf (*plugin, expected) : CLAP_INVALID_ID)
                << page.page_name << ", knob " << knob << ": " << expected;
        }
    }
}

//==================================================================================================
TEST_F (ClapTest, HostileStatesAreRefusedAndTheValuesKept)
{
    Host host;
    auto plugin = make (host);
    const auto wet = idOf (*plugin, "effectreverbamount");

    InputEvents in;
    // Wet is moved off its default of about 0.216, so a refused state that resets the plug-in
    // shows up as well as one that is partly applied.
    in.addValue (0, wet, 0.375);
    OutputEvents out;
    plugin->params->flush (plugin->get(), in.list(), out.list());

    auto bytesOf = [] (const juce::MemoryBlock& block)
    {
        const auto* data = static_cast<const uint8_t*> (block.getData());
        return std::vector<uint8_t> (data, data + block.getSize());
    };

    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases;
    for (const auto& content : hostile::contentCases())
        cases.emplace_back (content.what, bytesOf (hostile::wrapped (content.bytes)));

    // A stream far longer than any state: read up to the limit, then refused.
    cases.emplace_back ("4 MB stream", std::vector<uint8_t> (4 << 20, (uint8_t) 'x'));

    // All the cases go to the same instance, one after another, and so does the good document at
    // the end. A refusal that left something broken would therefore spoil a later step.
    for (const auto& [what, bytes] : cases)
    {
        SCOPED_TRACE (what);
        const int rescans = host.valueRescans;
        EXPECT_FALSE (plugin->loadState (bytes, 4096));
        EXPECT_NEAR (plugin->paramValue (wet), 0.375, 1e-6);
        // No value has changed, so the host must not be told to read them again.
        EXPECT_EQ (host.valueRescans, rescans);
    }

    // And a good document in the same wrapping is still taken.
    const auto good = hostile::goodDocument();
    EXPECT_TRUE (plugin->loadState (bytesOf (hostile::wrapped (juce::MemoryBlock (good.toRawUTF8(), good.getNumBytesAsUTF8())))));
    // Stereo width starts at 1.0, so 0.125 can only have come from the document just loaded.
    EXPECT_NEAR (plugin->paramValue (idOf (*plugin, "stereo")), 0.125, 1e-6);
}

// The on switch and S-CHAIN hold only 0 or 1, whatever a state or the host's automation says
// (one half and up is on); the host reads back what the plug-in runs.
TEST_F (ClapTest, SwitchesHoldOnlyOffOrOnWhateverTheyAreGiven)
{
    Host host;
    auto plugin = make (host);
    const auto on = idOf (*plugin, "effectreverbon");
    const auto sideChain = idOf (*plugin, "sidechain");
    const auto wet = idOf (*plugin, "effectreverbamount");

    // The switches are loaded with the opposite of their defaults: 0.3 turns the on switch off and
    // 0.7 turns the side chain on. Wet gets the same 0.7 and must keep it, so rounding may be
    // applied to the switches alone.
    const juce::String document = "<zel curprogram=\"0\" version=\"3.0\"><programs><program effectreverbon=\"0.3\" "
                                  "sidechain=\"0.7\" effectreverbamount=\"0.7\" programname=\"x\"/></programs></zel>";
    const auto state = hostile::wrapped (juce::MemoryBlock (document.toRawUTF8(), document.getNumBytesAsUTF8()));
    const auto* bytes = static_cast<const uint8_t*> (state.getData());
    ASSERT_TRUE (plugin->loadState (std::vector<uint8_t> (bytes, bytes + state.getSize())));
    EXPECT_EQ (plugin->paramValue (sideChain), 1.0);
    EXPECT_EQ (plugin->paramValue (on), 0.0);
    EXPECT_NEAR (plugin->paramValue (wet), 0.7, 1e-6) << "the other parameters keep their fractions";

    struct Row { double value, held; };
    // The held value alternates between 1 and 0, so from the second row on a change that was
    // ignored would be caught. 0.49 and 0.5 lie on either side of the threshold.
    const Row rows[] = { { 0.7, 1.0 }, { 0.49, 0.0 }, { 0.5, 1.0 }, { 0.3, 0.0 }, { 1.0, 1.0 }, { 0.0, 0.0 } };

    for (const auto id : { on, sideChain })
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (std::to_string (id) + " set to " + std::to_string (row.value));
            InputEvents in;
            in.addValue (0, id, row.value);
            OutputEvents out;
            plugin->params->flush (plugin->get(), in.list(), out.list());
            // The comparison is exact because a switch has to hold precisely 0 or 1. The text
            // check below formats the raw value, so 0.49 must already read like 0 before it is
            // set.
            EXPECT_EQ (plugin->paramValue (id), row.held);
            EXPECT_EQ (plugin->valueText (id, row.value), plugin->valueText (id, row.held)) << "shown as it is held";
        }
    }
}

// A real CLAP host of Debian's meets the module: Qtractor's plug-in scanner loads it, creates
// and initialises an instance, reads its ports, parameters and editor, and lists it.
TEST_F (ClapTest, QtractorsScannerListsTheModule)
{
   #ifdef _WIN32
    GTEST_SKIP() << "Qtractor's scanner is a Linux program";
   #endif
    // This is the path of Debian's amd64 package. Where the scanner is not found there, the test
    // is skipped rather than failed.
    const juce::File scanner ("/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan");
    if (! scanner.existsAsFile())
        GTEST_SKIP() << "qtractor is not installed (scripts/bootstrap installs it)";

    const auto request = juce::String ("CLAP:") + HALVANE_CLAP_MODULE + "\n";
    // juce::ChildProcess has no way to write to a child's standard input, so the request goes into
    // a file that the shell redirects into the scanner.
    const auto input = temp.home().getChildFile ("scan-request.txt");
    ASSERT_TRUE (input.replaceWithText (request));

    // A module built with AddressSanitizer or ThreadSanitizer needs its runtime loaded first in
    // the host too (the host's own leaks are not ours to report).
    std::string preload;
   #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
    #if defined (__SANITIZE_ADDRESS__)
     const char* const runtimeInit = "__asan_init";
    #else
     const char* const runtimeInit = "__tsan_init";
    #endif
    // The sanitizer runtime is already loaded in this test process: dlsym finds its init function
    // and dladdr names the file that holds it. If either finds nothing, preload stays empty and
    // the scanner is started without it.
    Dl_info runtime {};
    if (dladdr (dlsym (RTLD_DEFAULT, runtimeInit), &runtime) != 0 && runtime.dli_fname != nullptr)
        preload = runtime.dli_fname;
   #endif
    // The paths arrive as $0, $1 and $2 in quotes, so spaces in them do no harm. exec replaces the
    // shell with the scanner, so the exit code read below is the scanner's own.
    const juce::String shell = preload.empty() ? "exec \"$0\" < \"$1\""
                                               : "LD_PRELOAD=\"$2\" ASAN_OPTIONS=detect_leaks=0 exec \"$0\" < \"$1\"";

    juce::ChildProcess scan;
    ASSERT_TRUE (scan.start (juce::StringArray { "/bin/sh", "-c", shell, scanner.getFullPathName(), input.getFullPathName(),
                                                 juce::String (preload) }));
    const auto [finished, output] = readOutputUntilExit (scan, 30000);
    ASSERT_TRUE (finished);
    EXPECT_EQ (scan.getExitCode(), 0u) << output;

    // CLAP|name|audio ins:outs|MIDI ins:outs|parameters:...|flags|path|index|id hash
    const auto line = juce::StringArray::fromLines (output.trim())[0];
    const auto fields = juce::StringArray::fromTokens (line, "|", {});
    // Seven fields are needed because the checks below read up to index 6; the ones after the path
    // are not looked at.
    ASSERT_GE (fields.size(), 7) << output;
    EXPECT_EQ (fields[0], "CLAP");
    EXPECT_EQ (fields[1], "Halvane Plugin");
    // The stereo sidechain is a second input port, yet the scanner's line is expected to show two
    // input channels, not four.
    EXPECT_EQ (fields[2], "2:2") << "stereo in, stereo out";
    EXPECT_EQ (fields[3], "0:0") << "no MIDI";
    // Just the count before the colon is compared; what follows it in this field is left open.
    EXPECT_TRUE (fields[4].startsWith ("20:")) << "twenty parameters";
    EXPECT_TRUE (fields[5].contains ("EXT")) << "an editor of its own";
    EXPECT_TRUE (fields[5].contains ("RT"));
    EXPECT_EQ (fields[6], HALVANE_CLAP_MODULE);
}

//==================================================================================================
// A host that calls exit() while an instance is still alive (some do on quit, or after a crash
// report): the process ends cleanly, with the code the host gave. Run in a child process of its
// own that loads the module, creates, starts and runs an instance, and exits.
TEST_F (TempHomeTest, AHostCallingExitWithAnInstanceAliveQuitsCleanly)
{
   #if defined (__SANITIZE_THREAD__)
    // The module leaves JUCE running at exit on purpose; ThreadSanitizer then reports JUCE's own
    // timer thread against JUCE's statics being destroyed, which nothing of ours can change.
    GTEST_SKIP() << "JUCE's timer thread outlives its statics at exit under ThreadSanitizer";
   #endif

    // The threadsafe style starts the test program anew for the child instead of continuing from a
    // fork, which copies none of the other threads and can leave their locks held.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    const auto quitWithAnInstanceAlive = [this]
    {
        // Never closed nor destroyed: a quitting host leaves them as they are (held by statics,
        // so a leak checker at exit sees them reachable, as a host's would be).
        static auto* module = new Module (HALVANE_CLAP_MODULE);
        static auto* host = new Host();
        static auto* plugin = new Plugin (*module, *host, halvaneId);
        // The steps are chained with &&, so a failed one stops those after it, which need its
        // result. The outcome decides the exit code below.
        const bool running = plugin->init() && plugin->activate (48000.0, 1, 512) && plugin->startProcessing();
        const auto input = noise (512);
        if (running)
            run (*plugin, input, 512);
        host->pump (50);

        temp.home().deleteRecursively();   // exit() skips the fixture's own clean-up
        // Code 3 marks a start that failed, so a child that never got an instance running is not
        // mistaken for one that quit cleanly.
        std::exit (running ? 0 : 3);
    };

    // The child has to end through exit with code 0. A crash during the clean-up at exit ends it
    // by a signal instead, and that fails the test.
    EXPECT_EXIT (quitWithAnInstanceAlive(), ::testing::ExitedWithCode (0), "");
}
