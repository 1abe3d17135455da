#include "processor/Params.h"

#include "files/DocumentReader.h"

#include <cmath>

namespace
{
using Kind = Params::TextKind;

// Host order. "damp" is created before "bits" and "samplerate". The first column of values is
// what a fresh instance starts with and what a host's or the editor's reset returns to: the
// factory "Default" preset's values (a test holds the two together). The second is what a stored
// document without the attribute reads as, which older files rely on.
const std::array<Params::Info, Params::numParameters> parameterTable { {
    { "effectreverbon",           "On / Off",            1.0f,                 1.0f,  Kind::frameworkDefault },
    { "effectreverbamount",       "Wet",                 0.2158212810754776f,  0.2f,  Kind::percent },
    { "effectreverbsignalamount", "Dry",                 1.0f,                 1.0f,  Kind::percent },
    { "effectreverbdelay",        "Delay",               0.0f,                 0.0f,  Kind::seconds },
    { "effectreverbsize",         "Size",                0.638666033744812f,   0.85f, Kind::percent },
    { "effectreverblow",          "High Cut Freq",       1.0f,                 0.8f,  Kind::frequency },
    { "effectreverbhigh",         "Low Cut Freq",        0.2370103746652603f,  0.0f,  Kind::frequency },
    { "effectreverbpeak",         "Peak Freq",           0.5246909856796265f,  0.0f,  Kind::frequency },
    { "effectreverbpeakamount",   "Peak Amount",         0.5f,                 0.5f,  Kind::decibels },
    { "effectmodaltionspeed",     "Modulation Rate",     0.73532634973526f,    0.5f,  Kind::percent },
    { "effectdepth",              "Modulation Depth",    0.3061120510101318f,  0.2f,  Kind::percent },
    { "effectdiffuse",            "Diffuse",             1.0f,                 0.9f,  Kind::percent },
    { "depth",                    "Harmonic Tune",       0.0f,                 0.0f,  Kind::tune },
    { "depthamount",              "Harmonic Amount",     1.0f,                 0.0f,  Kind::percent },
    { "stereo",                   "Stereo width",        1.0f,                 1.0f,  Kind::percent },
    { "ducking",                  "Ducking",             0.0f,                 0.0f,  Kind::percent },
    { "sidechain",                "Side Chain",          0.0f,                 0.0f,  Kind::percent },
    { "damp",                     "Damp",                0.1956690549850464f,  0.0f,  Kind::percent },
    { "bits",                     "Bits",                1.0f,                 1.0f,  Kind::bits },
    { "samplerate",               "Sample Rate Divider", 1.0f,                 1.0f,  Kind::sampleRate },
} };

const char* idAt (int hostIndex) { return parameterTable[(size_t) hostIndex].id; }

/** 0 to 1, the value as it is; a switch's range rounds every value to 0 or 1. */
juce::NormalisableRange<float> rangeFor (const char* id)
{
    if (! Params::isSwitch (id))
        return { 0.0f, 1.0f };

    return { 0.0f, 1.0f,
             [] (float start, float end, float proportion) { return start + (end - start) * proportion; },
             [] (float start, float end, float value) { return (value - start) / (end - start); },
             [] (float, float, float value) { return Params::switchPosition (value); } };
}

constexpr double squareRootOf12 = 3.4641016151377544;

/** The whole number of Hz a frequency value shows (truncated, as valueToText writes it). */
float shownHertz (float v)
{
    return std::trunc (v * v * v * v * 30000.0f);
}

/** The value that shows hertz again: the fourth root of hertz / 30000, then moved by single
    steps of float precision where the display's truncation would show the next whole number
    down (or up). A rounded constant for the root, as before, read "4 Hz" back as a value that
    showed "3 Hz". */
float frequencyValue (double hertz)
{
    if (! (hertz > 0.0))
        return 0.0f;

    if (hertz >= 30000.0)
        return (float) std::pow (hertz / 30000.0, 0.25);   // the range clamps it to 1

    const float wanted = (float) std::floor (hertz);
    auto v = (float) std::pow (hertz / 30000.0, 0.25);

    for (int step = 0; step < 64 && shownHertz (v) < wanted; ++step)
        v = std::nextafter (v, 1.0f);

    for (int step = 0; step < 64 && shownHertz (v) > wanted && v > 0.0f; ++step)
        v = std::nextafter (v, 0.0f);

    return v;
}
} // namespace

const std::array<Params::Info, Params::numParameters>& Params::table() noexcept
{
    return parameterTable;
}

juce::String Params::valueToText (TextKind kind, float v)
{
    switch (kind)
    {
        case Kind::percent:    return juce::String (v * 100.0f, 2) + " %";
        case Kind::seconds:    return juce::String (v, 3) + " s";
        case Kind::frequency:  return juce::String ((int) (v * v * v * v * 30000.0f)) + " Hz";
        case Kind::decibels:   return juce::String (((v - 0.5f) + (v - 0.5f)) * 36.0f, 2) + " dB";
        case Kind::tune:       return juce::String (12.0 * (double) v * (double) v, 2);
        case Kind::bits:       return juce::String ((int) (v * 22.0f + 2.5f)) + " Bit";
        case Kind::sampleRate: return juce::String (v * 48000.0f, 0) + " Hz";
        case Kind::frameworkDefault: break;
    }

    return juce::String (v, 7);
}

float Params::textToValue (TextKind kind, const juce::String& text)
{
    const auto x = DocumentReader::readNumber (text);

    switch (kind)
    {
        case Kind::percent:    return (float) x / 100.0f;
        case Kind::seconds:    return (float) x;
        // The root-based kinds have no real result for a negative number: it reads as 0.
        case Kind::frequency:  return frequencyValue (x);
        case Kind::decibels:   return ((float) x + 36.0f) / 72.0f;
        case Kind::tune:       return x > 0.0 ? (float) ((double) std::sqrt ((float) x) / squareRootOf12) : 0.0f;
        case Kind::bits:       return (2.0f * (float) x - 5.0f) / 44.0f;
        case Kind::sampleRate: return (float) (x / 48000.0);
        case Kind::frameworkDefault: break;
    }

    return (float) x;
}

bool Params::isSwitch (const juce::String& parameterId) noexcept
{
    return parameterId == idAt (0) || parameterId == idAt (16);
}

Params::Params (juce::AudioProcessor& processorToUse)
    : onId (idAt (0)),
      wetId (idAt (1)),
      dryId (idAt (2)),
      delayId (idAt (3)),
      sizeId (idAt (4)),
      highCutId (idAt (5)),
      lowCutId (idAt (6)),
      peakFreqId (idAt (7)),
      peakAmountId (idAt (8)),
      modRateId (idAt (9)),
      modDepthId (idAt (10)),
      diffuseId (idAt (11)),
      harmonicTuneId (idAt (12)),
      harmonicAmountId (idAt (13)),
      stereoId (idAt (14)),
      duckingId (idAt (15)),
      sidechainId (idAt (16)),
      bitsId (idAt (18)),
      sampleRateId (idAt (19)),
      dampId (idAt (17)),
      processor (processorToUse)
{
    undoManager.setMaxNumberOfStoredUnits (100, 100);
    state = std::make_unique<juce::AudioProcessorValueTreeState> (processor, &undoManager,
                                                                  juce::Identifier ("Halvane"),
                                                                  createParameterLayout());
}

Params::~Params()
{
    state.reset();
}

juce::AudioProcessorValueTreeState::ParameterLayout Params::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : parameterTable)
    {
        auto attributes = juce::AudioParameterFloatAttributes();

        if (info.kind != Kind::frameworkDefault)
        {
            const auto kind = info.kind;
            attributes = attributes
                .withStringFromValueFunction ([kind] (float value, int) { return valueToText (kind, value); })
                .withValueFromStringFunction ([kind] (const juce::String& text) { return textToValue (kind, text); });
        }

        auto parameter = std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { info.id, 0 },
                                                                      info.name,
                                                                      rangeFor (info.id),
                                                                      info.defaultValue,
                                                                      attributes);
        idMap.set (info.id, parameter.get());
        layout.add (std::move (parameter));
    }

    return layout;
}
