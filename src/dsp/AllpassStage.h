#pragma once

#include "dsp/Avx2Kernels.h"
#include "dsp/DspMath.h"
#include "dsp/SimdPath.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

// Schroeder allpass of one channel: buffer of N floats, gain g (|g| < 1).
//
// With read fraction r (0..1) the delay is D = int((N - 2) * r) frames and
//   d = x[n - D] (of the internal line);  v = g * d + x;  line <- v;  output = d - g * v,
// i.e. H(z) = (z^-D - g) / (1 - g z^-D): flat magnitude, dense phase.
class AllpassStage
{
public:
    AllpassStage (int length, float gain);

    float process (float x, float fraction) noexcept
    {
        const int n = static_cast<int> (buffer.size());
        const int delay = delayFor (fraction);
        int r = writeIndex - delay;
        if (r < 0)
            r += n;
        const float d = buffer[static_cast<std::size_t> (r)];
        const float v = gain * d + x;
        buffer[static_cast<std::size_t> (writeIndex)] = v;
        if (++writeIndex == n)
            writeIndex = 0;
        return d - gain * v;
    }

    // The same step over a run of frames, in place, each output also weighted into a tap sum:
    // sum[f] += weight * output[f]. Each stretch in which neither the read nor the write index
    // wraps is one plain loop over contiguous memory, eight or four frames at a time on the AVX2
    // and SSE2 paths (the same operations per frame).
    void process (float* x, float* sum, float weight, int numFrames, float fraction,
                  halvane::dsp::SimdPath path = halvane::dsp::SimdPath::sse2) noexcept
    {
        const int n = static_cast<int> (buffer.size());
        const int delay = delayFor (fraction);
        int r = writeIndex - delay;
        if (r < 0)
            r += n;

        float* line = buffer.data();
        const float g = gain;
        for (int done = 0; done < numFrames;)
        {
            int run = numFrames - done;
            run = std::min (run, n - writeIndex);
            run = std::min (run, n - r);
            float* const in = x + done;
            float* const tapSum = sum + done;
            const float* const read = line + r;
            float* const write = line + writeIndex;
            int f = 0;
#if HALVANE_HAS_AVX2_PATH
            if (halvane::dsp::runsAvx2 (path) && delay >= 8)
                f = halvane::dsp::avx2::runAllpassOctets (read, write, in, tapSum, weight, run, g);
#endif
#if defined(__SSE2__) || defined(_M_X64)
            // Four frames at once: the reads of four frames never need what those same frames
            // write when the read trails the write by four or more (or runs ahead of it, after
            // the read index has wrapped: all four loads come before the four stores).
            if (path != halvane::dsp::SimdPath::scalar && delay >= 4)
            {
                const __m128 vg = _mm_set1_ps (g), vw = _mm_set1_ps (weight);
                for (; f + 4 <= run; f += 4)
                {
                    const __m128 d = _mm_loadu_ps (read + f);
                    const __m128 v = _mm_add_ps (_mm_mul_ps (vg, d), _mm_loadu_ps (in + f));
                    _mm_storeu_ps (write + f, v);
                    const __m128 y = _mm_sub_ps (d, _mm_mul_ps (vg, v));
                    _mm_storeu_ps (in + f, y);
                    _mm_storeu_ps (tapSum + f, _mm_add_ps (_mm_loadu_ps (tapSum + f), _mm_mul_ps (vw, y)));
                }
            }
#endif
            for (; f < run; ++f)
            {
                const float d = read[f];
                const float v = g * d + in[f];
                write[f] = v;
                in[f] = d - g * v;
                tapSum[f] += weight * in[f];
            }
            done += run;
            writeIndex += run;
            if (writeIndex == n)
                writeIndex = 0;
            r += run;
            if (r == n)
                r = 0;
        }
    }

    // The stage as the AVX2 chain takes it (with the delay for this read fraction), and the
    // write position it comes back with.
    halvane::dsp::AllpassLane laneFor (float fraction) noexcept
    {
        return { buffer.data(), static_cast<int> (buffer.size()), writeIndex, delayFor (fraction), gain };
    }
    void keep (const halvane::dsp::AllpassLane& lane) noexcept { writeIndex = lane.writeIndex; }

    /** Silence in the line. No allocation. */
    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    int getLength() const noexcept { return static_cast<int> (buffer.size()); }

    /** True when the line holds nothing but zeros. */
    bool isSilent() const noexcept { return halvane::dsp::onlyZeros (buffer.data(), getLength()); }

    /** What numFrames steps do to a silent line fed silence: the write position moves on. */
    void skipSilence (int numFrames) noexcept { writeIndex = (writeIndex + numFrames) % getLength(); }
    float getGain() const noexcept { return gain; }

private:
    friend class ReverbNetwork;   // points the AVX2 chain's lanes at the line

    int delayFor (float fraction) const noexcept
    {
        return static_cast<int> (static_cast<float> (static_cast<int> (buffer.size()) - 2) * fraction);
    }

    std::vector<float> buffer;
    float gain;
    int writeIndex = 0;
};
