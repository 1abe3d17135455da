#pragma once

// Signal generators and measurements shared by the DSP tests.

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsignals
{
constexpr double pi = 3.14159265358979323846;

inline std::vector<float> sine (double frequency, double sampleRate, int frames, double amplitude = 1.0)
{
    std::vector<float> out (static_cast<std::size_t> (frames));
    for (int n = 0; n < frames; ++n)
        out[static_cast<std::size_t> (n)] = static_cast<float> (amplitude * std::sin (2.0 * pi * frequency * n / sampleRate));
    return out;
}

// Deterministic white noise in [-1, 1) (a 64-bit LCG, independent of the code under test).
class Noise
{
public:
    explicit Noise (std::uint64_t seed = 12345) : state (seed) {}
    float next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float> (static_cast<double> (state >> 11) * (1.0 / 4503599627370496.0) - 1.0);
    }

private:
    std::uint64_t state;
};

inline double rms (const std::vector<float>& x, std::size_t begin, std::size_t end)
{
    double sum = 0.0;
    for (std::size_t i = begin; i < end; ++i)
        sum += static_cast<double> (x[i]) * x[i];
    return std::sqrt (sum / static_cast<double> (end - begin));
}

inline double toDb (double ratio) { return 20.0 * std::log10 (ratio); }

// Magnitude of the Hann-windowed DFT of x[begin, begin + length) at one frequency.
inline double dftMagnitude (const std::vector<float>& x, std::size_t begin, std::size_t length, double frequency, double sampleRate)
{
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < length; ++n)
    {
        const double w = 0.5 - 0.5 * std::cos (2.0 * pi * n / (length - 1));
        const double phase = 2.0 * pi * frequency * n / sampleRate;
        re += w * x[begin + n] * std::cos (phase);
        im -= w * x[begin + n] * std::sin (phase);
    }
    return std::sqrt (re * re + im * im);
}

// Frequency of the strongest spectral peak of x[begin, end) between lo and hi, from a Welch
// average of Hann-windowed segments of `segmentSeconds` (Goertzel per candidate frequency). Short
// segments merge close sidebands (from amplitude or phase modulation) into one lobe around the
// carrier. Scans in 8 Hz steps, then refines in 0.5 Hz steps around the best candidate.
inline double welchPeakFrequency (const std::vector<float>& x, std::size_t begin, std::size_t end, double sampleRate,
                                  double lo, double hi, double segmentSeconds = 0.046)
{
    const auto segment = static_cast<std::size_t> (sampleRate * segmentSeconds);
    std::vector<double> window (segment);
    for (std::size_t n = 0; n < segment; ++n)
        window[n] = 0.5 - 0.5 * std::cos (2.0 * pi * n / (segment - 1));

    const auto power = [&] (double frequency) {
        const double coefficient = 2.0 * std::cos (2.0 * pi * frequency / sampleRate);
        double total = 0.0;
        for (std::size_t b = begin; b + segment <= end; b += segment / 2)
        {
            double s1 = 0.0, s2 = 0.0;
            for (std::size_t n = 0; n < segment; ++n)
            {
                const double s0 = window[n] * x[b + n] + coefficient * s1 - s2;
                s2 = s1;
                s1 = s0;
            }
            total += s1 * s1 + s2 * s2 - coefficient * s1 * s2;
        }
        return total;
    };

    const auto scan = [&] (double from, double to, double step) {
        double best = from, bestPower = -1.0;
        for (double f = from; f <= to; f += step)
        {
            const double p = power (f);
            if (p > bestPower)
            {
                bestPower = p;
                best = f;
            }
        }
        return best;
    };

    const double coarse = scan (lo, hi, 8.0);
    return scan (coarse - 8.0, coarse + 8.0, 0.5);
}
} // namespace testsignals
