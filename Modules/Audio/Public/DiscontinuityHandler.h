#pragma once
// Keeps a stream free of clicks at its gaps: a 64-frame fade to silence
// before every gap and a 64-frame fade-in after it. The fade-in-pending flag
// says the stream is silent and the next audio must fade in; it is set at
// construction and by Reset and every fade-out, cleared by a fade-in.
//
// Threads: the fades run on the consumer's thread; Reset and the flag's
// reads may come from another (a setting changed on the main thread), so
// the flag is atomic.
#include <atomic>
#include <cstddef>
#include <cstdint>

class DiscontinuityHandler
{
public:
    explicit DiscontinuityHandler(uint16_t channels) : m_ChannelCount(channels) {}

    static uint32_t FadeSampleFrameCount() { return 64; }
    size_t FadeSampleCount() const { return size_t(m_ChannelCount) * 64u; }
    uint16_t GetChannelCount() const { return m_ChannelCount; }

    void Reset() { m_FadeInPending.store(true, std::memory_order_release); }
    bool IsFadeInPending() const { return m_FadeInPending.load(std::memory_order_acquire); }

    // Fades the last min(frames, 64) frames of source[0, count) to silence
    // into destination[0, n), n being that many samples (destination may be
    // source + count - n, in place). Sets fade-in pending.
    void ApplyFadeOut(const float* source, size_t count, float* destination);
    // Fades the first min(count, 64 frames) samples in, in place. Clears
    // fade-in pending.
    void ApplyFadeIn(float* samples, size_t count);

private:
    uint16_t m_ChannelCount;
    std::atomic<bool> m_FadeInPending{true};
};
