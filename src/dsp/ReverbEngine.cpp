#include "dsp/ReverbEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

namespace
{
/** 20^x, the curve of the gain and size controls. */
float twentyToThe (float x) noexcept
{
    return std::exp (2.9957323f * x);
}

float finiteOrSilence (float x) noexcept
{
    return std::isfinite (x) ? x : 0.0f;
}

// finiteOrSilence over a run, in place: a value whose exponent bits are all ones (an infinity or
// a NaN) becomes +0.
void makeFinite (float* x, int n) noexcept
{
    int i = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128i exponent = _mm_set1_epi32 (0x7f800000);
    for (; i + 4 <= n; i += 4)
    {
        const __m128i bits = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (x + i));
        const __m128i notFinite = _mm_cmpeq_epi32 (_mm_and_si128 (bits, exponent), exponent);
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (x + i), _mm_andnot_si128 (notFinite, bits));
    }
#endif
    for (; i < n; ++i)
        x[i] = finiteOrSilence (x[i]);
}
} // namespace

ReverbEngine::ReverbEngine()
{
    setSampleRate (1000.0f);
}

ReverbEngine::~ReverbEngine() = default;

void ReverbEngine::setParameter (Parameter which, float x) noexcept
{
    if (! std::isfinite (x))
        return;

    x = std::clamp (x, 0.0f, 1.0f);

    switch (which)
    {
        case Parameter::on:                put (on, x > 0.5f); break;
        case Parameter::wet:               put (wetGainTarget, (twentyToThe (x) - 1.0f) / 19.0f); break;
        case Parameter::dry:               put (dryGainTarget, (twentyToThe (x) - 1.0f) / 19.0f); break;
        case Parameter::preDelay:          put (preDelay, x * x); break;
        case Parameter::size:              put (size, 1.0f - (twentyToThe (1.0f - x) - 1.0f) / 19.0f); break;
        case Parameter::highCut:           put (highCut, x * x * x * x); break;
        case Parameter::lowCut:            put (lowCut, x * x * x * x); break;
        case Parameter::peakFrequency:     put (peakFrequency, x * x * x * x); break;
        case Parameter::peakGain:          put (peakGain, x); break;
        case Parameter::modulationRate:    put (modulationRate, x); break;
        case Parameter::modulationDepth:   put (modulationDepth, x * x); break;
        case Parameter::diffuse:           put (diffuse, x); break;
        case Parameter::harmonicTune:      put (harmonicTune, x); break;
        case Parameter::harmonicAmount:    put (harmonicAmount, x); break;
        case Parameter::stereoWidth:       put (stereoWidth, x); break;
        case Parameter::damp:              put (damp, x); break;
        case Parameter::sideChain:         put (sideChainDetection, x >= 0.5f); break;
        case Parameter::bits:              put (bits, x); break;
        case Parameter::sampleRateDivider: put (sampleRateDivider, x); break;
        case Parameter::ducking:
            put (ducking, x);
            ducker.setThreshold (-60.0f * x);
            break;
    }
}

float ReverbEngine::holdIncrementFor (float rate, float divider) noexcept
{
    return std::min (1.0f, 48000.0f / rate * divider);
}

float ReverbEngine::getHoldIncrement() const noexcept
{
    return holdIncrementFor (get (sampleRate), get (sampleRateDivider));
}

void ReverbEngine::setSampleRate (float fs)
{
    put (sampleRate, fs);
    network = std::make_unique<ReverbNetwork> (fs);
    simdPath = network->getSimdPath();

    for (auto& shifter : shifters)
        shifter.setSampleRate (fs);

    ducker.setSampleRate (fs);
    wetSmoother.setSampleRate (fs);
    drySmoother.setSampleRate (fs);
    meterDecay = std::min (0.999999f, 1.0f - 2.0f / fs);
}

void ReverbEngine::reset() noexcept
{
    if (network != nullptr)
        network->clear();

    for (auto& shifter : shifters)
        shifter.clear();

    ducker.clear();
    bitReduction.clear();
    storeMeters ({ 0.0f, 0.0f, 0.0f });
}

void ReverbEngine::followMeter (float& meter, float level, float decay) noexcept
{
    meter = std::clamp (meter < level ? level : meter * decay, 0.0f, 1.0f);
}

ReverbEngine::Meters ReverbEngine::loadMeters() const noexcept
{
    return { get (leftMeter), get (rightMeter), get (duckingMeter) };
}

void ReverbEngine::storeMeters (const Meters& m) noexcept
{
    put (leftMeter, m.left);
    put (rightMeter, m.right);
    put (duckingMeter, m.ducking);
}

ReverbEngine::Snapshot ReverbEngine::takeSnapshot() const noexcept
{
    Snapshot s;
    s.on = get (on);
    s.wetGainTarget = get (wetGainTarget);
    s.dryGainTarget = get (dryGainTarget);
    s.harmonicTune = get (harmonicTune);
    s.harmonicAmount = get (harmonicAmount);
    s.diffuse = get (diffuse);
    s.stereoWidth = get (stereoWidth);
    s.ducking = get (ducking);
    s.sideChainDetection = get (sideChainDetection);
    s.bits = get (bits);
    // Derived here, on the audio thread, from the rate this engine runs at: never from a rate
    // that another thread read before a rebuild.
    s.holdIncrement = holdIncrementFor (get (sampleRate), get (sampleRateDivider));

    s.network.preDelay = get (preDelay);
    s.network.lowCut = get (lowCut);
    s.network.peakFrequency = get (peakFrequency);
    s.network.peakGain = get (peakGain);
    s.network.highCut = get (highCut);
    s.network.modulationRate = get (modulationRate);
    s.network.modulationDepth = get (modulationDepth);
    s.network.size = get (size);
    s.network.damp = get (damp);
    return s;
}

ReverbEngine::FrameStart ReverbEngine::beginFrame (float& left, float& right, const Snapshot& s) noexcept
{
    left = finiteOrSilence (left);
    right = finiteOrSilence (right);

    FrameStart f;
    f.wetGain = wetSmoother.step (s.wetGainTarget);
    f.dryGain = drySmoother.step (s.dryGainTarget);

    // Harmonic send: shifted copies feed the reverb only, never the dry path.
    f.sendLeft = left;
    f.sendRight = right;
    const float amount = s.harmonicAmount;
    const float tune = s.harmonicTune;

    if (amount > 0.00001f && tune > 0.00001f)
    {
        f.sendLeft = left + shifters[0].process (left, tune) * amount;
        f.sendRight = right + shifters[1].process (right, tune) * amount;

        const float downWeight = 1.0f - 3.0f * tune;

        if (downWeight > 0.0f)
        {
            f.sendLeft += shifters[2].process (left, -tune) * amount * downWeight;
            f.sendRight += shifters[3].process (right, -tune) * amount * downWeight;
        }
    }

    return f;
}

void ReverbEngine::finishFrame (float& left, float& right, float sideLeft, float sideRight, const FrameStart& f,
                                const ReverbNetwork::Output& reverb, const Snapshot& s, Meters& meters) noexcept
{
    float e = 1.0f;

    if (s.ducking > 0.000001f)
    {
        const float level = s.sideChainDetection
                                ? std::max (std::abs (finiteOrSilence (sideLeft)), std::abs (finiteOrSilence (sideRight)))
                                : std::max (std::abs (left), std::abs (right));
        e = ducker.process (level);
    }

    const float diff = s.diffuse;
    const float stereo = s.stereoWidth;
    const float u = diff * reverb.diffused.left + (1.0f - diff) * reverb.comb.left;
    const float v = diff * reverb.diffused.right + (1.0f - diff) * reverb.comb.right;
    const float mid = (u + v) * 0.5f;
    const float wetLeft = (stereo * u + (1.0f - stereo) * mid) * f.wetGain * e;
    const float wetRight = (stereo * v + (1.0f - stereo) * mid) * f.wetGain * e;

    const auto held = bitReduction.process (wetLeft, wetRight, s.bits, s.holdIncrement);

    left = left * f.dryGain + held.left;
    right = right * f.dryGain + held.right;

    followMeter (meters.ducking, std::abs (1.0f - e), meterDecay);
    followMeter (meters.left, std::abs (left), meterDecay);
    followMeter (meters.right, std::abs (right), meterDecay);
}

void ReverbEngine::processSample (float& left, float& right, float sideLeft, float sideRight) noexcept
{
    const Snapshot s = takeSnapshot();

    if (! s.on)
        return;

    Meters meters = loadMeters();
    const FrameStart f = beginFrame (left, right, s);
    const auto reverb = network->process (f.sendLeft, f.sendRight, s.network);
    finishFrame (left, right, sideLeft, sideRight, f, reverb, s, meters);
    storeMeters (meters);
}

// The ducker's detector levels over a stretch: the side chain's (made finite) or the input's.
void ReverbEngine::detectorLevels (const float* left, const float* right, const float* sideLeft, const float* sideRight,
                                   const Snapshot& s, float* levels, int n) noexcept
{
    if (s.sideChainDetection)
    {
        for (int f = 0; f < n; ++f)
        {
            const float l = sideLeft != nullptr ? finiteOrSilence (sideLeft[f]) : 0.0f;
            const float r = sideRight != nullptr ? finiteOrSilence (sideRight[f]) : 0.0f;
            levels[f] = std::max (std::abs (l), std::abs (r));
        }
    }
    else
    {
        for (int f = 0; f < n; ++f)
            levels[f] = std::max (std::abs (left[f]), std::abs (right[f]));
    }
}

// The end of the chain over a stretch, frame for frame the operations of finishFrame: the
// ducker's gains for the whole stretch (or its envelope stepped already, beside the network: then
// follower holds its levels), the wet pairs, the reducer, the dry/wet sum, the meters.
void ReverbEngine::finishStretch (float* left, float* right, const float* sideLeft, const float* sideRight,
                                  const float* wetGain, const float* dryGain, const ReverbNetwork::Output* reverb,
                                  const Snapshot& s, Meters& meters, int n, const halvane::dsp::FollowerSteps* follower) noexcept
{
    constexpr int stretch = ReverbNetwork::maxBlock;
    float ownLevels[stretch];
    float* e = ownLevels;
    const bool ducking = s.ducking > 0.000001f;

    if (ducking)
    {
        if (follower != nullptr)
        {
            ducker.finishRun (*follower, n);
            e = follower->levels;
        }
        else
        {
            detectorLevels (left, right, sideLeft, sideRight, s, e, n);
            ducker.process (e, e, n);
        }
    }

#if HALVANE_HAS_AVX2_PATH
    if (halvane::dsp::runsAvx2 (simdPath))
    {
        finishWithAvx2 (left, right, wetGain, dryGain, reverb, ducking ? e : nullptr, s, meters, n);
        return;
    }
#endif

    if (! ducking)
        for (int f = 0; f < n; ++f)
            e[f] = 1.0f;

    // A skipped (idle) network returned +0 sums: the wet pair is +0 (gains and weights are never
    // negative), which the reducer takes as a null pair.
    if (reverb == nullptr)
    {
        finishOutput (left, right, dryGain, nullptr, nullptr, e, s, meters, n);
        return;
    }

    const float diff = s.diffuse;
    const float stereo = s.stereoWidth;
    float wetLeft[stretch], wetRight[stretch];
    for (int f = 0; f < n; ++f)
    {
        const float u = diff * reverb[f].diffused.left + (1.0f - diff) * reverb[f].comb.left;
        const float v = diff * reverb[f].diffused.right + (1.0f - diff) * reverb[f].comb.right;
        const float mid = (u + v) * 0.5f;
        wetLeft[f] = (stereo * u + (1.0f - stereo) * mid) * wetGain[f] * e[f];
        wetRight[f] = (stereo * v + (1.0f - stereo) * mid) * wetGain[f] * e[f];
    }

    finishOutput (left, right, dryGain, wetLeft, wetRight, e, s, meters, n);
}

#if HALVANE_HAS_AVX2_PATH
// The wet pairs, the reducer, the dry/wet sum and the meters in one pass of the AVX2 unit.
void ReverbEngine::finishWithAvx2 (float* left, float* right, const float* wetGain, const float* dryGain,
                                   const ReverbNetwork::Output* reverb, const float* e, const Snapshot& s, Meters& meters,
                                   int n) noexcept
{
    static_assert (sizeof (ReverbNetwork::Output) == 4 * sizeof (float) && offsetof (ReverbNetwork::Output, diffused) == 2 * sizeof (float),
                   "the AVX2 unit reads each frame's sums as comb left, comb right, diffused left, diffused right");

    halvane::dsp::ChainEnd chain;
    chain.left = left;
    chain.right = right;
    chain.reverb = reverb != nullptr ? &reverb[0].comb.left : nullptr;
    chain.wetGain = wetGain;
    chain.dryGain = dryGain;
    chain.ducking = e;
    chain.diffuse = s.diffuse;
    chain.stereoWidth = s.stereoWidth;
    chain.reducer = bitReduction.takeLanes (s.bits, s.holdIncrement);
    chain.meters[0] = meters.ducking;
    chain.meters[1] = meters.left;
    chain.meters[2] = meters.right;
    chain.meterDecay = meterDecay;

    halvane::dsp::avx2::finishChain (chain, n);

    bitReduction.keepLanes (chain.reducer);
    meters = { chain.meters[1], chain.meters[2], chain.meters[0] };
}
#endif

// The reducer over the stretch, then the dry/wet sum four frames at a time and the three meters
// (their recurrences side by side in one register), which a silent stretch leaves at zero.
void ReverbEngine::finishOutput (float* left, float* right, const float* dryGain, const float* wetLeft,
                                 const float* wetRight, const float* e, const Snapshot& s, Meters& meters, int n) noexcept
{
    constexpr int stretch = ReverbNetwork::maxBlock;
    float heldLeft[stretch], heldRight[stretch];
    bitReduction.process (wetLeft, wetRight, heldLeft, heldRight, n, s.bits, s.holdIncrement);

    int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
    const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps (1.0f);
    const __m128 magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));

    // The dry/wet sum, noting whether any level the meters follow is above zero.
    __m128 anyLevel = zero;
    for (; f + 4 <= n; f += 4)
    {
        const __m128 l = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (left + f), _mm_loadu_ps (dryGain + f)), _mm_loadu_ps (heldLeft + f));
        const __m128 r = _mm_add_ps (_mm_mul_ps (_mm_loadu_ps (right + f), _mm_loadu_ps (dryGain + f)), _mm_loadu_ps (heldRight + f));
        _mm_storeu_ps (left + f, l);
        _mm_storeu_ps (right + f, r);
        anyLevel = _mm_or_ps (anyLevel, _mm_or_ps (_mm_sub_ps (one, _mm_loadu_ps (e + f)), _mm_or_ps (l, r)));
    }
    for (; f < n; ++f)
    {
        left[f] = left[f] * dryGain[f] + heldLeft[f];
        right[f] = right[f] * dryGain[f] + heldRight[f];
        anyLevel = _mm_or_ps (anyLevel, _mm_setr_ps (1.0f - e[f], left[f], right[f], 0.0f));
    }

    // Meters at zero stay there through a stretch whose levels are all zero (of either sign).
    if (meters.ducking == 0.0f && meters.left == 0.0f && meters.right == 0.0f
        && _mm_movemask_epi8 (_mm_cmpeq_epi32 (_mm_castps_si128 (_mm_and_ps (anyLevel, magnitude)), _mm_setzero_si128())) == 0xffff)
        return;

    // The three meters side by side: (ducking, left, right). A level above the meter takes its
    // place, limited to 1; otherwise the meter decays (and stays within 0..1 by itself).
    const __m128 decay = _mm_set1_ps (meterDecay);
    __m128 m = _mm_setr_ps (meters.ducking, meters.left, meters.right, 0.0f);
    const auto follow = [&] (__m128 level)
    {
        const __m128 rises = _mm_cmplt_ps (m, level);
        const __m128 limited = _mm_min_ps (one, _mm_max_ps (zero, level));
        const __m128 decayed = _mm_mul_ps (m, decay);
        m = _mm_or_ps (_mm_and_ps (rises, limited), _mm_andnot_ps (rises, decayed));
    };

    f = 0;
    for (; f + 4 <= n; f += 4)
    {
        __m128 d = _mm_and_ps (_mm_sub_ps (one, _mm_loadu_ps (e + f)), magnitude);
        __m128 l = _mm_and_ps (_mm_loadu_ps (left + f), magnitude);
        __m128 r = _mm_and_ps (_mm_loadu_ps (right + f), magnitude);
        __m128 unused = zero;
        _MM_TRANSPOSE4_PS (d, l, r, unused);
        follow (d);
        follow (l);
        follow (r);
        follow (unused);
    }
    for (; f < n; ++f)
        follow (_mm_and_ps (_mm_setr_ps (1.0f - e[f], left[f], right[f], 0.0f), magnitude));

    alignas (16) float stored[4];
    _mm_store_ps (stored, m);
    meters = { stored[1], stored[2], stored[0] };
#else
    for (; f < n; ++f)
    {
        left[f] = left[f] * dryGain[f] + heldLeft[f];
        right[f] = right[f] * dryGain[f] + heldRight[f];
        followMeter (meters.ducking, std::abs (1.0f - e[f]), meterDecay);
        followMeter (meters.left, std::abs (left[f]), meterDecay);
        followMeter (meters.right, std::abs (right[f]), meterDecay);
    }
#endif
}

void ReverbEngine::process (float* left, float* right, const float* sideLeft, const float* sideRight,
                            int numSamples) noexcept
{
    // Off: the block passes untouched and no state advances (and no snapshot is needed).
    if (! get (on))
        return;

    const Snapshot s = takeSnapshot();

    // Per stretch of up to ReverbNetwork::maxBlock frames: the frames' starts (gains and the
    // harmonic send), the network over the stretch, then the end of the chain over the stretch.
    // Every frame sees the same operations in the same order as processSample.
    constexpr int stretch = ReverbNetwork::maxBlock;
    Meters meters = loadMeters();
    float wetGain[stretch], dryGain[stretch];
    float sendLeft[stretch], sendRight[stretch];
    float duckerLevels[stretch];
    ReverbNetwork::Output* const reverb = networkSums.data();

    // Settled gains stay where they are for the whole block: their frames are filled once, as
    // many as the longest stretch of the block takes.
    bool settledGainsFilled = false;
    const int longestStretch = std::min (stretch, numSamples);
    const auto fillSettledGains = [&]
    {
        if (! settledGainsFilled)
        {
            std::fill (wetGain, wetGain + longestStretch, wetSmoother.value);
            std::fill (dryGain, dryGain + longestStretch, drySmoother.value);
            settledGainsFilled = true;
        }
    };

    for (int begin = 0; begin < numSamples; begin += stretch)
    {
        const int n = std::min (stretch, numSamples - begin);
        float* const l = left + begin;
        float* const r = right + begin;

        const bool harmonicSend = s.harmonicAmount > 0.00001f && s.harmonicTune > 0.00001f;
        const bool settled = wetSmoother.value == s.wetGainTarget && drySmoother.value == s.dryGainTarget;
        // A quiet bus: +0 in, meters at rest, nothing on the way that moves by itself.
        const bool quiet = settled && ! harmonicSend && s.ducking <= 0.000001f && meters.left == 0.0f && meters.right == 0.0f
                           && meters.ducking == 0.0f && halvane::dsp::onlyPositiveZeros (l, n) && halvane::dsp::onlyPositiveZeros (r, n);
        const float* networkLeft = sendLeft;
        const float* networkRight = sendRight;
        if (settled && ! harmonicSend)
        {
            // Settled gains and no shifted send: every frame's start is its input made finite
            // (a quiet bus's +0 already is), which goes to the network as it stands.
            if (! quiet)
            {
                makeFinite (l, n);
                makeFinite (r, n);
            }
            fillSettledGains();
            networkLeft = l;
            networkRight = r;
        }
        else if (harmonicSend)
        {
            // beginFrame over the stretch: the gains per frame, the shifters over the stretch
            // (side by side in vector lanes), then the sends with the same operations per frame.
            makeFinite (l, n);
            makeFinite (r, n);
            if (settled)
            {
                fillSettledGains();   // settled gains step nowhere
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    wetGain[i] = wetSmoother.step (s.wetGainTarget);
                    dryGain[i] = drySmoother.step (s.dryGainTarget);
                }
                settledGainsFilled = false;
            }

            const float amount = s.harmonicAmount;
            const float tune = s.harmonicTune;
            const float downWeight = 1.0f - 3.0f * tune;
            float shifted[4][stretch];
            ZelPitchShifting* const all[4] = { &shifters[0], &shifters[1], &shifters[2], &shifters[3] };
            const float* const in[4] = { l, r, l, r };
            float* const out[4] = { shifted[0], shifted[1], shifted[2], shifted[3] };
            const float shift[4] = { tune, tune, -tune, -tune };
            const int count = downWeight > 0.0f ? 4 : 2;
            ZelPitchShifting::processSideBySide (all, in, out, shift, count, n, simdPath);

            if (downWeight > 0.0f)
            {
                for (int i = 0; i < n; ++i)
                {
                    sendLeft[i] = (l[i] + shifted[0][i] * amount) + shifted[2][i] * amount * downWeight;
                    sendRight[i] = (r[i] + shifted[1][i] * amount) + shifted[3][i] * amount * downWeight;
                }
            }
            else
            {
                for (int i = 0; i < n; ++i)
                {
                    sendLeft[i] = l[i] + shifted[0][i] * amount;
                    sendRight[i] = r[i] + shifted[1][i] * amount;
                }
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const FrameStart start = beginFrame (l[i], r[i], s);
                wetGain[i] = start.wetGain;
                dryGain[i] = start.dryGain;
                sendLeft[i] = start.sendLeft;
                sendRight[i] = start.sendRight;
            }
            settledGainsFilled = false;
        }

        // The ducker's envelope, a chain from frame to frame, is stepped inside the AVX-512 comb
        // pass, beside the combs' work.
        halvane::dsp::FollowerSteps follower {};
        const bool envelopeBeside = s.ducking > 0.000001f && simdPath == halvane::dsp::SimdPath::avx512;
        if (envelopeBeside)
        {
            detectorLevels (l, r, sideLeft != nullptr ? sideLeft + begin : nullptr, sideRight != nullptr ? sideRight + begin : nullptr,
                            s, duckerLevels, n);
            ducker.targetsOf (duckerLevels, duckerLevels, n);
            follower = ducker.followerFor (duckerLevels);
        }
        const bool silentReverb = network->process (networkLeft, networkRight, reverb, n, s.network, envelopeBeside ? &follower : nullptr);
        // On a quiet bus whose network is idle and whose reducer's held pairs are all zeros, every
        // output is +0 * dry + (a zero) = +0, the input as it stands, and the meters stay at zero:
        // only the network's and the reducer's states move on.
        if (quiet && silentReverb && bitReduction.passSilence (n, s.bits, s.holdIncrement, simdPath))
            continue;
        finishStretch (l, r, sideLeft != nullptr ? sideLeft + begin : nullptr, sideRight != nullptr ? sideRight + begin : nullptr,
                       wetGain, dryGain, silentReverb ? nullptr : reverb, s, meters, n, envelopeBeside ? &follower : nullptr);
    }

    storeMeters (meters);
}
