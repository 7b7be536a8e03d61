#pragma once
// A queue of interleaved 32-bit float sample frames between one producer
// thread (video audio taps, script code) and one consumer thread (the audio
// kit's mixer, through a provider channel's custom DSP).
//
// The consumer side keeps the output free of clicks: after a gap it delays
// the stream by 64 frames of silence and fades in over 64 frames; before a
// gap or a skip it fades out over 64 frames; it can throw away everything
// queued at one moment (a skip), pad missing data with silence, and play at
// rates other than 1 by cutting or repeating chunks with cross-fades.
//
// Ownership: providers live in a process-wide registry keyed by a 32-bit id
// that holds one reference on each; other code holds counted handles got by
// id (Acquire). A provider dies when it has been removed and its last handle
// is released.
//
// Threads: Create, Remove and Acquire from any thread (the registry is
// guarded by a reader-writer spin lock). QueueSampleFrames and
// SkipQueuedSampleFrames on the producer; ConsumeSampleFrames and
// DropSampleFrames on the consumer; the settings (padding, output, rate,
// frames accepted) from any thread, as atomics the consumer reads once per
// block. Callbacks run on the thread that triggers them: frames-available
// and overflow on the producer, frames-required on the consumer. Set the
// callbacks before the producer and consumer start.
#include "Modules/Audio/Public/DiscontinuityHandler.h"
#include "Modules/Audio/Public/SampleRingBuffer.h"
#include "Modules/Audio/Public/StreamHistory.h"
#include "Runtime/Threads/ThreadSharedObject.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

class AudioSampleProvider : public ThreadSharedObject<AudioSampleProvider>
{
public:
    typedef void (*FramesCallback)(void* userData, uint32_t id, uint32_t frames);
    typedef void (*DestroyedCallback)(void* userData, AudioSampleProvider* provider);

    // Channel counts above this, or rates above kMaxSampleRate, are refused.
    static constexpr uint16_t kMaxChannels = 32;
    static constexpr uint32_t kMaxSampleRate = 384000;

    // A counted reference to a provider, or nothing.
    class Handle
    {
    public:
        Handle() = default;
        Handle(const Handle& other) : m_Provider(other.m_Provider)
        {
            if (m_Provider != nullptr)
                m_Provider->Retain();
        }
        Handle& operator=(const Handle& other);
        ~Handle() { Release(); }
        void Release();
        AudioSampleProvider* Get() const { return m_Provider; }
        AudioSampleProvider* operator->() const { return m_Provider; }
        explicit operator bool() const { return m_Provider != nullptr; }

    private:
        friend class AudioSampleProvider;
        AudioSampleProvider* m_Provider = nullptr;
    };

    // A new provider in the registry; its id (never 0). 0 when the format
    // is refused (more than kMaxChannels channels or a rate above
    // kMaxSampleRate; logged). A ring of one second is allocated now.
    static uint32_t Create(uint16_t channelCount, uint32_t sampleRate);
    // Drops the registry's reference; false for an unknown id.
    static bool Remove(uint32_t id);
    // Points handle at the provider; false for an unknown id (handle kept).
    static bool Acquire(uint32_t id, Handle& handle);
    // The id that follows previous: previous + 1, but 1 after 0xFFFFFFFF.
    static uint32_t NextIdAfter(uint32_t previous) { return previous == 0xFFFFFFFFu ? 1u : previous + 1u; }

    uint32_t GetId() const { return m_Id; }
    uint16_t GetChannelCount() const { return m_ChannelCount; }
    uint32_t GetSampleRate() const { return m_SampleRate; }
    size_t GetQueuedFrames() const { return m_ChannelCount != 0 ? m_Ring.size() / m_ChannelCount : 0; }
    size_t GetFreeFrames() const { return m_ChannelCount != 0 ? m_Ring.free_space() / m_ChannelCount : 0; }
    size_t GetCapacityFrames() const { return m_ChannelCount != 0 ? m_Ring.capacity() / m_ChannelCount : 0; }

    // Producer: queues frameCount frames; returns the frames accepted. The
    // newest frames are the ones lost on overflow (reported, logged).
    uint32_t QueueSampleFrames(const float* frames, uint64_t frameCount);
    // Producer: every frame queued at this moment is to be skipped.
    void SkipQueuedSampleFrames();

    // Consumer: fills samples[0, sampleCount) (whole frames) and returns the
    // frames produced: the block, or fewer when data ran out and padding is
    // off; 0 when nothing is queued and padding is off.
    uint32_t ConsumeSampleFrames(float* samples, size_t sampleCount);
    // Consumer: discards up to frameCount queued frames; returns those dropped.
    uint32_t DropSampleFrames(uint32_t frameCount);

    void SetEnableSilencePadding(bool enabled);
    bool GetEnableSilencePadding() const { return m_SilencePadding.load(std::memory_order_acquire); }
    void EnableOutput(bool enabled) { m_OutputEnabled.store(enabled, std::memory_order_release); }
    // Rates that are not finite or below 0 count as 0 (nothing is consumed).
    void SetPlaybackRate(float rate);
    float GetPlaybackRate() const { return m_PlaybackRate.load(std::memory_order_acquire); }
    void SetAcceptingFrames(bool accepting) { m_AcceptingFrames.store(accepting, std::memory_order_release); }
    void SetFreeFrameLowThreshold(uint32_t frames) { m_FreeFrameLowThreshold.store(frames, std::memory_order_release); }

    void SetFramesAvailableCallback(FramesCallback callback, void* userData);
    void SetFramesRequiredCallback(FramesCallback callback, void* userData);
    void SetOverflowCallback(FramesCallback callback, void* userData);
    void SetDestroyedCallback(DestroyedCallback callback, void* userData);

    int32_t GetPendingSkipFrames() const { return m_PendingSkipFrames.load(std::memory_order_acquire); }
    bool IsFadeInPending() const { return m_DiscontinuityHandler.IsFadeInPending(); }

    // Runs in the last Release; never destroy a provider directly.
    ~AudioSampleProvider() override;

private:
    friend class ThreadSharedObject<AudioSampleProvider>;
    AudioSampleProvider(uint32_t id, uint16_t channelCount, uint32_t sampleRate);

    struct View
    {
        float* begin;
        float* end;
        size_t size() const { return size_t(end - begin); }
    };

    void ExecuteSkipSampleFrames(View& view, int32_t skip);
    void IntroduceDeglitchDelay(View& view);
    size_t ConsumeSampleFramesFromRingbuffer(View& view, bool& starved);
    void ApplyFadeIn(View& view, size_t consumed);
    void ApplyFadeOut(View& view, size_t consumed, bool starved);
    // The rate path: writes up to count samples to destination.
    size_t ConsumeThroughRate(float* destination, size_t count);
    size_t SpeedUp(float* destination, size_t count, size_t needed, float rate);
    size_t SlowDown(float* destination, size_t count, size_t frames, size_t stretched, size_t needed, float rate);
    // mode 0 drops the oldest chunk, 1 every chunk, 2 none; then pops count
    // samples into a new newest chunk; returns the samples popped.
    size_t AddToHistory(int mode, size_t count);
    uint64_t NextRandom();
    void NotifyFramesRequired();

    uint32_t m_Id;
    uint16_t m_ChannelCount;
    uint32_t m_SampleRate;
    std::atomic<uint32_t> m_FreeFrameLowThreshold{0};
    uint32_t m_LastNotifiedThreshold = 0;
    FramesCallback m_FramesAvailableCallback = nullptr;
    void* m_FramesAvailableUserData = nullptr;
    FramesCallback m_FramesRequiredCallback = nullptr;
    void* m_FramesRequiredUserData = nullptr;
    FramesCallback m_OverflowCallback = nullptr;
    void* m_OverflowUserData = nullptr;
    DestroyedCallback m_DestroyedCallback = nullptr;
    void* m_DestroyedUserData = nullptr;
    std::atomic<int32_t> m_PendingSkipFrames{0};
    SampleRingBuffer m_Ring;
    std::atomic<bool> m_SilencePadding{false};
    DiscontinuityHandler m_DiscontinuityHandler;
    StreamHistory m_History;
    uint64_t m_HistoryOffset = 0;
    int32_t m_RandomState = 0;
    std::atomic<bool> m_AcceptingFrames{true};
    std::atomic<bool> m_OutputEnabled{true};
    std::atomic<float> m_PlaybackRate{1.0f};
    // Consumer only: silence already written of the current de-glitch delay,
    // so a delay spread over blocks shorter than 64 frames still ends.
    size_t m_DeglitchWritten = 0;
    StreamHistory::Chunk m_Spare;
};
