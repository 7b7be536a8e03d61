#pragma once
// Shared helpers of the kit's own sources; not part of its interface.
#include <algorithm>
#include <mutex>

namespace FMOD
{
    using KitLock = std::lock_guard<std::recursive_mutex>;

    // Adds frames of src (srcChannels interleaved) into dst (dstChannels),
    // channel c taking source channel c, a mono source feeding every
    // channel; each destination channel scaled by gains[c] (null: gain).
    inline void AddMapped(float* dst, int dstChannels, const float* src, int srcChannels, unsigned int frames, float gain,
                          const float* gains = nullptr)
    {
        if (srcChannels <= 0 || dstChannels <= 0)
            return;
        if (srcChannels == dstChannels && gains == nullptr)
        {
            const unsigned int count = frames * unsigned(dstChannels);
            if (gain == 1.0f)
                for (unsigned int i = 0; i < count; ++i)
                    dst[i] += src[i];
            else
                for (unsigned int i = 0; i < count; ++i)
                    dst[i] += src[i] * gain;
            return;
        }
        for (unsigned int f = 0; f < frames; ++f)
        {
            const float* in = src + size_t(f) * srcChannels;
            float* out = dst + size_t(f) * dstChannels;
            for (int c = 0; c < dstChannels; ++c)
            {
                const int from = srcChannels == 1 ? 0 : c;
                if (from >= srcChannels)
                    continue;
                out[c] += in[from] * (gains != nullptr ? gains[c] : gain);
            }
        }
    }
}
