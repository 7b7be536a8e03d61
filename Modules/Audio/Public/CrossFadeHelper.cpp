/*
 * Scales or blends interleaved samples by gains read from a table that is filled on first use.
 * GetFadeInCurve fills the table, Split turns a position into an entry and a fraction, and Rising
 * and Mirrored interpolate from there. The three fades share one loop shape and differ in which
 * gain they apply to which input.
 */
#include "Modules/Audio/Public/CrossFadeHelper.h"

#include <cmath>
#include <mutex>

namespace
{
    float fadeInCurve[CrossFadeHelper::kCurveLength];
    bool fadeInCurveGenerated = false;
    std::once_flag s_FadeInCurveOnce;

    void GenerateFadeInCurve()
    {
        // pi/64 as the float the curve was tuned with.
        const float step = 0.049087387f;
        for (int i = 0; i < 64; ++i)
            fadeInCurve[i] = 0.5f - 0.5f * std::cos(float(i) * step);
        // An exact 1, so that Mirrored at position 0, the last frame of a 64-frame fade-in, leaves
        // the sample unchanged.
        fadeInCurve[64] = 1.0f;
        fadeInCurveGenerated = true;
    }

    inline void Split(float position, unsigned& index, float& frac)
    {
        // A negative position truncates to entry 0 (its fraction stays
        // negative); past the table's last step the last step is used.
        index = position > 0.0f ? unsigned(position) : 0u;
        // The readers also touch a neighbour, t[i + 1] or t[63 - i], so 63 is the last index that
        // stays inside the table; position 64 gives index 63 and fraction 1, which is entry 64.
        if (index > 63u)
            index = 63u;
        frac = position - float(index);
    }
}

const float* GetFadeInCurve()
{
    // Threads that arrive during the first build wait here until it is finished, so no caller
    // reads a half-filled table.
    std::call_once(s_FadeInCurveOnce, GenerateFadeInCurve);
    return fadeInCurve;
}

namespace
{
    // The gains over a curve already built: the fades fetch the curve once
    // per call, not once per frame.
    inline float Rising(const float* t, float position)
    {
        unsigned i;
        float frac;
        Split(position, i, frac);
        return t[i] + frac * (t[i + 1] - t[i]);
    }

    // Reads the table from the far end: position 63 gives t[1], position 0 gives t[64]. The curve
    // is symmetrical, so this and Rising add up to 1 at the same position, apart from rounding.
    inline float Mirrored(const float* t, float position)
    {
        unsigned i;
        float frac;
        Split(position, i, frac);
        return t[64 - i] + frac * (t[63 - i] - t[64 - i]);
    }
}

float CrossFadeHelper::RisingGain(float position)
{
    return Rising(GetFadeInCurve(), position);
}

float CrossFadeHelper::MirroredGain(float position)
{
    return Mirrored(GetFadeInCurve(), position);
}

void CrossFadeHelper::ApplyFadeToSilence(float* destination, const float* source, size_t count, int channels, float start,
                                         float end)
{
    // Also keeps frames at 1 or more, so the division for step is never by zero.
    if (channels <= 0 || size_t(channels) > count)
        return;
    const float* t = GetFadeInCurve();
    const size_t frames = count / size_t(channels);
    float p = start * 63.0f;
    // For 64 frames from 1 to 0, p runs 63, 62 and so on to 0, so the last frame is exactly
    // silent.
    const float step = (end - start) / float(frames) * 64.0f;
    for (size_t f = 0; f < frames; ++f, p += step)
    {
        const float g = Rising(t, p);
        for (int c = 0; c < channels; ++c)
        {
            const size_t i = f * size_t(channels) + size_t(c);
            destination[i] = g * source[i];
        }
    }
}

void CrossFadeHelper::ApplyFadeFromSilence(float* destination, const float* source, size_t count, int channels,
                                           float start, float end)
{
    if (channels <= 0 || size_t(channels) > count)
        return;
    const float* t = GetFadeInCurve();
    const size_t frames = count / size_t(channels);
    float p = (1.0f - start) * 63.0f;
    const float step = (start - end) / float(frames) * 64.0f;
    for (size_t f = 0; f < frames; ++f, p += step)
    {
        const float m = Mirrored(t, p);
        for (int c = 0; c < channels; ++c)
        {
            const size_t i = f * size_t(channels) + size_t(c);
            destination[i] = m * source[i];
        }
    }
}

void CrossFadeHelper::CrossFade(float* destination, const float* first, const float* second, size_t count, int channels,
                                float start, float end)
{
    if (channels <= 0 || size_t(channels) > count)
        return;
    const float* t = GetFadeInCurve();
    const size_t frames = count / size_t(channels);
    float p = start * 63.0f;
    const float step = (end - start) / float(frames) * 64.0f;
    for (size_t f = 0; f < frames; ++f, p += step)
    {
        const float g = Rising(t, p);
        const float m = Mirrored(t, p);
        for (int c = 0; c < channels; ++c)
        {
            const size_t i = f * size_t(channels) + size_t(c);
            destination[i] = g * first[i] + m * second[i];
        }
    }
}
