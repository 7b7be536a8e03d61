/*
 * Keeps the table that says where each audio track's samples go, and builds the outputs for it.
 * Once the owner has sized the table and set the flags, SetupAudioSourceOutput creates a provider
 * for an enabled track, plus a channel if the track is neither provider-only nor routed to an
 * audio source. ReleaseOutput undoes one entry and serves a repeated set-up, shrinking and
 * destruction alike.
 */
#include "Modules/Video/Public/Base/VideoPlayback.h"

#include "Modules/Audio/Public/AudioSampleProviderChannel.h"
#include "Runtime/Allocator/MemoryMacros.h"

VideoPlayback::VideoPlayback() : m_AudioTracks(kMemVideo) {}

VideoPlayback::~VideoPlayback()
{
    for (AudioTrack& entry : m_AudioTracks)
        ReleaseOutput(entry);
}

void VideoPlayback::ReleaseOutput(AudioTrack& entry)
{
    if (entry.channel != nullptr)
        ZELTO_DELETE(entry.channel, kMemAudio);
    if (entry.provider)
    {
        // The ID is read first, because the handle is empty after Release and Remove still needs
        // it.
        const uint32_t id = entry.provider->GetId();
        entry.provider.Release();
        AudioSampleProvider::Remove(id);
    }
    entry.outputReady = false;
}

void VideoPlayback::SetAudioTrackCount(uint16_t count)
{
    // Shrinking works from the back, so the tracks below count keep their outputs.
    while (m_AudioTracks.size() > count)
    {
        ReleaseOutput(m_AudioTracks.back());
        m_AudioTracks.pop_back();
    }
    while (m_AudioTracks.size() < count)
        m_AudioTracks.push_back(AudioTrack());
}

bool VideoPlayback::HasAudioSource(uint16_t track) const
{
    if (track >= m_AudioTracks.size())
        return false;
    // No audio source type exists here, so a target never resolves.
    return m_AudioTracks[track].providerOnly;
}

bool VideoPlayback::IsAudioTrackEnabled(uint16_t track) const
{
    return track < m_AudioTracks.size() && m_AudioTracks[track].trackEnabled;
}

const AudioSampleProvider::Handle& VideoPlayback::GetAudioSampleProvider(uint16_t track) const
{
    // Gives a failed lookup something that can be returned by reference.
    static const AudioSampleProvider::Handle s_Null;
    if (track >= m_AudioTracks.size() || !m_AudioTracks[track].outputReady)
        return s_Null;
    return m_AudioTracks[track].provider;
}

uint32_t VideoPlayback::GetAudioSampleProviderId(uint16_t track) const
{
    // Does not ask for outputReady, so the ID is given even where GetAudioSampleProvider returns
    // null.
    if (track >= m_AudioTracks.size() || !m_AudioTracks[track].provider)
        return 0;
    return m_AudioTracks[track].provider->GetId();
}

bool VideoPlayback::SetupAudioSourceOutput(uint16_t track, uint16_t channelCount, uint32_t sampleRate)
{
    // A format without channels or rate counts as success but leaves the entry untouched.
    if (channelCount == 0 || sampleRate == 0)
        return true;
    if (!IsAudioTrackEnabled(track))
        return false;
    AudioTrack& entry = m_AudioTracks[track];
    ReleaseOutput(entry);
    const uint32_t id = AudioSampleProvider::Create(channelCount, sampleRate);
    if (id == 0 || !AudioSampleProvider::Acquire(id, entry.provider))
    {
        // The provider was created but could not be acquired, so its registry entry is taken out
        // again.
        if (id != 0)
            AudioSampleProvider::Remove(id);
        return false;
    }
    entry.provider->EnableOutput(IsAudioOutputEnabled());
    bool ready;
    if (entry.routeToAudioSource)
        ready = false;  // no audio source resolves here (see the header)
    else if (entry.providerOnly)
        ready = true;
    else
    {
        entry.channel = AudioSampleProviderChannel::Create(id);
        ready = entry.channel != nullptr;
    }
    entry.outputReady = ready;
    return ready;
}

void VideoPlayback::ClearAudioSourceQueues()
{
    for (AudioTrack& entry : m_AudioTracks)
        if (entry.provider)
            entry.provider->SkipQueuedSampleFrames();
}
