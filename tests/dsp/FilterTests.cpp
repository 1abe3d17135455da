/*
 * Checks the biquad filters both by what they do to a signal and by their coefficients. A filter
 * gets its sample rate first, then update turns frequency, q and gain into coefficients, and
 * process runs one sample through the history of one channel; the tests depend on that order.
 * Gains come either from measureGainDb, which plays a sine through channel 0, or from responseAt,
 * which evaluates the coefficients and leaves the history alone. CountingPeak makes the caching
 * and the frequency limit inside update visible from outside.
 */
#include "dsp/Filters.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace testsignals;

namespace
{
// Steady-state gain in dB of `filter` (channel 0) at `frequency`, from a sine after settling.
double measureGainDb (FilterBase& filter, double frequency, double sampleRate)
{
    // Half a second lets the onset, and whatever an earlier call left in channel 0, die away, so
    // one filter can be measured twice in a row. At 44.1 kHz that is 22050 frames, followed by an
    // analysis window of 11025.
    const int settle = static_cast<int> (sampleRate * 0.5);
    const int window = static_cast<int> (sampleRate * 0.25);
    const auto in = sine (frequency, sampleRate, settle + window);
    std::vector<float> out (in.size());
    for (std::size_t n = 0; n < in.size(); ++n)
        out[n] = filter.process (0, in[n]);
    const auto begin = static_cast<std::size_t> (settle);
    const auto length = static_cast<std::size_t> (window);
    // Input and output are analysed over the same frames, so the amplitude of the sine cancels in
    // the ratio. The frequency must be one at which the input is not silent, or the divisor is
    // zero.
    return toDb (dftMagnitude (out, begin, length, frequency, sampleRate) / dftMagnitude (in, begin, length, frequency, sampleRate));
}

// Failure traces print a kind as its number, from 0 for lowPass to 4 for highShelf, so reordering
// changes what they mean.
enum class Kind { lowPass, highPass, peak, lowShelf, highShelf };

// The caller owns the filter and still has to call update, as only the sample rate is set here.
std::unique_ptr<FilterBase> make (Kind kind, float sampleRate)
{
    std::unique_ptr<FilterBase> f;
    switch (kind)
    {
        case Kind::lowPass:   f = std::make_unique<FilterLowPass>(); break;
        case Kind::highPass:  f = std::make_unique<FilterHighPass>(); break;
        case Kind::peak:      f = std::make_unique<FilterPeak>(); break;
        case Kind::lowShelf:  f = std::make_unique<FilterLowShelf>(); break;
        case Kind::highShelf: f = std::make_unique<FilterHighShelf>(); break;
    }
    f->setSampleRate (sampleRate);
    return f;
}

// Response of the normalised biquad at z = e^{j w}.
double responseAt (const FilterBase::Coefficients& c, double w)
{
    // The powers of 1/z on the unit circle are cos(kw) - j sin(kw), hence the negated sines. At w
    // = 0 the result reduces to |b0 + b1 + b2| / |1 + a1 + a2|; at w = pi the signs of b1 and a1
    // flip.
    const double cr = std::cos (w), ci = -std::sin (w), c2r = std::cos (2 * w), c2i = -std::sin (2 * w);
    const double nr = c.b0 + c.b1 * cr + c.b2 * c2r, ni = c.b1 * ci + c.b2 * c2i;
    const double dr = 1.0 + c.a1 * cr + c.a2 * c2r, di = c.a1 * ci + c.a2 * c2i;
    return std::sqrt ((nr * nr + ni * ni) / (dr * dr + di * di));
}

// Counts the recomputations that update asks for and keeps the frequency it hands over, which is
// the one after limiting. The call is passed on to FilterPeak, so the filter still gets real
// coefficients.
class CountingPeak : public FilterPeak
{
public:
    void calculateCoefficients (float frequency, float q, float gain) noexcept override
    {
        ++calls;
        lastFrequency = frequency;
        FilterPeak::calculateCoefficients (frequency, q, gain);
    }
    int calls = 0;
    float lastFrequency = 0.0f;
};
} // namespace

// Cookbook pass filters are bilinear transforms of 1/(s^2 + s/Q + 1) prewarped at the corner, so
// the gain at the corner is exactly Q: -3.01 dB for Q = 1/sqrt(2), -3.35 dB for the reverb's 0.68.
TEST (Filters, PassFiltersMeasureQAtTheirCorner)
{
    struct Case { Kind kind; float sampleRate; float frequency; float q; };
    const Case cases[] = {
        { Kind::lowPass, 44100.0f, 1000.0f, 0.68f },  { Kind::highPass, 44100.0f, 1000.0f, 0.68f },
        { Kind::lowPass, 48000.0f, 5000.0f, 0.68f },  { Kind::highPass, 48000.0f, 200.0f, 0.68f },
        { Kind::lowPass, 96000.0f, 12000.0f, 0.7071068f }, { Kind::highPass, 88200.0f, 80.0f, 0.7071068f },
        { Kind::lowPass, 44100.0f, 15000.0f, 0.7071068f },
    };
    for (const auto& c : cases)
    {
        auto filter = make (c.kind, c.sampleRate);
        filter->update (c.frequency, c.q, 1.0f);
        EXPECT_NEAR (measureGainDb (*filter, c.frequency, c.sampleRate), toDb (c.q), 0.05)
            << "fs " << c.sampleRate << " f " << c.frequency << " q " << c.q;
    }
}

TEST (Filters, PassFiltersPassAndStopTheRightBands)
{
    auto lowPass = make (Kind::lowPass, 44100.0f);
    lowPass->update (1000.0f, 0.68f, 0.0f); // the gain argument must not matter
    EXPECT_NEAR (measureGainDb (*lowPass, 50.0, 44100.0), 0.0, 0.05);
    // A second-order slope falls by about 40 dB per decade and 10 kHz is one decade above the
    // corner, so -35 leaves some room. The 10 Hz high cut below is measured two decades up, hence
    // its limit of -70.
    EXPECT_LT (measureGainDb (*lowPass, 10000.0, 44100.0), -35.0);

    auto highPass = make (Kind::highPass, 44100.0f);
    highPass->update (1000.0f, 0.68f, 0.0f);
    EXPECT_NEAR (measureGainDb (*highPass, 10000.0, 44100.0), 0.0, 0.1);
    EXPECT_LT (measureGainDb (*highPass, 100.0, 44100.0), -35.0);

    // The reverb's extreme settings: a low cut at 10 Hz is practically transparent, a high cut at
    // 10 Hz practically silences the band.
    auto lowCut = make (Kind::highPass, 48000.0f);
    lowCut->update (10.0f, 0.68f, 1.0f);
    EXPECT_NEAR (measureGainDb (*lowCut, 1000.0, 48000.0), 0.0, 0.01);
    auto highCut = make (Kind::lowPass, 48000.0f);
    highCut->update (10.0f, 0.68f, 1.0f);
    EXPECT_LT (measureGainDb (*highCut, 1000.0, 48000.0), -70.0);
}

TEST (Filters, PeakGainAtCentreSpansPlusMinus36Db)
{
    const float amounts[] = { 0.0f, 0.25f, 0.5f, 0.75f, 1.0f };
    for (float fs : { 44100.0f, 96000.0f })
    {
        for (float amount : amounts)
        {
            auto peak = make (Kind::peak, fs);
            peak->update (1000.0f, 0.68f, amount);
            // The amount maps linearly to decibels: 0.25 gives 36 * (0.5 - 1) = -18 dB, 0.5 gives
            // 0 dB and 1 gives +36 dB.
            const double expectedDb = 36.0 * (2.0 * amount - 1.0);
            EXPECT_NEAR (measureGainDb (*peak, 1000.0, fs), expectedDb, 0.1) << "amount " << amount << " fs " << fs;
        }
    }
}

TEST (Filters, PeakBandwidthIsInOctaves)
{
    // At +-half the bandwidth (0.34 octave) a cookbook peak sits at half its dB gain.
    auto peak = make (Kind::peak, 48000.0f);
    // For a peak the second argument acts as a bandwidth in octaves, not as Q. The upper edge is
    // 2000 * 2^0.34, about 2532 Hz, where 18 of the full 36 dB should remain.
    peak->update (2000.0f, 0.68f, 1.0f);
    const double edge = 2000.0 * std::exp2 (0.34);
    EXPECT_NEAR (measureGainDb (*peak, edge, 48000.0), 18.0, 1.0);
}

TEST (Filters, PeakAtHalfGainIsTheIdentity)
{
    auto peak = make (Kind::peak, 44100.0f);
    peak->update (3000.0f, 0.68f, 0.5f);
    const auto c = peak->getCoefficients();
    // With b0 at 1 and the other b and a coefficients equal in pairs, numerator and denominator
    // cancel. The coefficients are compared exactly, but the run below needs a tolerance because
    // the recursion can round at each step.
    EXPECT_EQ (c.b0, 1.0f);
    EXPECT_EQ (c.b1, c.a1);
    EXPECT_EQ (c.b2, c.a2);

    Noise noise;
    for (int n = 0; n < 10000; ++n)
    {
        const float x = noise.next();
        ASSERT_NEAR (peak->process (n % 2, x), x, 1.0e-5f);
    }
}

TEST (Filters, ShelvesReachFullGainAtOneEndAndHalfAtTheCorner)
{
    for (float amount : { 0.0f, 0.25f, 1.0f })
    {
        const double fullDb = 12.0 * (2.0 * amount - 1.0);
        auto low = make (Kind::lowShelf, 48000.0f);
        low->update (1000.0f, 0.7071068f, amount);
        // The two ends are taken from the coefficients because a sampled sine starting at phase
        // zero is silent at 0 Hz and at half the sample rate. The corner can be measured: an
        // amount of 0.25 gives -6 dB at the full end and -3 dB there.
        EXPECT_NEAR (toDb (responseAt (low->getCoefficients(), 0.0)), fullDb, 0.01);
        EXPECT_NEAR (toDb (responseAt (low->getCoefficients(), testsignals::pi)), 0.0, 0.01);
        EXPECT_NEAR (measureGainDb (*low, 1000.0, 48000.0), fullDb / 2.0, 0.05);

        auto high = make (Kind::highShelf, 48000.0f);
        high->update (1000.0f, 0.7071068f, amount);
        EXPECT_NEAR (toDb (responseAt (high->getCoefficients(), 0.0)), 0.0, 0.01);
        EXPECT_NEAR (toDb (responseAt (high->getCoefficients(), testsignals::pi)), fullDb, 0.01);
        EXPECT_NEAR (measureGainDb (*high, 1000.0, 48000.0), fullDb / 2.0, 0.05);
    }
}

TEST (Filters, ChannelsKeepSeparateHistories)
{
    FilterLowPass stereo;
    FilterLowPass mono;
    for (FilterBase* f : { static_cast<FilterBase*> (&stereo), static_cast<FilterBase*> (&mono) })
    {
        f->setSampleRate (44100.0f);
        f->update (2000.0f, 0.68f, 1.0f);
    }
    Noise noise;
    for (int n = 0; n < 2000; ++n)
    {
        const float x = noise.next();
        // Channel 0 must match a filter whose channel 1 is never used, and channel 1, fed only
        // zeros, must stay at exact zero. A shared history would break these comparisons.
        ASSERT_EQ (stereo.process (0, x), mono.process (0, x));
        ASSERT_EQ (stereo.process (1, 0.0f), 0.0f);
    }
}

TEST (Filters, UpdateRecomputesOnlyWhenTheTripleChanges)
{
    CountingPeak peak;
    peak.setSampleRate (44100.0f);

    EXPECT_TRUE (peak.update (1000.0f, 0.68f, 0.5f));
    EXPECT_FALSE (peak.update (1000.0f, 0.68f, 0.5f));
    EXPECT_EQ (peak.calls, 1);

    EXPECT_TRUE (peak.update (1000.0f, 0.68f, 0.6f)); // gain only
    EXPECT_TRUE (peak.update (1000.0f, 0.70f, 0.6f)); // q only
    EXPECT_TRUE (peak.update (1200.0f, 0.70f, 0.6f)); // frequency only
    EXPECT_FALSE (peak.update (1200.0f, 0.70f, 0.6f));
    // The first update and the three single changes make 4; the repeated triples add nothing.
    EXPECT_EQ (peak.calls, 4);

    // A new sample rate invalidates the coefficients.
    peak.setSampleRate (48000.0f);
    // The triple is the same as last time, so only the new rate can cause this recomputation. The
    // total of 5 also shows that setSampleRate leaves the work to the next update.
    EXPECT_TRUE (peak.update (1200.0f, 0.70f, 0.6f));
    EXPECT_EQ (peak.calls, 5);
}

TEST (Filters, FrequencyIsLimitedToSampleRateOver2Point1)
{
    CountingPeak peak;
    peak.setSampleRate (44100.0f);
    peak.update (30010.0f, 0.68f, 0.75f);
    // 44100 / 2.1 = 21000, a little below half the sample rate.
    EXPECT_NEAR (peak.lastFrequency, 21000.0f, 0.01f);

    // The cache holds the requested 30010 Hz, not the clamped value.
    EXPECT_FALSE (peak.update (30010.0f, 0.68f, 0.75f));
    // If the cache held the limited value, a steady request for 30010 Hz would never match it and
    // would recompute on each call. In return, asking for 21000 Hz counts as a change although the
    // filter ends up at the same frequency.
    EXPECT_TRUE (peak.update (21000.0f, 0.68f, 0.75f));
    EXPECT_EQ (peak.calls, 2);

    // Below the limit the frequency passes unchanged.
    peak.update (20000.0f, 0.68f, 0.75f);
    EXPECT_EQ (peak.lastFrequency, 20000.0f);

    // The clamped filter stays stable and finite.
    FilterLowPass highCut;
    highCut.setSampleRate (44100.0f);
    highCut.update (30010.0f, 0.68f, 1.0f);
    Noise noise;
    for (int n = 0; n < 44100; ++n)
        ASSERT_TRUE (std::isfinite (highCut.process (0, noise.next())));
}

// A low corner at a high rate puts both poles a hair inside z = 1; the coefficients must keep
// them strictly inside the unit circle at every rate the plug-in may run at, and the filter must
// stay finite and bounded on seconds of noise.
TEST (Filters, PolesStayInsideTheUnitCircleAtEveryRate)
{
    const float rates[] = { 8000.0f, 44100.0f, 96000.0f, 192000.0f, 352800.0f, 384000.0f, 705600.0f, 768000.0f };
    const Kind kinds[] = { Kind::lowPass, Kind::highPass, Kind::peak, Kind::lowShelf, Kind::highShelf };
    const float frequencies[] = { 10.0f, 20.0f, 30.0f };
    const float gains[] = { 0.0f, 0.5f, 1.0f };

    for (float fs : rates)
        for (Kind kind : kinds)
            for (float frequency : frequencies)
                for (float gain : gains)
                {
                    SCOPED_TRACE (testing::Message() << "fs " << fs << " kind " << static_cast<int> (kind)
                                                     << " f " << frequency << " gain " << gain);
                    auto filter = make (kind, fs);
                    filter->update (frequency, 0.68f, gain);
                    const auto c = filter->getCoefficients();

                    // Both roots of z^2 + a1 z + a2 inside |z| < 1.
                    EXPECT_LT (std::abs (c.a2), 1.0);
                    // The product of the roots is a2, and this second condition keeps the
                    // polynomial positive at z = 1 and z = -1. The double literal matters: for an
                    // ideal 10 Hz pass filter at 768 kHz, 1 + a1 + a2 is only about 7e-9, which a
                    // float sum near 1 could round away.
                    EXPECT_LT (std::abs (c.a1), 1.0 + c.a2);
                }

    for (float fs : { 384000.0f, 768000.0f })
    {
        for (Kind kind : { Kind::highPass, Kind::peak })
        {
            auto filter = make (kind, fs);
            filter->update (10.0f, 0.68f, 1.0f);
            Noise noise;
            float peak = 0.0f;
            for (int n = 0; n < static_cast<int> (fs) * 3; ++n)
                peak = std::max (peak, std::abs (filter->process (0, noise.next())));
            EXPECT_TRUE (std::isfinite (peak)) << fs;
            // At gain 1 the peak boosts by 36 dB, a factor of about 63, so it needs a far higher
            // bound than the high pass, which passes its band at about unity.
            EXPECT_LT (peak, kind == Kind::peak ? 200.0f : 4.0f) << fs;
        }
    }
}
