/*
 * Passes float samples from a producer to a consumer through one ring per provider, and finds
 * providers by id in a locked global map. QueueSampleFrames fills the ring and reports low space
 * or overflow. ConsumeSampleFrames first serves a pending skip or a short silence, then pulls
 * samples through the playback-rate path and fades the edges where sound starts or stops. Both
 * sides share the ring and a few atomics, while the sample history and the random state are worked
 * on by the consuming calls. Callbacks run synchronously inside the call that triggers them.
 */
#include "Modules/Audio/Public/AudioSampleProvider.h"

#include "Modules/Audio/Public/CrossFadeHelper.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Logging/LabelledStlAllocator.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Threads/ReadWriteSpinLock.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace
{
    typedef std::map<uint32_t, AudioSampleProvider*, std::less<uint32_t>,
                     LabelledStlAllocator<std::pair<const uint32_t, AudioSampleProvider*>, kMemAudioId>>
        ProviderMapType;

    // The map owns one reference on every provider it holds; whatever is
    // left at runtime clean-up is released with it.
    struct ProviderMap
    {
        ProviderMapType providers;
        ~ProviderMap()
        {
            for (auto& entry : providers)
                entry.second->Release();
        }
    };

    RuntimeStatic<ProviderMap> g_ProviderMap(kMemAudio, kDefaultMemoryAlignment, "Audio", "ProviderMap");
    // Guards the map and the id counter, not the providers themselves; those stay alive through
    // their reference counts.
    ReadWriteSpinLock g_ProviderMapLock;

    // Under the write lock. Wrapping round never hands out an id still in use.
    uint32_t GetNextId(const ProviderMapType& map)
    {
        static uint32_t g_ProviderId = 0;
        do
            g_ProviderId = AudioSampleProvider::NextIdAfter(g_ProviderId);
        while (map.count(g_ProviderId) != 0);
        return g_ProviderId;
    }

    constexpr size_t kFadeFrames = 64;
}

// ---- registry and handles ---------------------------------------------------

AudioSampleProvider::Handle& AudioSampleProvider::Handle::operator=(const Handle& other)
{
    if (other.m_Provider != nullptr)
        other.m_Provider->Retain();
    Release();
    m_Provider = other.m_Provider;
    return *this;
}

void AudioSampleProvider::Handle::Release()
{
    if (m_Provider != nullptr)
    {
        AudioSampleProvider* provider = m_Provider;
        // Cleared before the release, so a destroyed callback that looks at this handle finds it
        // empty.
        m_Provider = nullptr;
        provider->Release();
    }
}

// Returns the new id, or 0 for a format above the limits. Zero channels pass this test, which is
// why the producing and consuming calls check for them. The provider's first reference belongs to
// the map and is given up in Remove or at clean-up.
uint32_t AudioSampleProvider::Create(uint16_t channelCount, uint32_t sampleRate)
{
    if (channelCount > kMaxChannels || sampleRate > kMaxSampleRate)
    {
        ErrorStringMsg("AudioSampleProvider: %u channels at %u Hz is not a supported format.", unsigned(channelCount),
                       unsigned(sampleRate));
        return 0;
    }
    ProviderMap* map = g_ProviderMap.EnsureInitialized();
    g_ProviderMapLock.WriteLock();
    const uint32_t id = GetNextId(map->providers);
    AudioSampleProvider* provider = ZELTO_NEW_ALIGNED(AudioSampleProvider, kMemAudio, 64)(id, channelCount, sampleRate);
    map->providers.emplace(id, provider);
    g_ProviderMapLock.WriteUnlock();
    return id;
}

bool AudioSampleProvider::Remove(uint32_t id)
{
    ProviderMap* map = g_ProviderMap.GetIfInitialized();
    if (map == nullptr)
        return false;
    g_ProviderMapLock.WriteLock();
    auto it = map->providers.find(id);
    if (it == map->providers.end())
    {
        g_ProviderMapLock.WriteUnlock();
        return false;
    }
    AudioSampleProvider* provider = it->second;
    map->providers.erase(it);
    g_ProviderMapLock.WriteUnlock();
    // Released after unlocking, because this may be the last reference and the destructor runs a
    // user callback, which could call back into the registry. Handles acquired earlier keep the
    // provider alive.
    provider->Release();
    return true;
}

bool AudioSampleProvider::Acquire(uint32_t id, Handle& handle)
{
    ProviderMap* map = g_ProviderMap.GetIfInitialized();
    if (map == nullptr)
        return false;
    g_ProviderMapLock.ReadLock();
    auto it = map->providers.find(id);
    if (it == map->providers.end())
    {
        g_ProviderMapLock.ReadUnlock();
        return false;
    }
    AudioSampleProvider* provider = it->second;
    // The reference is taken while the read lock is held; otherwise Remove could drop the last one
    // between the lookup and this line.
    provider->Retain();
    g_ProviderMapLock.ReadUnlock();
    // The handle gives up its old provider only once the lookup has succeeded and the lock is
    // free, so a failed Acquire leaves it unchanged.
    handle.Release();
    handle.m_Provider = provider;
    return true;
}

// The ring holds one second of sound: 2 channels at 48000 Hz give 96000 samples.
AudioSampleProvider::AudioSampleProvider(uint32_t id, uint16_t channelCount, uint32_t sampleRate)
    : ThreadSharedObject<AudioSampleProvider>(kMemAudio), m_Id(id), m_ChannelCount(channelCount), m_SampleRate(sampleRate),
      m_Ring(size_t(channelCount) * size_t(sampleRate), channelCount, kMemAudio), m_DiscontinuityHandler(channelCount),
      m_History(channelCount), m_Spare(kMemAudio)
{
}

// Runs on whichever thread drops the last reference, which can be a handle's owner well after
// Remove.
AudioSampleProvider::~AudioSampleProvider()
{
    if (m_DestroyedCallback != nullptr)
        m_DestroyedCallback(m_DestroyedUserData, this);
}

// ---- settings ------------------------------------------------------------------

void AudioSampleProvider::SetEnableSilencePadding(bool enabled)
{
    if (m_SilencePadding.load(std::memory_order_acquire) != enabled)
        m_DiscontinuityHandler.Reset();
    m_SilencePadding.store(enabled, std::memory_order_release);
}

void AudioSampleProvider::SetPlaybackRate(float rate)
{
    // A NaN, infinite or negative rate becomes 0, which the rate path treats as paused: it
    // delivers nothing and takes nothing from the ring.
    if (!std::isfinite(rate) || rate < 0.0f)
        rate = 0.0f;
    m_PlaybackRate.store(rate, std::memory_order_release);
}

void AudioSampleProvider::SetFramesAvailableCallback(FramesCallback callback, void* userData)
{
    m_FramesAvailableCallback = callback;
    m_FramesAvailableUserData = userData;
}

void AudioSampleProvider::SetFramesRequiredCallback(FramesCallback callback, void* userData)
{
    m_FramesRequiredCallback = callback;
    m_FramesRequiredUserData = userData;
}

void AudioSampleProvider::SetOverflowCallback(FramesCallback callback, void* userData)
{
    m_OverflowCallback = callback;
    m_OverflowUserData = userData;
}

void AudioSampleProvider::SetDestroyedCallback(DestroyedCallback callback, void* userData)
{
    m_DestroyedCallback = callback;
    m_DestroyedUserData = userData;
}

// ---- producer ------------------------------------------------------------------

uint32_t AudioSampleProvider::QueueSampleFrames(const float* frames, uint64_t frameCount)
{
    const size_t channels = m_ChannelCount;
    if (frames == nullptr || !m_AcceptingFrames.load(std::memory_order_acquire) || channels == 0 || frameCount == 0)
        return 0;
    const size_t freeBefore = GetFreeFrames();
    // Never more than the ring can take in one call: the rest is overflow
    // whatever its size, and the sample count cannot wrap.
    const uint64_t offered = std::min<uint64_t>(frameCount, uint64_t(GetCapacityFrames()) + 1u);
    const size_t pushed = m_Ring.push_range(frames, frames + size_t(offered) * channels);
    const size_t pushedFrames = pushed / channels;
    const size_t freeAfter = freeBefore - std::min(freeBefore, pushedFrames);

    const uint32_t threshold = m_FreeFrameLowThreshold.load(std::memory_order_acquire);
    // Notifies once when free space falls to the threshold, or again when the threshold has been
    // raised since the last notice. With a threshold of 100, a push that takes free space from 150
    // to 90 notifies; the next push, from 90 to 80, stays silent.
    if (freeAfter <= threshold && (freeBefore > threshold || threshold > m_LastNotifiedThreshold))
    {
        m_LastNotifiedThreshold = threshold;
        const int64_t skip = m_PendingSkipFrames.load(std::memory_order_acquire);
        // Frames about to be skipped do not count as available, and 64 more are held back unless a
        // fade-in is waiting: 1000 queued frames with 200 to skip are reported as 736.
        int64_t available = int64_t(GetQueuedFrames()) - skip;
        if (available < 0)
            available = 0;
        if (!m_DiscontinuityHandler.IsFadeInPending())
            available = std::max<int64_t>(0, available - int64_t(kFadeFrames));
        if (m_FramesAvailableCallback != nullptr)
            m_FramesAvailableCallback(m_FramesAvailableUserData, m_Id, uint32_t(available));
    }

    if (pushedFrames < frameCount)
    {
        const uint64_t dropped64 = frameCount - pushedFrames;
        const uint32_t dropped = dropped64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(dropped64);
        if (m_OverflowCallback != nullptr)
            m_OverflowCallback(m_OverflowUserData, m_Id, dropped);
        WarningStringMsg("AudioSampleProvider buffer overflow. %u sample frames discarded.", dropped);
    }
    return uint32_t(pushedFrames);
}

void AudioSampleProvider::SkipQueuedSampleFrames()
{
    if (m_ChannelCount == 0)
        return;
    // The new count replaces a pending one instead of adding to it, because the queued frames
    // already include those still to be skipped. A failed exchange reloads expected and tries
    // again with the same queued count.
    int32_t expected = m_PendingSkipFrames.load(std::memory_order_acquire);
    const int32_t queued = int32_t(std::min<size_t>(GetQueuedFrames(), 0x7FFFFFFF));
    while (!m_PendingSkipFrames.compare_exchange_weak(expected, queued, std::memory_order_acq_rel))
    {
    }
}

// ---- consumer ------------------------------------------------------------------

uint32_t AudioSampleProvider::DropSampleFrames(uint32_t frameCount)
{
    return uint32_t(m_Ring.drop_tuples(frameCount));
}

void AudioSampleProvider::NotifyFramesRequired()
{
    if (m_FramesRequiredCallback != nullptr)
        m_FramesRequiredCallback(m_FramesRequiredUserData, m_Id, uint32_t(std::min<size_t>(GetFreeFrames(), 0xFFFFFFFFu)));
}

// Returns the frames written, counting any leading silence and faded-out remainder. Only whole
// frames are served: 1025 stereo samples are treated as 512 frames. The helpers share one view;
// the skip and the delay move its begin forward, and ApplyFadeOut may pull its end back.
uint32_t AudioSampleProvider::ConsumeSampleFrames(float* samples, size_t sampleCount)
{
    const size_t channels = m_ChannelCount;
    if (channels == 0 || samples == nullptr)
        return 0;
    const size_t frames = sampleCount / channels;
    if (frames == 0)
        return 0;
    const size_t size = frames * channels;

    if (m_Ring.contiguous_read_size() == 0)
    {
        // The callback may queue frames before it returns, so the ring is looked at a second time
        // before the block is given up or filled with silence.
        NotifyFramesRequired();
        if (m_Ring.contiguous_read_size() == 0)
        {
            if (!m_SilencePadding.load(std::memory_order_acquire))
                return 0;
            std::fill(samples, samples + size, 0.0f);
            return uint32_t(frames);
        }
    }

    View view{samples, samples + size};
    const int32_t pending = m_PendingSkipFrames.load(std::memory_order_acquire);
    if (pending != 0)
        ExecuteSkipSampleFrames(view, pending);
    else
        IntroduceDeglitchDelay(view);
    bool starved = false;
    const size_t consumed = ConsumeSampleFramesFromRingbuffer(view, starved);
    ApplyFadeIn(view, consumed);
    ApplyFadeOut(view, consumed, starved);
    return uint32_t(size_t(view.end - samples) / channels);
}

// At rate 1, a skip of 1000 frames into a block of 512 plays 64 frames faded out and drops 936.
// The rest of the block is then filled with what was queued after the skipped part.
void AudioSampleProvider::ExecuteSkipSampleFrames(View& view, int32_t skip)
{
    const size_t channels = m_ChannelCount;
    size_t played = 0;
    if (!m_DiscontinuityHandler.IsFadeInPending())
    {
        // At most 64 frames more play, faded out, and never past the block.
        const size_t wanted = std::min({kFadeFrames * channels, size_t(skip) * channels, view.size()});
        const size_t got = ConsumeThroughRate(view.begin, wanted);
        m_DiscontinuityHandler.ApplyFadeOut(view.begin, got, view.begin);
        view.begin += got;
        played = got / channels;
    }
    const size_t rest = size_t(skip) > played ? size_t(skip) - played : 0;
    const uint32_t dropped = DropSampleFrames(uint32_t(rest));
    // Only what was really played and dropped is subtracted, so a shortfall stays pending for the
    // next call.
    m_PendingSkipFrames.fetch_sub(int32_t(played + dropped), std::memory_order_acq_rel);
}

// Puts 64 frames of silence in front of a pending fade-in, spread over several calls if the blocks
// are small. In stereo that is 128 samples: a block of 100 is all silence, and the next one starts
// with the remaining 28.
void AudioSampleProvider::IntroduceDeglitchDelay(View& view)
{
    if (!m_OutputEnabled.load(std::memory_order_acquire) || !m_DiscontinuityHandler.IsFadeInPending())
        return;
    const size_t delay = kFadeFrames * m_ChannelCount;
    const size_t n = std::min(delay - std::min(delay, m_DeglitchWritten), view.size());
    std::fill(view.begin, view.begin + n, 0.0f);
    view.begin += n;
    m_DeglitchWritten += n;
}

size_t AudioSampleProvider::ConsumeSampleFramesFromRingbuffer(View& view, bool& starved)
{
    if (!m_OutputEnabled.load(std::memory_order_acquire))
    {
        starved = true;
        return 0;
    }
    const size_t written = ConsumeThroughRate(view.begin, view.size());
    // A ring that has just run empty counts as starved even when the block was filled, so the
    // sound fades out now rather than breaking off at the next call.
    starved = m_Ring.size() == 0;
    return written;
}

void AudioSampleProvider::ApplyFadeIn(View& view, size_t consumed)
{
    if (consumed == 0 || !m_DiscontinuityHandler.IsFadeInPending())
        return;
    m_DiscontinuityHandler.ApplyFadeIn(view.begin, consumed);
    // Starts the count afresh, so the next fade-in gets its full delay again.
    m_DeglitchWritten = 0;
}

void AudioSampleProvider::ApplyFadeOut(View& view, size_t consumed, bool starved)
{
    const size_t size = view.size();
    if (consumed < size || starved)
    {
        // The fade covers at most the last 64 consumed frames. In stereo, with 300 of 1024 samples
        // consumed, it starts at sample 172, and the space from 300 on is filled with silence or
        // cut off the view.
        const size_t tail = std::min(kFadeFrames * m_ChannelCount, consumed);
        m_DiscontinuityHandler.ApplyFadeOut(view.begin, consumed, view.begin + consumed - tail);
    }
    if (consumed < size)
    {
        if (m_SilencePadding.load(std::memory_order_acquire))
            std::fill(view.begin + consumed, view.end, 0.0f);
        else
            view.end = view.begin + consumed;
    }
}

// ---- the rate path ---------------------------------------------------------------

uint64_t AudioSampleProvider::NextRandom()
{
    const uint64_t value = uint64_t(int64_t(m_RandomState) * 1103515245ll + 12345ll);
    m_RandomState = int32_t(uint32_t(value));
    return value;
}

// Moves up to count samples from the ring into the history as its newest chunk. Mode 1 empties the
// history first, mode 0 drops one old chunk so that the length stays about level, and mode 2 drops
// nothing and lets it grow. The result is smaller than count when the ring runs short.
size_t AudioSampleProvider::AddToHistory(int mode, size_t count)
{
    if (mode == 1)
        while (m_History.GetTotal() != 0)
            m_History.PopOldestSampleChunk(m_Spare);
    else if (mode == 0)
        m_History.PopOldestSampleChunk(m_Spare);
    // The popped chunk's storage becomes the new chunk: no allocation once
    // the chunks have reached their size.
    m_Spare.resize_uninitialized(count);
    const size_t got = m_Ring.pop_range(m_Spare.data(), m_Spare.data() + count);
    m_Spare.resize_uninitialized(got);
    m_History.AcquireSampleChunk(m_Spare);
    return got;
}

size_t AudioSampleProvider::ConsumeThroughRate(float* destination, size_t count)
{
    const float rate = m_PlaybackRate.load(std::memory_order_acquire);
    if (!(rate > 0.0f) || count == 0)
        return 0;
    // Its destructor runs on each return below, after the samples have left the ring, so the
    // producer is asked with the new free space. A rate of 0 returns earlier and asks for nothing.
    struct SampleFramesRequiredNotifier
    {
        AudioSampleProvider* self;
        ~SampleFramesRequiredNotifier()
        {
            if (self->GetFreeFrames() != 0)
                self->NotifyFramesRequired();
        }
    } notifier{this};

    const size_t channels = m_ChannelCount;
    if (rate == 1.0f)
    {
        // Normal speed needs no history; clearing all three makes the next rate change start from
        // a known state.
        m_History.Reset();
        m_HistoryOffset = 0;
        m_RandomState = 0;
        return m_Ring.pop_range(destination, destination + count);
    }
    const size_t frames = count / channels;
    const size_t stretched = size_t(double(rate) * double(frames));
    const size_t needed = stretched * channels;
    // Rounding down can make a rate just above 1 need no extra frames: 1.001 times 512 frames is
    // still 512, so the samples pass straight through.
    if (needed == count)
        return m_Ring.pop_range(destination, destination + count);
    if (rate > 1.0f)
        return SpeedUp(destination, count, needed, rate);
    return SlowDown(destination, count, frames, stretched, needed, rate);
}

// Shortens the sound by cutting one stretch out of the chunk. At rate 2, a stereo block of 1024
// samples reads 2048 and cross-fades over 192. With a cut at 200, samples 0 to 392 are kept, 1224
// to 1416 are blended in from 200 on, and 1416 to 2048 fill the rest.
size_t AudioSampleProvider::SpeedUp(float* destination, size_t count, size_t needed, float rate)
{
    const size_t channels = m_ChannelCount;
    const size_t got = AddToHistory(1, needed);
    const float* chunk = m_History.NewestSampleChunk().data();
    const size_t out = std::min(count, got);
    const size_t fade = size_t((rate - 0.5f) * 64.0f);
    const size_t xf = std::min(out, fade * channels);
    const uint64_t value = NextRandom();
    size_t offset = 0;
    if (out > fade * channels)
        offset = size_t(value % uint64_t((out - xf) / channels)) * channels;
    // Keep the start up to the cut, then the end after it; the stretch in
    // between (got - out samples) is cut out under a cross-fade.
    std::copy(chunk, chunk + offset + xf, destination);
    // The tail is placed so that it ends exactly at the chunk's last sample. If the ring gave no
    // more than count, it coincides with the kept start and nothing is cut.
    const float* tail = chunk + (got - (out - offset));
    if (xf != 0)
        CrossFadeHelper::CrossFade(destination + offset, destination + offset, tail, xf, int(channels), 1.0f, 0.0f);
    std::copy(tail + xf, tail + (out - offset), destination + offset + xf);
    return out;
}

// Stretches the sound by playing the new samples and then repeating earlier ones from the history
// until the block is full. m_HistoryOffset is the distance in samples from the history's newest
// end back to the read position, and it carries over to the next call.
size_t AudioSampleProvider::SlowDown(float* destination, size_t count, size_t frames, size_t stretched, size_t needed,
                                     float rate)
{
    const size_t channels = m_ChannelCount;
    const size_t xfLen = size_t(rate * 128.0f) * channels;
    const uint64_t total = m_History.GetTotal();
    const uint64_t oldest = m_History.OldestSampleChunkSize();
    // The bound is just beyond the farthest jump the loop can draw. The oldest chunk is dropped
    // only if the rest still exceeds it; at rate 0.5 with 1024 stereo samples that is 1024 + 1024
    // + 128 = 2176.
    const int mode = total - oldest > uint64_t(count) + 2u * uint64_t(needed) + xfLen ? 0 : 2;
    const size_t got = AddToHistory(mode, needed);
    // New samples push the newest end away from the read position, so the distance grows by as
    // many.
    m_HistoryOffset += got;
    const uint64_t history = m_History.GetTotal();
    // Never reach back further than the history holds.
    m_HistoryOffset = std::min<uint64_t>(m_HistoryOffset, history);

    size_t written = size_t(std::min<uint64_t>(m_HistoryOffset, count));
    if (!m_History.Copy(destination, m_HistoryOffset, written, 0))
        return 0;
    m_HistoryOffset -= written;
    while (written < count)
    {
        const uint64_t value = NextRandom();
        // At rate 0.5 with 1024 stereo samples, needed is 512 and xfLen 128. A draw of 100 frames
        // gives 200 + 128 + 512 = 840, so the 512 samples still missing are read from there, after
        // a cross-fade of 128.
        m_HistoryOffset = (value % uint64_t(frames + stretched)) * channels + xfLen + needed;
        uint64_t cf = std::min<uint64_t>({history >= channels ? history - channels : 0, written, xfLen});
        m_HistoryOffset = std::min<uint64_t>(m_HistoryOffset, history - cf);
        if (m_HistoryOffset <= cf)
        {
            // A history shorter than twice the cross-fade (right after a
            // reset) leaves no window past it: reach back over the whole
            // history and cross-fade half of it instead.
            cf = std::min<uint64_t>(cf, history / 2 / channels * channels);
            m_HistoryOffset = history;
            if (m_HistoryOffset <= cf)
                break;  // nothing at all to repeat: the block ends here
        }
        const size_t take = size_t(std::min<uint64_t>(m_HistoryOffset - cf, count - written));
        // The copy starts cf samples before the end of what is written and blends over them, so
        // only take samples are new, although the read position moves by both.
        if (!m_History.Copy(destination + written - cf, m_HistoryOffset, cf + take, cf))
            break;
        written += take;
        m_HistoryOffset -= cf + take;
    }
    return written;
}
