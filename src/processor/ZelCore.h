#pragma once

#include "files/DocumentReader.h"
#include "processor/IZelProcessorInterface.h"
#include "processor/Params.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <optional>

class ZelProperties;
class ReverbEngine;
class EngineBinding;

/** The plug-in's audio processor: the one object a host creates. It owns the parameter set, the
    settings store and the bookkeeping of the current preset, and reads and writes the state
    document that host projects, preset files and the factory bundle share:

        <zel curprogram="0" version="3.0">
          <programs>
            <program effectreverbon="1.0" ... samplerate="1.0" programname="Default"/>
          </programs>
        </zel>

    Construction, preset operations, undo and redo run on the message thread; the host may call
    the state functions on a thread of its choice. */
class ZelCore : public juce::AudioProcessor,
                public IZelProcessorInterface
{
public:
    ZelCore();
    ~ZelCore() override;

    //==============================================================================================
    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;

    /** Stops the reverb tail (hosts call it when playback jumps); allocates nothing. */
    void reset() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) override;
    bool supportsDoublePrecisionProcessing() const override { return false; }

    bool canAddBus (bool isInput) const override;
    bool canRemoveBus (bool isInput) const override;
    bool isBusesLayoutSupported (const BusesLayout&) const override;
    bool canApplyBusesLayout (const BusesLayout&) const override;

    /** The framework's, but a repeated value is not stored again: the VST3 wrapper tells the
        processor in every block, and the framework's store is a locked exchange. */
    void setNonRealtime (bool isNonRealtime) noexcept override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool supportsMPE() const override { return false; }
    bool isMidiEffect() const override { return false; }

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "default"; }
    void changeProgramName (int, const juce::String&) override {}

    void getStateInformation (juce::MemoryBlock& destData) override;
    void getCurrentProgramStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    void setCurrentProgramStateInformation (const void* data, int sizeInBytes) override;

    juce::int32 getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet& mainInputLayout,
                                                const juce::AudioChannelSet& mainOutputLayout,
                                                bool idForAudioSuite) const override;

    //==============================================================================================
    void loadPreset (const juce::String& path) override;
    void savePreset (const juce::String& path) override;
    juce::String getCurrentPresetPath() override;
    juce::String getCurrentPresetName() override;
    void setCurrentPresetPath (const juce::String& path) override;
    void setCurrentPresetName (const juce::String& name) override;
    juce::String getPresetsDirectory() override;
    bool undo() override;
    bool redo() override;

    //==============================================================================================
    /** The state document of the current parameters and preset name; the caller owns it. */
    juce::XmlElement* createStateXml();

    /** Applies a state document (which may be null) as one change: what the document does not
        give (all of it, for an unusable document) takes the table's document value. Older
        format versions are migrated. The engine gets the new values together, between two
        blocks (see EngineBinding::beginChangeSet). */
    void applyStateXml (const juce::XmlElement* document);

    /** What a document gives, as applyStateXml applies it: every parameter's value in host
        order, and the program name when the document has a program. */
    struct DocumentValues
    {
        std::array<float, Params::numParameters> values {};
        std::optional<juce::String> programName;
    };

    DocumentValues readDocument (const juce::XmlElement* document) const;

    /** Reads, applies and adopts a preset file: the parameters take its values, the name
        follows the file and the path becomes path. A file that is not a readable state
        document (see readPresetFile) is refused: false, and nothing changes. */
    bool loadPresetFile (const juce::String& path);

    /** Applies the factory preset whose path below the presets folder is relativePath (as the
        bundle has it, "/" as separator) straight from the bundle, as if its installed file were
        loaded: name and path follow it. False, and nothing changes, when there is none. */
    bool loadFactoryPreset (const juce::String& relativePath);

    /** A host's modulation on top of a parameter's value (see EngineBinding::setModulation). */
    void setParameterModulation (const juce::String& parameterID, float offset) noexcept;

    /** Hands the engine a parameter's current value at once, without telling the parameter's
        listeners: for a host that sets values on its audio thread and tells the listeners on
        its main thread later. Any thread, allocates nothing. */
    void setParameterForEngine (const juce::String& parameterID) noexcept;

    /** True while a preset file is being applied: the parameter changes then are the preset's,
        which a host should take as new values, not as automation. */
    bool isApplyingPreset() const noexcept { return applyingPreset.load (std::memory_order_relaxed); }

    /** setStateInformation with an answer for hosts that want one: false when the block is not
        a readable state document (see readState), in which case nothing changes. */
    bool applyStateInformation (const void* data, int sizeInBytes);

    /** Host state as getStateInformation writes it, checked by DocumentReader: a document whose
        root is "zel" (letter case ignored), or the reason it is refused. Safe on any thread. */
    static DocumentReader::Result readState (const void* data, size_t sizeInBytes);

    /** A preset file, checked by DocumentReader: a regular file holding a document whose root
        is "zel", or the reason it is refused. Safe on any thread. */
    static DocumentReader::Result readPresetFile (const juce::File& file);

    /** The settings store as the processor builds it (product name, preset extension, factory
        bundle), for whoever needs the presets folder without a processor; that one passes
        false and the store writes no settings (see ZelPropertiesBase). */
    static std::unique_ptr<ZelProperties> createProperties (bool leavePresetsHint = true);

    Params& getParams() noexcept { return *params; }
    ZelProperties& getProperties() noexcept { return *properties; }
    ReverbEngine& getEngine() noexcept { return *engine; }

    /** The format version this build writes. */
    static constexpr int stateVersion = 3;

private:
    std::atomic<bool> applyingPreset { false };
    std::unique_ptr<Params> params;
    juce::String currentPresetName;
    juce::String currentPresetPath;
    std::unique_ptr<ZelProperties> properties;
    std::unique_ptr<ReverbEngine> engine;
    std::unique_ptr<EngineBinding> engineBinding;
    float cachedSampleRate = 100.0f;

    /** Rebuilds the engine for the host rate when it differs from the one it was built for. A
        rate of 1000 Hz or below is remembered but never reaches the engine. */
    void prepareEngineForRate (double hostRate);

    static BusesProperties busLayout();
    /** Tells the host (as a non-parameter state change) that the preset was loaded, saved or
        renamed: its project is no longer what it saved. */
    void presetChanged();

    /** Applies a preset document and makes it the current preset, with this path and name. */
    void adoptPreset (const juce::XmlElement& document, const juce::String& path, const juce::String& name);
    void loadStartupPreset();
    void syncValueTreeWithoutUndo();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZelCore)
};
