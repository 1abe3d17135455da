/*
 * Turns rendered samples into figures: decay times, peak and RMS levels, and the correlation of
 * two channels. decayTimes builds on energyDecayCurve, fits a straight line to three stretches of
 * that curve and extends each slope to a fall of 60 dB. The functions share no state, and empty or
 * silent input gives fixed fallback values instead of a division by zero.
 */
#include "Analysis.h"

#include <algorithm>
#include <cmath>

namespace halvane::analysis
{
std::vector<double> energyDecayCurve (const std::vector<float>& h)
{
    std::vector<double> curve (h.size(), -300.0);
    double remaining = 0.0;

    // Running from the end makes each entry the sum of its own and all later squares, in one pass.
    // For samples 2, 1 the energies are 5, 1, which become 0 dB and about -7 dB.
    for (size_t i = h.size(); i-- > 0;)
    {
        remaining += (double) h[i] * (double) h[i];
        curve[i] = remaining;
    }

    const double total = h.empty() ? 0.0 : curve[0];

    // The floor of -300 dB also keeps log10 away from zero.
    for (auto& value : curve)
        value = (total > 0.0 && value > 0.0) ? std::max (-300.0, 10.0 * std::log10 (value / total)) : -300.0;

    return curve;
}

namespace
{
/** Least-squares slope (dB per second) of the curve between the first samples at or below
    `from` and at or below `to`; 0 when the curve never reaches `to`. */
double fittedSlope (const std::vector<double>& curve, double sampleRate, double from, double to)
{
    const auto first = std::find_if (curve.begin(), curve.end(), [from] (double v) { return v <= from; });
    const auto last = std::find_if (first, curve.end(), [to] (double v) { return v <= to; });

    // The fit covers first up to but not including last, and a line needs two points.
    if (first == curve.end() || last == curve.end() || last - first < 2)
        return 0.0;

    double sumT = 0, sumV = 0, sumTT = 0, sumTV = 0;
    const double n = (double) (last - first);

    for (auto it = first; it != last; ++it)
    {
        const double t = (double) (it - curve.begin()) / sampleRate;
        sumT += t;
        sumV += *it;
        sumTT += t * t;
        sumTV += t * *it;
    }

    const double denominator = n * sumTT - sumT * sumT;
    return denominator != 0.0 ? (n * sumTV - sumT * sumV) / denominator : 0.0;
}

// A slope of -30 dB per second gives 2 s. A flat or rising one, and the 0 of a failed fit, give
// -1.
double timeFor60dB (double slope)
{
    return slope < 0.0 ? -60.0 / slope : -1.0;
}
} // namespace

DecayTimes decayTimes (const std::vector<float>& impulseResponse, double sampleRate)
{
    const auto curve = energyDecayCurve (impulseResponse);

    DecayTimes times;
    // The curve of a sounding response starts at 0 dB, so this fit begins at the first sample.
    times.edt = timeFor60dB (fittedSlope (curve, sampleRate, 0.0, -10.0));
    times.t20 = timeFor60dB (fittedSlope (curve, sampleRate, -5.0, -25.0));
    times.t30 = timeFor60dB (fittedSlope (curve, sampleRate, -5.0, -35.0));
    return times;
}

ChannelLevels levels (const std::vector<float>& samples)
{
    ChannelLevels result;
    double sum = 0.0;

    for (auto s : samples)
    {
        result.peak = std::max (result.peak, (double) std::abs (s));
        sum += (double) s * (double) s;
    }

    result.rms = samples.empty() ? 0.0 : std::sqrt (sum / (double) samples.size());
    return result;
}

double correlation (const std::vector<float>& left, const std::vector<float>& right, size_t begin, size_t end)
{
    // The range is cut to the shorter channel, so an end beyond both is allowed.
    end = std::min ({ end, left.size(), right.size() });

    if (begin >= end)
        return 0.0;

    double meanL = 0, meanR = 0;
    for (size_t i = begin; i < end; ++i)
    {
        meanL += left[i];
        meanR += right[i];
    }
    meanL /= (double) (end - begin);
    meanR /= (double) (end - begin);

    double sLR = 0, sLL = 0, sRR = 0;
    for (size_t i = begin; i < end; ++i)
    {
        const double l = left[i] - meanL, r = right[i] - meanR;
        sLR += l * r;
        sLL += l * l;
        sRR += r * r;
    }

    // A constant channel has no variance left once its mean is removed, so it reads 0 as silence
    // does.
    return (sLL > 0.0 && sRR > 0.0) ? sLR / std::sqrt (sLL * sRR) : 0.0;
}
} // namespace halvane::analysis
