#include "ClapTestSupport.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <thread>

using namespace halvane::clap;

namespace
{
/** A host state as the plug-in writes one, with Wet and Dry at 0 and every other parameter at
    `others`: whatever the reverb does, a correct load of it plays silence. */
std::vector<uint8_t> silentState (float others)
{
    juce::XmlElement zel ("zel");
    zel.setAttribute ("curprogram", 0);
    zel.setAttribute ("version", 3.0);
    auto* program = zel.createNewChildElement ("programs")->createNewChildElement ("program");

    for (const auto& info : Params::table())
    {
        const juce::String id (info.id);
        const bool muted = id == "effectreverbamount" || id == "effectreverbsignalamount";
        program->setAttribute (id, muted ? 0.0 : (id == "effectreverbon" ? 1.0 : (double) others));
    }

    program->setAttribute ("programname", "Silent");

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (zel, block);
    const auto* bytes = static_cast<const uint8_t*> (block.getData());
    return { bytes, bytes + block.getSize() };
}
} // namespace

TEST_F (ClapTest, StatesLoadedWhileAudioPlaysAreOneChange)
{
    Host host;
    auto plugin = makeRunning (host, 48000.0, 256);
    const auto a = silentState (0.25f), b = silentState (0.75f);
    ASSERT_TRUE (plugin->loadState (a));

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::atomic<float> peak { 0.0f };

    // The host's audio thread: noise in, the output's peak noted.
    std::thread audio ([&]
    {
        const auto input = noise (256, 5);
        StereoBuffer output (256);

        while (! stop)
        {
            const float* in[2] = { input.left.data(), input.right.data() };
            float* out[2] = { output.left.data(), output.right.data() };
            plugin->process (in, out, 256);

            float blockPeak = 0.0f;
            for (std::size_t i = 0; i < output.size(); ++i)
                blockPeak = std::max ({ blockPeak, std::abs (output.left[i]), std::abs (output.right[i]) });

            peak = std::max (peak.load(), blockPeak);
            ++blocks;
        }
    });

    auto waitForBlocks = [&] (int count)
    {
        for (const int target = blocks + count; blocks < target;)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    };

    // Until the gains have arrived at 0 the output still fades out.
    waitForBlocks (400);
    peak = 0.0f;

    for (int i = 0; i < 4000; ++i)
    {
        EXPECT_TRUE (plugin->loadState (i % 2 == 0 ? b : a));

        if (i % 100 == 0)
        {
            host.pump (0);
            waitForBlocks (1);
        }
    }

    waitForBlocks (2);
    stop = true;
    audio.join();

    EXPECT_EQ (peak.load(), 0.0f);
}

TEST_F (ClapTest, EveryParameterTextReadsBackAsTheSameText)
{
    // What a host shows, then hands back when the user types it in (or a project stores it).
    Host host;
    auto plugin = make (host);

    for (uint32_t index = 0; index < plugin->paramCount(); ++index)
    {
        clap_param_info_t info {};
        ASSERT_TRUE (plugin->paramInfo (index, info));

        int mismatches = 0;
        std::string example;

        for (int step = 0; step <= 1000; ++step)
        {
            const auto text = plugin->valueText (info.id, step / 1000.0);
            double value = -1.0;
            ASSERT_TRUE (plugin->params->text_to_value (plugin->get(), info.id, text.c_str(), &value)) << text;
            const auto again = plugin->valueText (info.id, value);

            if (again != text && mismatches++ == 0)
                example = text + " -> " + std::to_string (value) + " -> " + again;
        }

        EXPECT_EQ (mismatches, 0) << info.name << ": " << example;
    }
}
