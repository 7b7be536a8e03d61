#pragma once
// Gain ramps and cross-fades over interleaved 32-bit float samples, along
// one shared raised-cosine curve of 65 entries (0.5 - 0.5 cos(i pi/64) for
// i < 64, then exactly 1). Fades walk frame by frame, every channel of a
// frame taking the same gain; start and end are fade positions between 0
// and 1; count is in samples and only whole frames are touched (a count
// below one frame does nothing). Destination and source may be the same.
//
// Threads: any; the curve is built once, on first use, behind a guard.
#include <cstddef>
#include <cstdint>

// The 65-entry curve.
const float* GetFadeInCurve();

struct CrossFadeHelper
{
    static constexpr int kCurveLength = 65;

    // destination = g(p) x source, p from start x 63 stepping by
    // (end - start) / frames x 64: 1 to 0 runs the rising curve backwards.
    static void ApplyFadeToSilence(float* destination, const float* source, size_t count, int channels, float start,
                                   float end);
    // destination = m(p) x source with the mirrored gain, p from
    // (1 - start) x 63 stepping by (start - end) / frames x 64.
    static void ApplyFadeFromSilence(float* destination, const float* source, size_t count, int channels, float start,
                                     float end);
    // destination = g(p) x first + m(p) x second.
    static void CrossFade(float* destination, const float* first, const float* second, size_t count, int channels,
                          float start, float end);
    static uint32_t SuggestedCrossFadeAmount() { return 64; }

    // The rising gain g(p) and the mirrored gain m(p) at a curve position;
    // positions below 0 use entry 0, above 63 entry 63.
    static float RisingGain(float position);
    static float MirroredGain(float position);
};
