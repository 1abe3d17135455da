#pragma once

#include <cstddef>
#include <vector>

/** Measurements of a rendered stereo signal that tell a producer what a reverb does. */
namespace halvane::analysis
{
/** A decay time in seconds, or a negative value when the response does not fall far enough
    to fit the line (for example a response that never decays 25 dB). */
struct DecayTimes
{
    double edt = -1.0;   // early decay time: fit from 0 to -10 dB, times 6
    double t20 = -1.0;   // fit from -5 to -25 dB, extrapolated to 60 dB
    double t30 = -1.0;   // fit from -5 to -35 dB, extrapolated to 60 dB
};

/** Schroeder backward integration: the energy remaining after each sample, in dB relative to
    the total (0 dB at the start, falling). Samples after the energy is exhausted read -300 dB. */
std::vector<double> energyDecayCurve (const std::vector<float>& impulseResponse);

/** Decay times from an impulse response sampled at sampleRate. */
DecayTimes decayTimes (const std::vector<float>& impulseResponse, double sampleRate);

struct ChannelLevels
{
    double peak = 0.0;   // largest absolute sample
    double rms = 0.0;
};

ChannelLevels levels (const std::vector<float>& samples);

/** Pearson correlation of two channels over [begin, end); 0 when either is silent there. */
double correlation (const std::vector<float>& left, const std::vector<float>& right, std::size_t begin, std::size_t end);
} // namespace halvane::analysis
