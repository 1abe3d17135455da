#include "Signals.h"

#include <cmath>
#include <random>

namespace halvane::signals
{
namespace
{
constexpr double twoPi = 6.283185307179586;
constexpr double ln2 = 0.6931471805599453;

// The signals are built from additions, multiplications and divisions only, never from the C
// library's sin, exp or log: those differ in the last bit between C libraries (glibc, MinGW's),
// and the same signal must come out bit for bit on every system the renderer runs on.

/** e^x: x split into k ln 2 + r with |r| <= ln 2 / 2, a Taylor series for e^r, times 2^k. */
double portableExp (double x)
{
    if (x < -700.0)
        return 0.0;

    const double k = std::floor (x / ln2 + 0.5);
    const double r = x - k * ln2;
    double term = 1.0, sum = 1.0;
    for (int n = 1; n < 20; ++n)
    {
        term *= r / n;
        sum += term;
    }

    for (int i = 0; i < (int) k; ++i)
        sum *= 2.0;
    for (int i = 0; i > (int) k; --i)
        sum *= 0.5;
    return sum;
}

/** ln x for x > 0: x = m 2^k with m in [1, 2), then 2 artanh ((m - 1) / (m + 1)) as a series. */
double portableLog (double x)
{
    int k = 0;
    while (x >= 2.0) { x *= 0.5; ++k; }
    while (x < 1.0)  { x *= 2.0; --k; }

    const double z = (x - 1.0) / (x + 1.0), z2 = z * z;
    double term = z, sum = 0.0;
    for (int n = 1; n < 60; n += 2)
    {
        sum += term / n;
        term *= z2;
    }
    return 2.0 * sum + k * ln2;
}

/** sin x: x brought into [-pi, pi], then a Taylor series. */
double portableSin (double x)
{
    x -= twoPi * std::floor (x / twoPi + 0.5);
    const double x2 = x * x;
    double term = x, sum = x;
    for (int n = 1; n < 16; ++n)
    {
        term *= -x2 / ((2 * n) * (2 * n + 1));
        sum += term;
    }
    return sum;
}

/** A plucked note: a few harmonics under an exponential decay. */
void addPluck (std::vector<float>& out, double rate, double start, double frequency, float gain)
{
    const auto first = (size_t) (start * rate);
    const auto length = (size_t) (0.6 * rate);

    for (size_t i = 0; i < length && first + i < out.size(); ++i)
    {
        const double t = (double) i / rate;
        const double envelope = portableExp (-t * 7.0) * std::min (1.0, t * 400.0);
        double tone = 0.0;
        for (int h = 1; h <= 4; ++h)
            tone += portableSin (twoPi * frequency * h * t) / (h * h);
        out[first + i] += gain * (float) (envelope * tone);
    }
}

/** A snare-like burst of noise. */
void addBurst (std::vector<float>& out, double rate, double start, float gain, std::mt19937& random)
{
    std::uniform_real_distribution<float> unit (-1.0f, 1.0f);
    const auto first = (size_t) (start * rate);
    const auto length = (size_t) (0.15 * rate);

    for (size_t i = 0; i < length && first + i < out.size(); ++i)
        out[first + i] += gain * unit (random) * (float) portableExp (-(double) i / rate * 30.0);
}
} // namespace

juce::StringArray names()
{
    return { "demo", "impulse", "noise", "clicks", "sweep" };
}

std::vector<float> make (const juce::String& name, double rate)
{
    std::mt19937 random (1);

    if (name == "impulse")
    {
        std::vector<float> out ((size_t) (rate * 0.01), 0.0f);
        out[0] = 1.0f;
        return out;
    }

    if (name == "noise")
    {
        std::uniform_real_distribution<float> unit (-0.5f, 0.5f);
        std::vector<float> out ((size_t) (rate * 1.0));
        for (auto& s : out)
            s = unit (random);
        return out;
    }

    if (name == "clicks")
    {
        std::vector<float> out ((size_t) (rate * 2.0), 0.0f);
        for (double t = 0.0; t < 2.0; t += 0.5)
            out[(size_t) (t * rate)] = 0.9f;
        return out;
    }

    if (name == "sweep")
    {
        // Exponential sine sweep from 20 Hz to 20 kHz over 3 seconds.
        const double seconds = 3.0, f0 = 20.0, f1 = std::min (20000.0, rate * 0.45);
        const double k = portableLog (f1 / f0);
        std::vector<float> out ((size_t) (rate * seconds));
        for (size_t i = 0; i < out.size(); ++i)
        {
            const double t = (double) i / rate;
            out[i] = 0.5f * (float) portableSin (twoPi * f0 * seconds / k * (portableExp (t / seconds * k) - 1.0));
        }
        return out;
    }

    if (name == "demo")
    {
        // Two bars of plucks over a backbeat.
        std::vector<float> out ((size_t) (rate * 2.2), 0.0f);
        const double notes[] = { 220.0, 277.18, 329.63, 440.0, 329.63, 277.18, 246.94, 329.63 };
        for (int i = 0; i < 8; ++i)
            addPluck (out, rate, i * 0.25, notes[i], 0.35f);
        addBurst (out, rate, 0.5, 0.4f, random);
        addBurst (out, rate, 1.5, 0.4f, random);
        return out;
    }

    return {};
}
} // namespace halvane::signals
