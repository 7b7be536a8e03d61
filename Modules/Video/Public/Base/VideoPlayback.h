#pragma once
// The engine side of a playing clip's audio: one entry per audio track of
// the clip, saying where the track's samples go. A track with a target
// plays through a sample provider: the provider alone (for other
// consumers), or a provider channel of its own that the audio kit plays.
// A track without a target plays directly through the player, with the
// loader's per-track volume and mute.
//
// The owning video player fills the table (targets, flags) before the
// loader configures its audio output, and answers whether the providers'
// output is on and how to play.
//
// What is not here: routing to an audio source (no audio source object is
// part of this library), so a target audio source never resolves and only
// provider-only tracks count as having one.
//
// Ownership: each entry holds a counted handle on its provider (and the
// registry's reference, removed with the entry) and owns its channel.
// Threads: main thread, except IsAudioTrackEnabled, GetAudioSampleProvider
// and ClearAudioSourceQueues, which the audio tap calls on the player's
// audio thread (the provider's producer side).
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <cstdint>

class AudioSampleProviderChannel;

class VideoPlayback
{
public:
    struct AudioTrack
    {
        int32_t targetAudioSource = 0;  // instance ID; 0 none
        bool routeToAudioSource = false;
        AudioSampleProviderChannel* channel = nullptr;
        AudioSampleProvider::Handle provider;
        bool trackEnabled = false;
        bool outputReady = false;
        bool providerOnly = false;
    };

    VideoPlayback();
    virtual ~VideoPlayback();
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    // The owner's table set-up.
    void SetAudioTrackCount(uint16_t count);
    uint16_t GetAudioTrackTableSize() const { return uint16_t(m_AudioTracks.size()); }
    AudioTrack* GetAudioTrackEntry(uint16_t track) { return track < m_AudioTracks.size() ? &m_AudioTracks[track] : nullptr; }

    bool HasAudioSource(uint16_t track) const;
    bool IsAudioTrackEnabled(uint16_t track) const;
    // The entry's provider once its output is ready, else a null handle.
    const AudioSampleProvider::Handle& GetAudioSampleProvider(uint16_t track) const;
    uint32_t GetAudioSampleProviderId(uint16_t track) const;
    bool SetupAudioSourceOutput(uint16_t track, uint16_t channelCount, uint32_t sampleRate);
    void ClearAudioSourceQueues();

    // Whether the providers' output is on (the owner's answer).
    virtual bool IsAudioOutputEnabled() const { return true; }
    // Starts playback (the owner's play operation).
    virtual void PlayFromAudioSetup() {}

private:
    void ReleaseOutput(AudioTrack& entry);

    dynamic_array<AudioTrack> m_AudioTracks;
};
