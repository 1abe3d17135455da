#include "dsp/ReverbEngine.h"

#include "processor/Params.h"

#include <algorithm>
#include <cmath>

namespace
{
/** 20^x, the curve of the gain and size controls. */
float twentyToThe (float x) noexcept
{
    return std::exp (2.9957323f * x);
}
} // namespace

ReverbEngine::ReverbEngine (Params& parameterSet)
    : params (parameterSet)
{
    setSampleRate (1000.0f);

    for (const auto& info : Params::table())
    {
        params.state->addParameterListener (info.id, this);
        parameterChanged (info.id, params.idMap[info.id]->get());
    }
}

ReverbEngine::~ReverbEngine()
{
    for (const auto& info : Params::table())
        params.state->removeParameterListener (info.id, this);
}

void ReverbEngine::parameterChanged (const juce::String& id, float x)
{
    if (id == params.onId)                  put (on, x > 0.5f);
    else if (id == params.wetId)            put (wetGainTarget, (twentyToThe (x) - 1.0f) / 19.0f);
    else if (id == params.dryId)            put (dryGainTarget, (twentyToThe (x) - 1.0f) / 19.0f);
    else if (id == params.delayId)          put (preDelay, x * x);
    else if (id == params.sizeId)           put (size, 1.0f - (twentyToThe (1.0f - x) - 1.0f) / 19.0f);
    else if (id == params.highCutId)        put (highCut, x * x * x * x);
    else if (id == params.lowCutId)         put (lowCut, x * x * x * x);
    else if (id == params.peakFreqId)       put (peakFrequency, x * x * x * x);
    else if (id == params.peakAmountId)     put (peakGain, x);
    else if (id == params.modRateId)        put (modulationRate, x);
    else if (id == params.modDepthId)       put (modulationDepth, x * x);
    else if (id == params.diffuseId)        put (diffuse, x);
    else if (id == params.harmonicTuneId)   put (harmonicTune, x);
    else if (id == params.harmonicAmountId) put (harmonicAmount, x);
    else if (id == params.stereoId)         put (stereoWidth, x);
    else if (id == params.dampId)           put (damp, x);
    else if (id == params.sidechainId)      put (sideChainDetection, x >= 0.5f);
    else if (id == params.bitsId)           put (bits, x);
    else if (id == params.duckingId)
    {
        put (ducking, x);
        ducker.setThreshold (-60.0f * x);
    }
    else if (id == params.sampleRateId)
    {
        put (lastSampleRateValue, x);
        updateHoldIncrement();
    }
}

void ReverbEngine::updateHoldIncrement() noexcept
{
    put (holdIncrement, std::min (1.0f, 48000.0f / get (sampleRate) * get (lastSampleRateValue)));
}

void ReverbEngine::setSampleRate (float fs)
{
    put (sampleRate, fs);
    network = std::make_unique<ReverbNetwork> (fs);

    for (auto& shifter : shifters)
        shifter.setSampleRate (fs);

    ducker.setSampleRate (fs);
    wetSmoother.setSampleRate (fs);
    drySmoother.setSampleRate (fs);
    meterDecay = std::min (0.999999f, 1.0f - 2.0f / fs);
    updateHoldIncrement();
}

void ReverbEngine::followMeter (std::atomic<float>& meter, float level, float decay) noexcept
{
    const float m = get (meter);
    put (meter, juce::jlimit (0.0f, 1.0f, m < level ? level : m * decay));
}

void ReverbEngine::processSample (float& left, float& right, float sideLeft, float sideRight) noexcept
{
    if (! get (on))
        return;

    const float wetGain = wetSmoother.step (get (wetGainTarget));
    const float dryGain = drySmoother.step (get (dryGainTarget));

    // Harmonic send: shifted copies feed the reverb only, never the dry path.
    float xL = left, xR = right;
    const float amount = get (harmonicAmount);
    const float tune = get (harmonicTune);

    if (amount > 0.00001f && tune > 0.00001f)
    {
        xL = left + shifters[0].process (left, tune) * amount;
        xR = right + shifters[1].process (right, tune) * amount;

        const float downWeight = 1.0f - 3.0f * tune;

        if (downWeight > 0.0f)
        {
            xL += shifters[2].process (left, -tune) * amount * downWeight;
            xR += shifters[3].process (right, -tune) * amount * downWeight;
        }
    }

    ReverbNetwork::Settings settings;
    settings.preDelay = get (preDelay);
    settings.lowCut = get (lowCut);
    settings.peakFrequency = get (peakFrequency);
    settings.peakGain = get (peakGain);
    settings.highCut = get (highCut);
    settings.modulationRate = get (modulationRate);
    settings.modulationDepth = get (modulationDepth);
    settings.size = get (size);
    settings.damp = get (damp);

    const auto reverb = network->process (xL, xR, settings);

    float e = 1.0f;

    if (get (ducking) > 0.000001f)
    {
        const float level = get (sideChainDetection) ? std::max (std::abs (sideLeft), std::abs (sideRight))
                                                     : std::max (std::abs (left), std::abs (right));
        e = ducker.process (level);
    }

    const float diff = get (diffuse);
    const float stereo = get (stereoWidth);
    const float u = diff * reverb.diffused.left + (1.0f - diff) * reverb.comb.left;
    const float v = diff * reverb.diffused.right + (1.0f - diff) * reverb.comb.right;
    const float mid = (u + v) * 0.5f;
    const float wetLeft = (stereo * u + (1.0f - stereo) * mid) * wetGain * e;
    const float wetRight = (stereo * v + (1.0f - stereo) * mid) * wetGain * e;

    const auto held = bitReduction.process (wetLeft, wetRight, get (bits), get (holdIncrement));

    left = left * dryGain + held.left;
    right = right * dryGain + held.right;

    followMeter (duckingMeter, std::abs (1.0f - e), meterDecay);
    followMeter (leftMeter, std::abs (left), meterDecay);
    followMeter (rightMeter, std::abs (right), meterDecay);
}

void ReverbEngine::process (float* left, float* right, const float* sideLeft, const float* sideRight,
                            int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        processSample (left[i], right[i],
                       sideLeft != nullptr ? sideLeft[i] : 0.0f,
                       sideRight != nullptr ? sideRight[i] : 0.0f);
}
