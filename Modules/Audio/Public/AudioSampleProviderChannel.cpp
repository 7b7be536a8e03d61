/*
 * Feeds an audio sample provider into the kit: a custom DSP is created with this object as its
 * user data and started paused, then a voice takes over the kit channel and unpauses it. From
 * there the mixer drives the flow through the read callback, which pulls each block from the
 * provider. Teardown runs the other way: voice, DSP, set entry, provider handle. The constructor
 * and destructor keep the process-wide set of live channels up to date.
 */
#include "Modules/Audio/Public/AudioSampleProviderChannel.h"

#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/AudioMainThreadCheck.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Core/RuntimeStatic.h"
#include "Runtime/Logging/LabelledStlAllocator.h"

#include <cstring>
#include <set>

#define CHECK_KIT(call) FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSampleProviderChannel", call)

namespace
{
    struct ChannelSet
    {
        std::set<AudioSampleProviderChannel*, std::less<AudioSampleProviderChannel*>,
                 LabelledStlAllocator<AudioSampleProviderChannel*, kMemAudioId>>
            channels;
    };
    RuntimeStatic<ChannelSet> g_Channels(kMemAudio, kDefaultMemoryAlignment, "Audio", "ProviderChannels");
}

size_t AudioSampleProviderChannel::GetLiveChannelCount()
{
    // Null here means that no set has been made yet, which counts as no live channels.
    const ChannelSet* set = g_Channels.GetIfInitialized();
    return set != nullptr ? set->channels.size() : 0;
}

bool AudioSampleProviderChannel::IsLive(const AudioSampleProviderChannel* channel)
{
    const ChannelSet* set = g_Channels.GetIfInitialized();
    return set != nullptr && set->channels.count(const_cast<AudioSampleProviderChannel*>(channel)) != 0;
}

AudioSampleProviderChannel::AudioSampleProviderChannel(uint32_t providerId)
{
    // For an unknown id the handle stays empty; InitFMOD tests for that and fails, so Create
    // returns null.
    AudioSampleProvider::Acquire(providerId, m_SampleProvider);
    g_Channels->channels.insert(this);
}

AudioSampleProviderChannel* AudioSampleProviderChannel::Create(uint32_t providerId)
{
    AudioSampleProviderChannel* channel = ZELTO_NEW(AudioSampleProviderChannel, kMemAudio)(providerId);
    if (!channel->InitFMOD())
    {
        // The destructor copes with a half-built channel, because ReleaseFMOD skips a voice or DSP
        // that is not there.
        ZELTO_DELETE(channel, kMemAudio);
        return nullptr;
    }
    return channel;
}

bool AudioSampleProviderChannel::InitFMOD()
{
    if (!m_SampleProvider)
        return false;
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return false;
    FMOD::System* system = manager->GetFMODSystem();
    // With padding on, a provider that runs dry fills the block with silence instead of returning
    // a short one.
    m_SampleProvider->SetEnableSilencePadding(true);

    FMOD::DSPDescription dspDesc;
    std::memset(&dspDesc, 0, sizeof(dspDesc));
    std::strcpy(dspDesc.name, "AudioSampleProviderChannel");
    dspDesc.channels = m_SampleProvider->GetChannelCount();
    dspDesc.read = &AudioSampleProviderChannel::PCMReadCallback;
    dspDesc.userData = this;
    FMOD::DSP* customDsp = nullptr;
    CHECK_KIT(system->createDSP(&dspDesc, &customDsp));
    if (customDsp == nullptr)
        return false;
    m_Dsp = customDsp;

    FMOD::Channel* customChannel = nullptr;
    // Started paused, so that nothing plays before the mode, frequency and voice are set;
    // SetPaused(false) below lets it run.
    CHECK_KIT(system->playDSP(FMOD::FMOD_CHANNEL_FREE, customDsp, true, &customChannel));
    if (customChannel == nullptr)
    {
        m_Dsp->release();
        m_Dsp = nullptr;
        return false;
    }
    const uint32_t mode = 0x52;  // software, 3D, looping
    CHECK_KIT(customChannel->setMode(mode));
    CHECK_KIT(customChannel->setFrequency(float(m_SampleProvider->GetSampleRate())));

    m_Channel = SoundChannel::Create(SoundHandle(), true);
    m_Channel->SetFMODChannel(customChannel);
    m_Channel->SetPaused(false);
    m_Channel->UpdatePauseState();
    return true;
}

FMOD::Result AudioSampleProviderChannel::PCMReadCallback(FMOD::DSPState* state, float*, float* out, unsigned int length,
                                                         int inChannels, int)
{
    FMOD::DSP* dsp = state->instance;
    AudioSampleProviderChannel* channel = nullptr;
    dsp->getUserData((void**)&channel);
    if (channel == nullptr || !channel->m_SampleProvider)
        return FMOD::kErrInternal;
    // The block is counted in samples: 512 frames of 2 channels are 1024. If the provider returns
    // 500 frames, 1000 samples are written and the last 24 are cleared below.
    const size_t samples = size_t(length) * size_t(inChannels > 0 ? inChannels : 0);
    const size_t frames = channel->m_SampleProvider->ConsumeSampleFrames(out, samples);
    // Padding normally fills the block; whatever it did not fill is silence,
    // never the kit's previous block.
    const size_t written = frames * size_t(channel->m_SampleProvider->GetChannelCount());
    if (written < samples)
        std::memset(out + written, 0, (samples - written) * sizeof(float));
    return FMOD::kOK;
}

void AudioSampleProviderChannel::ReleaseFMOD()
{
    if (SoundChannelInstance* voice = m_Channel.GetInstance())
    {
        // The voice's end comes with the kit's next update; what the voice
        // holds of this channel must not outlive it.
        voice->Stop();
        m_Channel.Reset();
    }
    if (m_Dsp != nullptr)
    {
        // The DSP goes after the voice that plays it. Clearing the pointer lets the destructor
        // call this method again after an explicit release.
        CHECK_KIT(m_Dsp->release());
        m_Dsp = nullptr;
    }
}

AudioSampleProviderChannel::~AudioSampleProviderChannel()
{
    // Must come before the provider handle is dropped, because the read callback reaches the
    // provider through this object.
    ReleaseFMOD();
    if (ChannelSet* set = g_Channels.GetIfInitialized())
        set->channels.erase(this);
    m_SampleProvider.Release();
    m_Channel.Reset();
}
