/*
 * Shapes the two edges of a gap with CrossFadeHelper and records in one flag whether the next
 * audio has to fade in.
 */
#include "Modules/Audio/Public/DiscontinuityHandler.h"

#include "Modules/Audio/Public/CrossFadeHelper.h"

#include <algorithm>

void DiscontinuityHandler::ApplyFadeOut(const float* source, size_t count, float* destination)
{
    if (m_ChannelCount != 0)
    {
        // Whole frames only: 300 stereo samples give n = 128, so the fade reads from source + 172.
        const size_t n = std::min(count / m_ChannelCount, size_t(64)) * m_ChannelCount;
        if (n != 0)
            CrossFadeHelper::ApplyFadeToSilence(destination, source + (count - n), n, m_ChannelCount, 1.0f, 0.0f);
    }
    m_FadeInPending.store(true, std::memory_order_release);
}

void DiscontinuityHandler::ApplyFadeIn(float* samples, size_t count)
{
    const size_t n = std::min(count, FadeSampleCount());
    if (n != 0)
        CrossFadeHelper::ApplyFadeFromSilence(samples, samples, n, m_ChannelCount, 0.0f, 1.0f);
    m_FadeInPending.store(false, std::memory_order_release);
}
