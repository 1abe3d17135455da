/*
 * Pins down what a host can see of the parameters and how their values turn into text and back.
 * Parameter values here are the host's normalised ones, from 0 to 1, whatever unit the text shows.
 * The fixture builds a core whose parameters stay at their defaults, and the tests reach them by
 * index or through a lookup by id. Fixed tables check chosen values in each direction, and two
 * round-trip tests then join the directions, one on the conversion functions alone and one through
 * the parameters.
 */
#include "common/TempHome.h"
#include "processor/ZelCore.h"

// What a host sees of each parameter: host order, id, name and the text at the default value
// (the factory "Default" preset's).
struct HostParameter
{
    const char* id;
    const char* name;
    // Compared as a whole string, so the number of decimals, the space and the unit are all part
    // of the check.
    const char* defaultText;
};

// The position in this table is the host index: entry i is compared with parameter i, so
// "samplerate" has to stay at index 19. Moving a parameter in the processor without moving its row
// fails the test.
constexpr HostParameter hostParameters[] = {
    { "effectreverbon",           "On / Off",            "1.0000000" },
    { "effectreverbamount",       "Wet",                 "21.58 %" },
    { "effectreverbsignalamount", "Dry",                 "100.00 %" },
    { "effectreverbdelay",        "Delay",               "0.000 s" },
    { "effectreverbsize",         "Size",                "63.87 %" },
    { "effectreverblow",          "High Cut Freq",       "30000 Hz" },
    { "effectreverbhigh",         "Low Cut Freq",        "94 Hz" },
    { "effectreverbpeak",         "Peak Freq",           "2273 Hz" },
    { "effectreverbpeakamount",   "Peak Amount",         "0.00 dB" },
    { "effectmodaltionspeed",     "Modulation Rate",     "73.53 %" },
    { "effectdepth",              "Modulation Depth",    "30.61 %" },
    { "effectdiffuse",            "Diffuse",             "100.00 %" },
    { "depth",                    "Harmonic Tune",       "0.00" },
    { "depthamount",              "Harmonic Amount",     "100.00 %" },
    { "stereo",                   "Stereo width",        "100.00 %" },
    { "ducking",                  "Ducking",             "0.00 %" },
    { "sidechain",                "Side Chain",          "0.00 %" },
    { "damp",                     "Damp",                "19.57 %" },
    { "bits",                     "Bits",                "24 Bit" },
    { "samplerate",               "Sample Rate Divider", "48000 Hz" },
};

class ParamsTest : public TempHomeTest
{
protected:
    // A presets folder with a subfolder and no start-up preset: the parameters stay at defaults.
    ParamsTest()
    {
        // Made first, so that the core finds the folder in place when it is constructed.
        temp.defaultPresetsFolder().getChildFile ("user").createDirectory();
        core = std::make_unique<ZelCore>();
    }

    // Walks the host's list until an id matches. An unknown id marks the test as failed and hands
    // back the first parameter, since a reference must refer to something; the test runs on but
    // cannot pass.
    juce::AudioProcessorParameter& parameter (const char* id)
    {
        for (auto* p : core->getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (p); withId->paramID == id)
                return *p;

        ADD_FAILURE() << "no parameter " << id;
        return *core->getParameters()[0];
    }

    std::unique_ptr<ZelCore> core;
};

TEST_F (ParamsTest, HostSeesTwentyParametersInOrderWithNamesAndDefaultTexts)
{
    const auto& parameters = core->getParameters();
    // Has to end the test on a mismatch, because the loop uses the parameter index to read the
    // table, and a longer list would run past its end.
    ASSERT_EQ (parameters.size(), 20);

    for (int i = 0; i < parameters.size(); ++i)
    {
        SCOPED_TRACE (hostParameters[i].id);
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (parameters[i]);
        ASSERT_NE (p, nullptr);
        // JUCE makes several of these calls private in AudioParameterFloat, while they are public
        // in the base class, so they go through a base reference.
        juce::AudioProcessorParameter& base = *p;
        EXPECT_EQ (p->paramID, hostParameters[i].id);
        EXPECT_EQ (p->getName (100), hostParameters[i].name);
        // 1024 is the longest text allowed, far more than these texts need, so nothing is cut off.
        EXPECT_EQ (base.getText (base.getDefaultValue(), 1024), hostParameters[i].defaultText);
        EXPECT_EQ (base.getValue(), base.getDefaultValue());
        EXPECT_TRUE (p->isAutomatable());
        // Holds for the on/off switches too: they round to 0 or 1 but are still presented to the
        // host as continuous.
        EXPECT_FALSE (p->isDiscrete());
        EXPECT_FALSE (p->isMetaParameter());
        EXPECT_EQ (base.getParameterIndex(), i);
        // The map has to lead to the very object the host holds, not to a copy with the same id.
        EXPECT_EQ (core->getParams().idMap[p->paramID], p);
    }
}

TEST_F (ParamsTest, ValueToTextAtTheEndsOfTheRange)
{
    struct Case { const char* id; float value; const char* text; };
    // The sample rate rows follow a straight scale up to 48000: 0.12345 * 48000 = 5925.6, which
    // keeps its decimal, while 0.5 gives 24000 without one.
    const Case cases[] = {
        { "bits",                   0.0f,  "2 Bit" },
        { "bits",                   1.0f,  "24 Bit" },
        { "effectreverblow",        0.0f,  "0 Hz" },
        { "effectreverblow",        1.0f,  "30000 Hz" },
        { "effectreverbpeak",       1.0f,  "30000 Hz" },
        { "effectreverbpeakamount", 0.0f,  "-36.00 dB" },
        { "effectreverbpeakamount", 1.0f,  "36.00 dB" },
        { "depth",                  0.0f,  "0.00" },
        { "depth",                  1.0f,  "12.00" },
        { "samplerate",             0.0f,  "0 Hz" },
        { "samplerate",             0.5f,  "24000 Hz" },
        { "samplerate",             0.12345f, "5925.6 Hz" },
        { "effectreverbdelay",      0.25f, "0.250 s" },
        { "effectreverbamount",     0.5f,  "50.00 %" },
        { "effectreverbon",         0.0f,  "0.0000000" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " at " + juce::String (c.value));
        EXPECT_EQ (parameter (c.id).getText (c.value, 1024), c.text);
    }
}

TEST_F (ParamsTest, TextToValueAndClampingIntoTheRange)
{
    struct Case { const char* id; const char* text; float value; float tolerance; };
    // Numbers outside the range end at 0 or 1, and text without a number gives 0. Some scales are
    // curved: 3 of 12 for "depth" is a quarter of the range but sits at 0.5, and 12288 Hz sits at
    // 0.8, as 30000 * 0.8^4 = 12288. On a straight scale from 2 to 24 bits, 43/44 is 23.5, not the
    // very top.
    const Case cases[] = {
        { "effectreverbamount",     "50",      0.5f,       0.0f },
        { "effectreverbamount",     "150",     1.0f,       0.0f },
        { "effectreverbamount",     "loud",    0.0f,       0.0f },
        { "bits",                   "24",      43.0f / 44, 1e-6f },
        { "bits",                   "no bits", 0.0f,       0.0f },
        { "effectreverbpeakamount", "0",       0.5f,       0.0f },
        { "effectreverblow",        "12288",   0.8f,       1e-4f },
        { "effectreverbhigh",       "30000",   1.0f,       1e-5f },
        { "effectreverbhigh",       "-500",    0.0f,       0.0f },
        { "effectreverbpeak",       "-0.5",    0.0f,       0.0f },
        { "depth",                  "12",      1.0f,       1e-6f },
        { "depth",                  "3",       0.5f,       1e-6f },
        { "depth",                  "-3",      0.0f,       0.0f },
        { "samplerate",             "24000",   0.5f,       0.0f },
        { "effectreverbdelay",      "0.5 s",   0.5f,       0.0f },
        // The switches hold 0 or 1: a typed number rounds (one half and up is on).
        { "effectreverbon",         "0.25",    0.0f,       0.0f },
        { "effectreverbon",         "0.5",     1.0f,       0.0f },
        { "sidechain",              "49",      0.0f,       0.0f },
        { "sidechain",              "70",      1.0f,       0.0f },
        // Exponents longer than an int: 2^32 + 1 must not wrap round to 1e1.
        { "effectreverbamount",     "1e4294967297",  1.0f, 0.0f },
        { "effectreverbamount",     "1e-4294967297", 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from \"" + c.text + "\"");
        const float value = parameter (c.id).getValueForText (c.text);
        EXPECT_FALSE (std::isnan (value));
        // A tolerance of 0 in the table asks for exact equality.
        EXPECT_NEAR (value, c.value, c.tolerance);
    }

    // 24 Bit typed reads back as 24 Bit.
    auto& bits = parameter ("bits");
    // Needed beside the table, because "24" gives a value below 1 that still has to be shown as
    // 24.
    EXPECT_EQ (bits.getText (bits.getValueForText ("24"), 1024), "24 Bit");
}

TEST (ParamsKinds, EveryKindReadsItsOwnTextBack)
{
    using Kind = Params::TextKind;

    // Calls the static conversions directly, so no core or temporary home is needed.
    for (auto kind : { Kind::percent, Kind::seconds, Kind::frequency, Kind::decibels, Kind::tune, Kind::sampleRate })
    {
        for (float v : { 0.1f, 0.37f, 0.5f, 0.93f })
        {
            SCOPED_TRACE ((int) kind);
            const float back = Params::textToValue (kind, Params::valueToText (kind, v));
            // Text keeps only some of the digits, so the value may come back slightly off: 0.37
            // may return as anything from 0.368 to 0.372.
            EXPECT_NEAR (back, v, 0.002f) << Params::valueToText (kind, v);
        }
    }
}

TEST_F (ParamsTest, EveryTextReadsBackAsAValueShowingTheSameText)
{
    // value -> text -> value -> text, as a host shows a value and the user types it back in.
    for (auto* p : core->getParameters())
    {
        // Mismatches are counted and reported once for each parameter, with the first as the
        // example, instead of up to 1001 separate failures.
        int mismatches = 0;
        juce::String example;

        // Both ends are included: step 0 is 0.0, step 500 is 0.5 and step 1000 is 1.0.
        for (int step = 0; step <= 1000; ++step)
        {
            const auto text = p->getText ((float) step / 1000.0f, 1024);
            // Texts are compared, not values, since several values can share one text: for "bits",
            // 1.0 shows "24 Bit", which reads back as about 0.977 and shows "24 Bit" again.
            const auto again = p->getText (p->getValueForText (text), 1024);

            // The order matters: the counter moves only when the texts differ, and its old value
            // is 0 only at the first mismatch, so the example is stored once.
            if (again != text && mismatches++ == 0)
                example = text + " -> " + again;
        }

        EXPECT_EQ (mismatches, 0) << p->getName (100) << ": " << example;
    }
}
