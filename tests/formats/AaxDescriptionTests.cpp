// The AAX description (src/formats/aax/AaxDescription.cmake) against what JUCE's AAX wrapper
// asks the processor when it describes Halvane.aaxplugin to a host: the plug-in ids of the stem
// configuration, the layouts the processor accepts, its bypass parameter and parameter count,
// its name, codes and version; and the effect id against the CLAP module's id.

#include "ClapHost.h"
#include "common/TempHome.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <set>
#include <utility>

namespace
{
constexpr juce::int32 fourCharCode (const char* code)
{
    return (juce::int32) (((juce::uint32) (unsigned char) code[0] << 24) | ((juce::uint32) (unsigned char) code[1] << 16)
                          | ((juce::uint32) (unsigned char) code[2] << 8) | (juce::uint32) (unsigned char) code[3]);
}

juce::AudioChannelSet stem (const juce::String& name)
{
    if (name == "mono")
        return juce::AudioChannelSet::mono();
    if (name == "stereo")
        return juce::AudioChannelSet::stereo();
    ADD_FAILURE() << "unknown stem " << name;
    return {};
}

/** The main layouts JUCE's AAX wrapper offers a processor (its stem formats up to 7.1.2). */
std::vector<std::pair<juce::String, juce::AudioChannelSet>> aaxStems()
{
    using S = juce::AudioChannelSet;
    return { { "mono", S::mono() },
             { "stereo", S::stereo() },
             { "LCR", S::createLCR() },
             { "LCRS", S::createLCRS() },
             { "quad", S::quadraphonic() },
             { "5.0", S::create5point0() },
             { "5.1", S::create5point1() },
             { "6.0", S::create6point0() },
             { "6.1", S::create6point1() },
             { "7.0", S::create7point0() },
             { "7.1", S::create7point1() },
             { "7.0 SDDS", S::create7point0SDDS() },
             { "7.1 SDDS", S::create7point1SDDS() },
             { "7.0.2", S::create7point0point2() },
             { "7.1.2", S::create7point1point2() } };
}

juce::AudioProcessor::BusesLayout layoutOf (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out,
                                            const juce::AudioChannelSet& sideChain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (in);
    layout.inputBuses.add (sideChain);
    layout.outputBuses.add (out);
    return layout;
}

class AaxDescription : public TempHomeTest
{
protected:
    std::unique_ptr<juce::AudioProcessor> processor { createPluginFilter() };
};
} // namespace

TEST_F (AaxDescription, PluginIdsOfTheStemConfigurationComeFromTheProcessor)
{
    const auto in = stem (HALVANE_AAX_INPUT_STEM), out = stem (HALVANE_AAX_OUTPUT_STEM);
    EXPECT_EQ (processor->getAAXPluginIDForMainBusConfig (in, out, false), fourCharCode (HALVANE_AAX_NATIVE_ID));
    EXPECT_EQ (processor->getAAXPluginIDForMainBusConfig (in, out, true), fourCharCode (HALVANE_AAX_AUDIOSUITE_ID));
    EXPECT_NE (fourCharCode (HALVANE_AAX_NATIVE_ID), fourCharCode (HALVANE_AAX_AUDIOSUITE_ID));
}

TEST_F (AaxDescription, TheDescribedStemsAreTheOnlyMainLayoutTheProcessorAccepts)
{
    // As the wrapper tries them: every pair of its stem formats, with the side-chain as AAX
    // connects it. Exactly the described pair is accepted.
    const auto sideChain = stem (HALVANE_AAX_SIDECHAIN_STEM);
    std::set<std::pair<juce::String, juce::String>> accepted;
    for (const auto& [inName, in] : aaxStems())
        for (const auto& [outName, out] : aaxStems())
            if (processor->checkBusesLayoutSupported (layoutOf (in, out, sideChain)))
                accepted.insert ({ inName, outName });

    const std::set<std::pair<juce::String, juce::String>> described { { HALVANE_AAX_INPUT_STEM, HALVANE_AAX_OUTPUT_STEM } };
    EXPECT_EQ (accepted, described);

    // The side-chain may also be absent (not connected).
    EXPECT_TRUE (processor->checkBusesLayoutSupported (
        layoutOf (stem (HALVANE_AAX_INPUT_STEM), stem (HALVANE_AAX_OUTPUT_STEM), juce::AudioChannelSet::disabled())));
    ASSERT_EQ (processor->getBusCount (true), 2);
    EXPECT_EQ (processor->getBusCount (false), 1);
}

TEST_F (AaxDescription, BypassIsTheWrappersAndTheHostSeesOurParameters)
{
    // Bypass allowed: the wrapper adds its own bypass because the processor has none.
    EXPECT_TRUE (HALVANE_AAX_BYPASS_ALLOWED);
    EXPECT_EQ (processor->getBypassParameter(), nullptr);
    EXPECT_EQ (processor->getParameters().size(), HALVANE_AAX_PARAMETER_COUNT);
    for (auto* parameter : processor->getParameters())
        EXPECT_EQ (parameter->getCategory(), juce::AudioProcessorParameter::genericParameter) << parameter->getName (64);
}

TEST_F (AaxDescription, NamesCodesAndVersion)
{
    // Effect names as the wrapper builds them: the plug-in name, then the processor's names.
    auto effectNames = processor->getAlternateDisplayNames();
    effectNames.insert (0, HALVANE_AAX_PLUGIN_NAME);
    effectNames.removeDuplicates (false);
    EXPECT_EQ (effectNames, juce::StringArray ({ "Halvane Plugin", "Halvane" }));
    EXPECT_EQ (processor->getName(), HALVANE_AAX_DESCRIPTION);

    // The codes and version of the VST3 and LV2 builds are the AAX description's.
    EXPECT_EQ (JucePlugin_ManufacturerCode, fourCharCode (HALVANE_AAX_MANUFACTURER_CODE));
    EXPECT_EQ (JucePlugin_PluginCode, fourCharCode (HALVANE_AAX_PRODUCT_CODE));
    EXPECT_EQ (JucePlugin_VersionCode, 0x40004);
    EXPECT_STREQ (JucePlugin_VersionString, HALVANE_AAX_VERSION);
    EXPECT_EQ (HALVANE_AAX_CATEGORY_BIT, 8);   // AAX_ePlugInCategory_Reverb
}

TEST_F (AaxDescription, EffectIdManufacturerAndNameAreTheClapDescriptors)
{
    halvane::clap_host::Module module (HALVANE_CLAP_MODULE);
    ASSERT_TRUE (module.isLoaded()) << module.error();
    const auto* factory = module.getFactory();
    ASSERT_NE (factory, nullptr);
    const auto* descriptor = factory->get_plugin_descriptor (factory, 0);
    ASSERT_NE (descriptor, nullptr);
    EXPECT_STREQ (descriptor->id, HALVANE_AAX_EFFECT_ID);
    EXPECT_STREQ (descriptor->vendor, HALVANE_AAX_MANUFACTURER);
    EXPECT_STREQ (descriptor->name, HALVANE_AAX_PLUGIN_NAME);
    EXPECT_STREQ (descriptor->version, HALVANE_AAX_VERSION);
}
