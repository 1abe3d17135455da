#include "processor/ZelCore.h"

#include "dsp/ReverbEngine.h"
#include "processor/EngineBinding.h"
#include "editor/ZelComponent.h"
#include "files/FileWriter.h"
#include "presets/FactoryBundle.h"
#include "presets/ZelProperties.h"


#include <cmath>
#include <utility>

#if JUCE_USE_SSE_INTRINSICS
 #include <xmmintrin.h>
#endif

namespace
{
const juce::String productName { "Halvane" };
const juce::String presetExtension { "halvane" };

constexpr juce::int32 fourCharCode (const char (&code)[5])
{
    return (juce::int32) (((juce::uint32) (juce::uint8) code[0] << 24) | ((juce::uint32) (juce::uint8) code[1] << 16)
                        | ((juce::uint32) (juce::uint8) code[2] << 8) | (juce::uint32) (juce::uint8) code[3]);
}


/** Flush-to-zero and denormals-are-zero for the duration of one audio callback; the caller's
    control register comes back on return exactly, the status flags the callback raised
    included. On SSE this is in line, and a host whose audio thread already flushes is spared
    the write on entry (reading and writing the register stall the pipeline: they are most of
    what an empty callback costs of its own). */
class ScopedFlushToZero
{
public:
   #if JUCE_USE_SSE_INTRINSICS
    ScopedFlushToZero() noexcept
    {
        if ((callerMode & flushToZeroAndDenormalsAreZero) != flushToZeroAndDenormalsAreZero)
            _mm_setcsr (callerMode | flushToZeroAndDenormalsAreZero);
    }

    ~ScopedFlushToZero() { _mm_setcsr (callerMode); }

private:
    static constexpr unsigned int flushToZeroAndDenormalsAreZero = 0x8040u;
    const unsigned int callerMode = _mm_getcsr();
   #else
    ScopedFlushToZero() = default;

private:
    const juce::ScopedNoDenormals noDenormals;
   #endif

    JUCE_DECLARE_NON_COPYABLE (ScopedFlushToZero)
};

/** A program attribute read as a double (0 when absent), in single precision. */
float storedValue (const juce::XmlElement& program, const juce::String& id)
{
    return (float) DocumentReader::readNumberAttribute (program, id, 0.0);
}

/** JUCE's VST3 and LV2 wrappers on Linux run the plug-in's own message thread, on which the
    value tree state's timer copies parameter values into its tree. The host creates and deletes
    the processor on a thread of its own: while the value tree state is built, filled and
    destroyed, that thread holds the message-manager lock, so the timer cannot run into the
    half-built or half-destroyed state. Other callers (the message thread itself, the CLAP
    adapter, tools and tests) need no lock. */
std::unique_ptr<juce::MessageManagerLock> lockWrappersMessageThread (juce::AudioProcessor::WrapperType type)
{
    if (type != juce::AudioProcessor::wrapperType_VST3 && type != juce::AudioProcessor::wrapperType_LV2)
        return {};

    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread())
        return {};

    return std::make_unique<juce::MessageManagerLock>();
}

/** Cut-off values stored against a 20000 Hz scale, moved onto the 30000 Hz scale. */
float rescaleCutoff (float stored)
{
    const float fourth = stored * stored * stored * stored;
    return std::pow (20000.0f * fourth, 0.25f) / 13.16074f;
}
} // namespace

juce::AudioProcessor::BusesProperties ZelCore::busLayout()
{
    return BusesProperties()
        .withOutput ("Output", juce::AudioChannelSet::stereo(), true)
        .withInput ("Input", juce::AudioChannelSet::stereo(), true)
        .withInput ("Sidechain", juce::AudioChannelSet::stereo(), false);
}

ZelCore::ZelCore()
    : juce::AudioProcessor (busLayout())
{
    const auto lock = lockWrappersMessageThread (wrapperType);

    params = std::make_unique<Params> (*this);
    currentPresetName = "Default";
    cachedSampleRate = 100.0f;

    properties = createProperties();
    properties->installFactoryPresets();

    engine = std::make_unique<ReverbEngine>();
    engineBinding = std::make_unique<EngineBinding> (*params, *engine);

    loadStartupPreset();
    syncValueTreeWithoutUndo();

    // No audio runs yet: the engine takes the start-up preset now.
    engineBinding->deliverChangeSet();
}

void ZelCore::syncValueTreeWithoutUndo()
{
    // The value tree state copies parameter values into its tree from a timer, recording each
    // copy in the undo history. Bring the tree up to date now, so that a first undo steps back
    // through the user's own edits rather than from the start-up preset to the bare defaults.
    for (auto* parameter : getParameters())
    {
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
        {
            auto child = params->state->state.getChildWithProperty ("id", ranged->paramID);
            child.setProperty ("value", ranged->convertFrom0to1 (ranged->getValue()), nullptr);
        }
    }

    params->undoManager.clearUndoHistory();
}

ZelCore::~ZelCore()
{
    const auto lock = lockWrappersMessageThread (wrapperType);

    // The binding unregisters from the parameters, so it goes before them and the engine.
    engineBinding.reset();
    engine.reset();
    properties.reset();
    params.reset();
}

void ZelCore::loadStartupPreset()
{
    const juce::File presetsFolder (getPresetsDirectory());
    const auto wanted = "default." + properties->presetExtension;

    auto candidates = DocumentReader::findRegularFiles (presetsFolder, true, true, [&] (const juce::String& name)
    {
        return name.equalsIgnoreCase (wanted);
    });

    if (candidates.isEmpty())
        return;

    juce::File::NaturalFileComparator order { false };
    candidates.sort (order);

    loadPresetFile (candidates.getFirst().getFullPathName());
}

//==================================================================================================
std::unique_ptr<ZelProperties> ZelCore::createProperties (bool leavePresetsHint)
{
    return std::make_unique<ZelProperties> (productName, presetExtension, FactoryBundle::data(), FactoryBundle::size(),
                                            leavePresetsHint);
}

const juce::String ZelCore::getName() const { return productName; }

void ZelCore::prepareEngineForRate (double hostRate)
{
    const auto rate = (float) hostRate;

    if (rate != cachedSampleRate)
    {
        cachedSampleRate = rate;

        if (cachedSampleRate > 1000.0f)
            engine->setSampleRate (cachedSampleRate);
    }
}

void ZelCore::prepareToPlay (double sampleRate, int)
{
    // The engine allocates for a new rate here, outside the audio callback.
    prepareEngineForRate (sampleRate);
    engineBinding->deliverChangeSet();
}

void ZelCore::releaseResources() {}

void ZelCore::reset()
{
    engine->reset();
}

void ZelCore::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    // Flush-to-zero and denormals-are-zero keep the decaying feedback paths cheap, for the
    // duration of this callback only: the host's own floating-point mode comes back on return.
    const ScopedFlushToZero flushToZero;

    // Only a host that changes the rate without preparing us again gets a rebuild in here.
    prepareEngineForRate (getSampleRate());

    // A preset or state loaded since the last block arrives here, all of it at once.
    engineBinding->deliverChangeSet();

    const int numSamples = buffer.getNumSamples();
    const int bufferChannels = buffer.getNumChannels();

    // The buses' channel counts as the framework keeps them for every layout change; a disabled
    // bus has none. The buffer holds the main bus's channels first, then the side-chain's.
    const auto* mainBus = getBus (true, 0);
    const auto* sideBus = getBus (true, 1);
    const int mainBusChannels = mainBus != nullptr ? mainBus->getNumberOfChannels() : 0;
    const int sideChannels = sideBus != nullptr ? sideBus->getNumberOfChannels() : 0;

    // The side-chain: two channels feed left and right, a single one feeds both.
    const float* sideLeft = nullptr;
    const float* sideRight = nullptr;

    if (sideChannels >= 1 && mainBusChannels < bufferChannels)
    {
        sideLeft = buffer.getReadPointer (mainBusChannels);
        sideRight = sideChannels >= 2 && mainBusChannels + 1 < bufferChannels ? buffer.getReadPointer (mainBusChannels + 1) : sideLeft;
    }

    // The main pair, in place. Layouts other than stereo are refused, but a host may still hand
    // over one channel: it then runs through both sides of the chain and gets their mid back.
    const int mainChannels = std::min (mainBusChannels, bufferChannels);

    if (mainChannels >= 2)
    {
        engine->process (buffer.getWritePointer (0), buffer.getWritePointer (1), sideLeft, sideRight, numSamples);
    }
    else if (mainChannels == 1)
    {
        auto* mono = buffer.getWritePointer (0);

        for (int i = 0; i < numSamples; ++i)
        {
            float left = mono[i], right = mono[i];
            engine->processSample (left, right,
                                   sideLeft != nullptr ? sideLeft[i] : 0.0f,
                                   sideRight != nullptr ? sideRight[i] : 0.0f);
            mono[i] = (left + right) * 0.5f;
        }
    }
    else
    {
        return;
    }

    // Outputs beyond the inputs carry nothing.
    if (! buffer.hasBeenCleared())
        for (int channel = getTotalNumInputChannels(); channel < std::min (getTotalNumOutputChannels(), bufferChannels); ++channel)
            buffer.clear (channel, 0, numSamples);
}

void ZelCore::processBlock (juce::AudioBuffer<double>&, juce::MidiBuffer&) {}

void ZelCore::setNonRealtime (bool isNonRealtimeNow) noexcept
{
    if (isNonRealtimeNow != isNonRealtime())
        juce::AudioProcessor::setNonRealtime (isNonRealtimeNow);
}

bool ZelCore::canAddBus (bool) const { return false; }
bool ZelCore::canRemoveBus (bool) const { return false; }

bool ZelCore::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    for (const auto& output : layouts.outputBuses)
        if (output != juce::AudioChannelSet::stereo() && ! output.isDisabled())
            return false;

    // The side-chain (input 1) is not examined: any layout is fine for it.
    return ! layouts.inputBuses.isEmpty()
        && layouts.inputBuses.getReference (0) == juce::AudioChannelSet::stereo();
}

bool ZelCore::canApplyBusesLayout (const BusesLayout& layouts) const
{
    return isBusesLayoutSupported (layouts);
}

double ZelCore::getTailLengthSeconds() const
{
    return std::numeric_limits<double>::infinity();
}

juce::AudioProcessorEditor* ZelCore::createEditor()
{
    return new ZelComponent (*this);
}

juce::int32 ZelCore::getAAXPluginIDForMainBusConfig (const juce::AudioChannelSet&,
                                                     const juce::AudioChannelSet&,
                                                     bool idForAudioSuite) const
{
    return idForAudioSuite ? fourCharCode ("jyaa") : fourCharCode ("jcaa");
}

//==================================================================================================
void ZelCore::getStateInformation (juce::MemoryBlock& destData)
{
    std::unique_ptr<juce::XmlElement> document (createStateXml());
    copyXmlToBinary (*document, destData);
}

void ZelCore::getCurrentProgramStateInformation (juce::MemoryBlock& destData)
{
    getStateInformation (destData);
}

void ZelCore::setStateInformation (const void* data, int sizeInBytes)
{
    applyStateInformation (data, sizeInBytes);
}

bool ZelCore::applyStateInformation (const void* data, int sizeInBytes)
{
    // A block that is not our document leaves the plug-in as it was: a project whose state got
    // damaged keeps the sound it opened with rather than jumping to the defaults.
    if (sizeInBytes <= 0)
        return false;

    const auto state = readState (data, (size_t) sizeInBytes);

    if (! state.ok())
        return false;

    applyStateXml (state.document.get());
    return true;
}

DocumentReader::Result ZelCore::readState (const void* data, size_t sizeInBytes)
{
    return DocumentReader::parseBinary (data, sizeInBytes, "zel");
}

DocumentReader::Result ZelCore::readPresetFile (const juce::File& file)
{
    return DocumentReader::parseFile (file, "zel");
}

void ZelCore::setCurrentProgramStateInformation (const void* data, int sizeInBytes)
{
    setStateInformation (data, sizeInBytes);
}

juce::XmlElement* ZelCore::createStateXml()
{
    auto document = std::make_unique<juce::XmlElement> ("zel");
    document->setAttribute ("curprogram", 0);
    document->setAttribute ("version", (double) stateVersion);

    auto* program = document->createNewChildElement ("programs")->createNewChildElement ("program");

    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
            program->setAttribute (withId->paramID, (double) withId->getValue());

    program->setAttribute ("programname", currentPresetName);
    return document.release();
}

ZelCore::DocumentValues ZelCore::readDocument (const juce::XmlElement* document) const
{
    // What a document does not say reads as the table's document values, as it always has.
    DocumentValues result;
    auto& values = result.values;
    const auto& table = Params::table();

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = table[i].documentValue;

    if (document == nullptr || ! document->hasTagName ("zel"))
        return result;

    // Limited before the conversion to int, which would be undefined for a huge or NaN value;
    // every version from 3 up reads alike, as does every one from 1 down.
    const auto storedVersion = document->hasAttribute ("version") ? DocumentReader::readNumber (document->getStringAttribute ("version")) : 1.0;
    const int version = std::isnan (storedVersion) ? 0 : (int) juce::jlimit (-1000.0, 1000.0, storedVersion);

    const auto* programs = document->getChildByName ("programs");

    if (programs == nullptr)
        return result;

    const juce::XmlElement* program = nullptr;

    for (const auto* child : programs->getChildIterator())
    {
        if (! child->isTextElement())
        {
            program = child;
            break;
        }
    }

    if (program == nullptr)
        return result;

    result.programName = program->getStringAttribute ("programname", "default");

    auto set = [&values] (size_t index, float value)
    {
        // A corrupt document must not put a NaN or infinity into the engine.
        if (std::isfinite (value))
            values[index] = juce::jlimit (0.0f, 1.0f, value);
    };

    for (size_t i = 0; i < values.size(); ++i)
        set (i, (float) DocumentReader::readNumberAttribute (*program, table[i].id, (double) values[i]));

    // The table's order is the processor's parameter order.
    auto indexOf = [this] (const juce::String& id) { return (size_t) params->idMap[id]->getParameterIndex(); };

    if (version <= 1)
    {
        const float rate = storedValue (*program, params->modRateId);
        const float depth = storedValue (*program, params->modDepthId);
        set (indexOf (params->modRateId), rate * rate);
        set (indexOf (params->modDepthId), depth == 0.0f ? 0.2f : std::sqrt (depth));
    }

    if (version <= 2)
    {
        set (indexOf (params->highCutId), rescaleCutoff (storedValue (*program, params->highCutId)));
        set (indexOf (params->lowCutId), rescaleCutoff (storedValue (*program, params->lowCutId)));
    }

    return result;
}

void ZelCore::applyStateXml (const juce::XmlElement* document)
{
    // The new values are worked out first and then applied as one change: the engine never
    // plays a mix of old values, the table's values and new ones, whatever the audio thread
    // does meanwhile. A parameter whose value stays is not touched.
    const auto read = readDocument (document);
    const auto& values = read.values;

    if (read.programName)
        currentPresetName = *read.programName;

    const auto& table = Params::table();
    engineBinding->beginChangeSet();

    for (size_t i = 0; i < values.size(); ++i)
        if (juce::AudioProcessorParameter* parameter = params->idMap[table[i].id];
            parameter != nullptr && parameter->getValue() != values[i])
            parameter->setValueNotifyingHost (values[i]);

    engineBinding->endChangeSet();
}

bool ZelCore::loadPresetFile (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return false;

    const juce::File file (path);
    const auto preset = readPresetFile (file);

    // A broken or hostile file changes nothing: not the sound, not the name shown.
    if (! preset.ok())
        return false;

    adoptPreset (*preset.document, path, file.getFileNameWithoutExtension());
    return true;
}

void ZelCore::adoptPreset (const juce::XmlElement& document, const juce::String& path, const juce::String& name)
{
    currentPresetPath = path;
    applyingPreset.store (true);
    applyStateXml (&document);
    applyingPreset.store (false);
    currentPresetName = name;
    presetChanged();
}

bool ZelCore::loadFactoryPreset (const juce::String& relativePath)
{
    const auto bundle = FactoryBundle::parse();
    if (bundle == nullptr || relativePath.isEmpty())
        return false;

    for (const auto* preset : bundle->getChildIterator())
    {
        if (preset->isTextElement() || preset->getStringAttribute ("path") != relativePath)
            continue;

        adoptPreset (*preset, juce::File (getPresetsDirectory()).getChildFile (relativePath).getFullPathName(),
                     preset->getStringAttribute ("presetName"));
        return true;
    }

    return false;
}

void ZelCore::setParameterForEngine (const juce::String& parameterID) noexcept
{
    const auto& idMap = params->idMap;
    if (engineBinding != nullptr && idMap.contains (parameterID))
        engineBinding->parameterChanged (parameterID, idMap[parameterID]->get());
}

void ZelCore::setParameterModulation (const juce::String& parameterID, float offset) noexcept
{
    if (engineBinding != nullptr)
        engineBinding->setModulation (parameterID, offset);
}

void ZelCore::presetChanged()
{
    // What the host saves with its project changed without a parameter gesture of the host's.
    updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
}

//==================================================================================================
void ZelCore::loadPreset (const juce::String& path)
{
    // A relative path names no file of ours (and juce::File insists on absolute paths).
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (file.exists())
        loadPresetFile (file.getFullPathName());
}

void ZelCore::savePreset (const juce::String& path)
{
    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);
    const auto previousName = currentPresetName;
    const auto previousPath = currentPresetPath;

    // The document carries the new name as its program name.
    currentPresetName = file.getFileNameWithoutExtension();
    currentPresetPath = file.getFullPathName();

    std::unique_ptr<juce::XmlElement> document (createStateXml());

    // A file that could not be written does not become the current preset.
    if (! FileWriter::writeText (file, document->toString()))
    {
        currentPresetName = previousName;
        currentPresetPath = previousPath;
        return;
    }

    presetChanged();
}

juce::String ZelCore::getCurrentPresetPath() { return currentPresetPath; }
juce::String ZelCore::getCurrentPresetName() { return currentPresetName; }
void ZelCore::setCurrentPresetPath (const juce::String& path)
{
    if (std::exchange (currentPresetPath, path) != path)
        presetChanged();
}

void ZelCore::setCurrentPresetName (const juce::String& name)
{
    if (std::exchange (currentPresetName, name) != name)
        presetChanged();
}

juce::String ZelCore::getPresetsDirectory() { return properties->getPresetsDirectory(); }

bool ZelCore::undo() { return params->undoManager.undo(); }
bool ZelCore::redo() { return params->undoManager.redo(); }

//==================================================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new ZelCore();
}
