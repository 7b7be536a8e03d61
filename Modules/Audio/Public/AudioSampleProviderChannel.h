#pragma once
// Plays the frames of an audio sample provider through the audio kit: a
// custom kit DSP whose read callback pulls each block from the provider,
// played on a free kit channel at the provider's sample rate and wrapped in
// a SoundChannel voice that an audio source can adopt.
//
// Ownership: Create makes a channel, the caller destroys it (ZELTO_DELETE
// under the audio label); the channel holds its own handle on the provider,
// so a provider removed from the registry keeps playing until the channel
// goes. Every live channel is in one process-wide set.
//
// Threads: creation and destruction on the main thread, with an audio
// manager; the read callback on the kit's mixer thread, where only the
// provider's consumer side runs.
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Platform/AudioKit/DSP.h"

#include <cstddef>
#include <cstdint>

class AudioSampleProviderChannel
{
public:
    // A playing channel for the provider id; null for an unknown id or when
    // the kit refuses (logged).
    static AudioSampleProviderChannel* Create(uint32_t providerId);
    ~AudioSampleProviderChannel();
    AudioSampleProviderChannel(const AudioSampleProviderChannel&) = delete;
    AudioSampleProviderChannel& operator=(const AudioSampleProviderChannel&) = delete;

    bool InitFMOD();
    void ReleaseFMOD();

    static FMOD::Result PCMReadCallback(FMOD::DSPState* state, float* in, float* out, unsigned int length, int inChannels,
                                        int outChannels);

    const SoundChannel& GetSoundChannel() const { return m_Channel; }
    FMOD::DSP* GetDSP() const { return m_Dsp; }
    AudioSampleProvider* GetProvider() const { return m_SampleProvider.Get(); }

    // How many channels live now (the process-wide set's size).
    static size_t GetLiveChannelCount();
    static bool IsLive(const AudioSampleProviderChannel* channel);

private:
    explicit AudioSampleProviderChannel(uint32_t providerId);

    FMOD::DSP* m_Dsp = nullptr;
    SoundChannel m_Channel;
    AudioSampleProvider::Handle m_SampleProvider;
};
