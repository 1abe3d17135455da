#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** The plug-in's 20 automatable parameters.

    Every parameter is a plain normalised float from 0 to 1; what it means (Hz, dB, bits) lives
    only in its text functions here and in the engine's mapping. The id strings are keys of
    stored states and preset files and never change, spelling included: "effectmodaltionspeed"
    is spelled so, and "effectreverblow" / "effectreverbhigh" drive the high cut and the low cut.

    Built on the message thread in the processor's constructor; the id strings and the id map
    are written only then and are read-only afterwards, so any thread may read them. */
class Params
{
public:
    /** How a parameter turns its value into text and back. */
    enum class TextKind
    {
        frameworkDefault,
        percent,
        seconds,
        frequency,
        decibels,
        tune,
        bits,
        sampleRate
    };

    /** One row of the parameter table, in host order. */
    struct Info
    {
        const char* id;
        const char* name;
        float defaultValue;     // declared to hosts; a fresh instance starts here (the factory "Default")
        float documentValue;    // what a stored document without this attribute reads as
        TextKind kind;
    };

    static constexpr int numParameters = 20;

    /** The parameter table in host order: index i is the processor's parameter i. */
    static const std::array<Info, numParameters>& table() noexcept;

    /** Value to text and text to value for one kind, exactly as host and editor show them.
        A text that valueToText wrote reads back as a value that shows the same text. */
    static juce::String valueToText (TextKind kind, float normalisedValue);
    static float textToValue (TextKind kind, const juce::String& text);

    /** "On / Off" and "Side Chain" are switches: they only ever hold 0 or 1, whatever a state,
        a preset, automation, the editor or a host's modulation asks for. switchPosition is the
        one rounding for them (one half and more is on); the switches' ranges apply it to every
        value set through the parameter, and the engine binding to a modulated value. */
    static bool isSwitch (const juce::String& parameterId) noexcept;
    static float switchPosition (float value) noexcept { return value >= 0.5f ? 1.0f : 0.0f; }

    explicit Params (juce::AudioProcessor& processor);
    ~Params();

    juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** id -> parameter; the parameters themselves belong to the processor. */
    juce::HashMap<juce::String, juce::AudioParameterFloat*> idMap;

    /** History of parameter edits walked by undo and redo. */
    juce::UndoManager undoManager;

    const juce::String onId;              // "effectreverbon"
    const juce::String wetId;             // "effectreverbamount"
    const juce::String dryId;             // "effectreverbsignalamount"
    const juce::String delayId;           // "effectreverbdelay"
    const juce::String sizeId;            // "effectreverbsize"
    const juce::String highCutId;         // "effectreverblow"
    const juce::String lowCutId;          // "effectreverbhigh"
    const juce::String peakFreqId;        // "effectreverbpeak"
    const juce::String peakAmountId;      // "effectreverbpeakamount"
    const juce::String modRateId;         // "effectmodaltionspeed"
    const juce::String modDepthId;        // "effectdepth"
    const juce::String diffuseId;         // "effectdiffuse"
    const juce::String harmonicTuneId;    // "depth"
    const juce::String harmonicAmountId;  // "depthamount"
    const juce::String stereoId;          // "stereo"
    const juce::String duckingId;         // "ducking"
    const juce::String sidechainId;       // "sidechain"
    const juce::String bitsId;            // "bits"
    const juce::String sampleRateId;      // "samplerate"
    const juce::String dampId;            // "damp"

    std::unique_ptr<juce::AudioProcessorValueTreeState> state;

    juce::AudioProcessor& processor;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Params)
};
