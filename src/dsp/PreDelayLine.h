#pragma once

#include "dsp/DspMath.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#if defined(__SSE2__) || defined(_M_X64)
 #include <emmintrin.h>
#endif

// Pre-delay of one channel: a circular buffer of N floats (N prime, about one second).
//
// process(x, amount) delays by D = int((N - 2) * amount + 1) frames, i.e. 1 frame at amount 0 up
// to N - 1 frames at amount 1, and scales the signal by 0.5 on the way in and 1.4 on the way out
// (0.7 overall). amount is 0..1.
class PreDelayLine
{
public:
    explicit PreDelayLine (int length);

    float process (float x, float amount) noexcept
    {
        const int n = static_cast<int> (buffer.size());
        const int delay = static_cast<int> (static_cast<float> (n - 2) * amount + 1.0f);
        int r = writeIndex - delay;
        if (r < 0)
            r += n;
        const float y = buffer[static_cast<std::size_t> (r)];
        buffer[static_cast<std::size_t> (writeIndex)] = 0.5f * x;
        if (++writeIndex == n)
            writeIndex = 0;
        return 1.4f * y;
    }

    /** Silence in the line. No allocation. */
    void clear() noexcept { std::fill (buffer.begin(), buffer.end(), 0.0f); }

    // The same step over a run of frames: input from `in`, output to `out` (they may be the
    // same array). Each stretch in which neither index wraps is one plain loop.
    void process (const float* in, float* out, int numFrames, float amount) noexcept
    {
        const int n = static_cast<int> (buffer.size());
        const int delay = static_cast<int> (static_cast<float> (n - 2) * amount + 1.0f);
        int r = writeIndex - delay;
        if (r < 0)
            r += n;

        float* line = buffer.data();
        for (int done = 0; done < numFrames;)
        {
            int run = numFrames - done;
            run = std::min (run, n - writeIndex);
            run = std::min (run, n - r);
            const float* const read = line + r;
            float* const write = line + writeIndex;
            int f = 0;
#if defined(__SSE2__) || defined(_M_X64)
            const __m128 half = _mm_set1_ps (0.5f), gain = _mm_set1_ps (1.4f);
#endif
            if (r > writeIndex)
            {
                // The reads lie ahead of the writes (a delay of more than the line less the run):
                // each frame's read finds what is older than the whole run, so it goes before the
                // writes that reach it, four frames at a time (in place, the input first).
#if defined(__SSE2__) || defined(_M_X64)
                for (; f + 4 <= run; f += 4)
                {
                    const __m128 x = _mm_loadu_ps (in + done + f), y = _mm_loadu_ps (read + f);
                    _mm_storeu_ps (write + f, _mm_mul_ps (half, x));
                    _mm_storeu_ps (out + done + f, _mm_mul_ps (gain, y));
                }
#endif
                for (; f < run; ++f)
                {
                    const float x = in[done + f], y = read[f];
                    write[f] = 0.5f * x;
                    out[done + f] = 1.4f * y;
                }
            }
            else
            {
                // The reads trail the writes: all of the run's writes first, then its reads. A read
                // that trails by less than the run finds the value its frame would have found
                // (written earlier in the run), any other one lies before what the run writes.
#if defined(__SSE2__) || defined(_M_X64)
                for (; f + 4 <= run; f += 4)
                    _mm_storeu_ps (write + f, _mm_mul_ps (half, _mm_loadu_ps (in + done + f)));
#endif
                for (; f < run; ++f)
                    write[f] = 0.5f * in[done + f];
                f = 0;
#if defined(__SSE2__) || defined(_M_X64)
                for (; f + 4 <= run; f += 4)
                    _mm_storeu_ps (out + done + f, _mm_mul_ps (gain, _mm_loadu_ps (read + f)));
#endif
                for (; f < run; ++f)
                    out[done + f] = 1.4f * read[f];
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

    int getLength() const noexcept { return static_cast<int> (buffer.size()); }

    /** True when the line holds nothing but zeros. */
    bool isSilent() const noexcept { return halvane::dsp::onlyZeros (buffer.data(), getLength()); }

    /** What numFrames steps do to a silent line fed silence: the write position moves on. */
    void skipSilence (int numFrames) noexcept { writeIndex = (writeIndex + numFrames) % getLength(); }

private:
    std::vector<float> buffer;
    int writeIndex = 0;
};
