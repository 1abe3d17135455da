#pragma once

#include "ClapHost.h"
#include "common/TempHome.h"
#include "processor/Params.h"

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace clapabi = halvane::clap;
using halvane::clap_host::Host;
using halvane::clap_host::InputEvents;
using halvane::clap_host::Module;
using halvane::clap_host::OutputEvents;
using halvane::clap_host::Plugin;

constexpr const char* halvaneId = "com.quillfen.halvane";

/** Every test drives the built Halvane.clap, loaded once per process as a host loads it, with
    HOME in a temporary folder (the plug-in keeps settings and presets there). */
class ClapTest : public TempHomeTest
{
protected:
    static Module& module()
    {
        static Module loaded (HALVANE_CLAP_MODULE);
        return loaded;
    }

    void SetUp() override { ASSERT_TRUE (module().isLoaded()) << module().error(); }

    /** A created and initialised instance. */
    static std::unique_ptr<Plugin> make (Host& host, const Module& from = module())
    {
        auto plugin = std::make_unique<Plugin> (from, host, halvaneId);
        EXPECT_TRUE (plugin->isCreated());
        EXPECT_TRUE (plugin->init());
        return plugin;
    }

    /** ...and activated and processing. */
    static std::unique_ptr<Plugin> makeRunning (Host& host, double rate = 48000.0, uint32_t maxFrames = 512,
                                                const Module& from = module())
    {
        auto plugin = make (host, from);
        EXPECT_TRUE (plugin->activate (rate, 1, maxFrames));
        EXPECT_TRUE (plugin->startProcessing());
        return plugin;
    }

    /** The CLAP id of a parameter given by its id string, through the host's view of the
        parameters (the processor's parameter order is the table's order). */
    static clapabi::clap_id idOf (const Plugin& plugin, const char* paramId)
    {
        const auto& table = Params::table();
        for (uint32_t i = 0; i < table.size(); ++i)
        {
            if (std::string (table[i].id) == paramId)
            {
                clapabi::clap_param_info_t info {};
                return plugin.paramInfo (i, info) ? info.id : clapabi::CLAP_INVALID_ID;
            }
        }
        return clapabi::CLAP_INVALID_ID;
    }
};

/** Stereo audio in two vectors. */
struct StereoBuffer
{
    explicit StereoBuffer (std::size_t frames, float fill = 0.0f) : left (frames, fill), right (frames, fill) {}
    std::vector<float> left, right;
    std::size_t size() const { return left.size(); }
};

inline StereoBuffer noise (std::size_t frames, unsigned seed = 7, float amplitude = 0.5f)
{
    StereoBuffer b (frames);
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-amplitude, amplitude);
    for (std::size_t i = 0; i < frames; ++i)
    {
        b.left[i] = uniform (random);
        b.right[i] = uniform (random);
    }
    return b;
}

/** Runs `input` through the plug-in in blocks of `block` frames; events (if any) go with the
    block that starts at frame 0. Returns the output. */
inline StereoBuffer run (Plugin& plugin, const StereoBuffer& input, uint32_t block, const InputEvents* firstEvents = nullptr)
{
    StereoBuffer output (input.size());

    for (std::size_t start = 0; start < input.size(); start += block)
    {
        const auto n = (uint32_t) std::min<std::size_t> (block, input.size() - start);
        const float* in[2] = { input.left.data() + start, input.right.data() + start };
        float* out[2] = { output.left.data() + start, output.right.data() + start };
        EXPECT_EQ (plugin.process (in, out, n, start == 0 ? firstEvents : nullptr), clapabi::CLAP_PROCESS_CONTINUE);
    }

    return output;
}

inline bool allFinite (const StereoBuffer& b)
{
    for (std::size_t i = 0; i < b.size(); ++i)
        if (! std::isfinite (b.left[i]) || ! std::isfinite (b.right[i]))
            return false;
    return true;
}

inline double energy (const StereoBuffer& b, std::size_t from = 0)
{
    double sum = 0.0;
    for (std::size_t i = from; i < b.size(); ++i)
        sum += (double) b.left[i] * b.left[i] + (double) b.right[i] * b.right[i];
    return sum;
}
