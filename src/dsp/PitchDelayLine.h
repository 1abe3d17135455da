#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// One reader of the pitch shifter: a circular line of `length` frames that is written and read
// once per frame.
//
// process(x, position) writes x, then reads at distance D = (length - 1) * position frames
// (position 0..1), interpolating between the taps int(D) and int(D) + 1 with a first-order
// allpass:  a = floor(D) - D + 1;  y = a * x[n - int(D)] + x[n - int(D) - 1] - a * y1.
// Position 0 passes the input through; position 1 reads the oldest frame the line holds.
class PitchDelayLine
{
public:
    // Allocates a line for 75 ms at 44100 Hz.
    PitchDelayLine();

    // length = int(75 ms * fs / 1000 + 1); a new zeroed line, indices and memory at 0. Allocates.
    void setSampleRate (float sampleRate);

    float process (float x, float position) noexcept
    {
        return step (buffer.data(), length, writeIndex, memory, x, position);
    }

    // The step of process() on a line's parts, so that a loop over a stretch can keep the
    // index and the memory in registers and still do exactly the same operations.
    static float step (float* line, int lineLength, int& write, float& previous, float x, float position) noexcept
    {
        const float d = static_cast<float> (lineLength - 1) * position;
        line[write] = x;

        const int whole = static_cast<int> (d);
        int r = write - whole;
        if (r < 0)
            r += lineLength;

        float y;
        if (whole >= lineLength - 1)
        {
            // The older tap would wrap onto the frame just written; at this distance D is a whole
            // number (a = 1), so read the oldest frame directly.
            y = line[r];
        }
        else
        {
            const int r2 = r == 0 ? lineLength - 1 : r - 1;
            const float a = static_cast<float> (whole) - d + 1.0f;
            y = a * line[r] + line[r2] - a * previous;
        }
        previous = y;

        if (++write == lineLength)
            write = 0;
        return y;
    }

    /** Silence in the line and the interpolator's memory. No allocation. */
    void clear() noexcept
    {
        std::fill (buffer.begin(), buffer.end(), 0.0f);
        memory = 0.0f;
    }

    int getLength() const noexcept { return length; }

private:
    friend class ZelPitchShifting;   // runs both readers over a stretch with the same steps

    std::vector<float> buffer;
    int writeIndex = 0;
    float memory = 0.0f;
    int length = 0;
    float timeMs = 75.0f;
};
