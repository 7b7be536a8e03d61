#include "Modules/Audio/Public/mixer/AudioMixer.h"

#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>
#include <cstring>

#define CHECK_KIT(call) FMOD_ASSERT_IN("./Modules/Audio/Public/AudioMixer", call)

using namespace audio::mixer;

namespace
{
    const AudioEffectInternalDefinition& SinkDefinition()
    {
        static const AudioEffectInternalDefinition s_Definition = [] {
            ZeltoAudioEffectDefinition d{};
            d.structSize = sizeof(ZeltoAudioEffectDefinition);
            d.paramStructSize = sizeof(ZeltoAudioParameterDefinition);
            d.apiVersion = kZeltoAudioHostAPIVersion;
            std::strcpy(d.name, "Mixer");
            d.process = &AudioMixer::MixerGroupSink::ProcessCallback;
            return AudioEffectInternalDefinition(d);
        }();
        return s_Definition;
    }

    const char kNotInitialized[] = "Mixer is not initialized";
}

AudioMixer::AudioMixer(std::string name) : m_Name(std::move(name))
{
}

AudioMixer::~AudioMixer()
{
    if (AudioManager* manager = GetAudioManagerPtr())
    {
        std::vector<AudioMixer*>& mixers = manager->GetMixers();
        mixers.erase(std::remove(mixers.begin(), mixers.end(), this), mixers.end());
    }
    for (MixerGroupSink* sink : m_GroupSinks)
    {
        if (sink->m_DSP != nullptr)
            CHECK_KIT(sink->m_DSP->release());
        delete sink;
    }
    DestroyAudioMixerMemory(m_Memory);
}

bool AudioMixer::AudioDisabled() const
{
    AudioManager* manager = GetAudioManagerPtr();
    return manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr;
}

bool AudioMixer::EnsureValidRuntime()
{
    if (AudioDisabled())
        return false;
    if (m_Memory != nullptr)
        return true;
    if (m_Constant == nullptr)
        m_Constant = GetConstant();
    if (m_Constant == nullptr)
        return false;
    AudioManager& manager = GetAudioManager();
    m_Memory = CreateAudioMixerMemory(*m_Constant, manager.GetFMODSystem(), GetStartSnapshotIndex(), m_Suspend);
    if (m_Memory == nullptr)
        return false;
    manager.GetMixers().push_back(this);
    EnsureMixerGroupSinksAreCreated();
    OnRuntimeCreated();
    UpdateMuteSolo();
    UpdateBypass();
    return true;
}

void AudioMixer::UpdateMuteSolo()
{
    if (AudioDisabled() || m_Memory == nullptr)
        return;
    const std::vector<GroupConstant>& groups = m_Constant->groups;
    const bool anySolo = std::any_of(groups.begin(), groups.end(), [](const GroupConstant& g) { return g.solo; });
    for (size_t i = 0; i < groups.size(); ++i)
    {
        // Parents come before their children, so an ancestor walk ends.
        bool soloed = false, muted = false;
        for (int32_t g = int32_t(i); g >= 0; g = groups[size_t(g)].parentIndex)
        {
            soloed = soloed || groups[size_t(g)].solo;
            muted = muted || groups[size_t(g)].mute;
        }
        SetResultingMuteState(*m_Constant, *m_Memory, int(i), anySolo ? !soloed : muted);
    }
    if (m_OutputGroup != nullptr && m_OutputGroup->GetAudioMixer() != nullptr && m_OutputGroup->GetAudioMixer() != this)
        m_OutputGroup->GetAudioMixer()->SetupGroups();
    SetupGroups();
    GetAudioManager().RebindAudioSourcesAndSubMixersToMixer(this);
}

void AudioMixer::SetupGroups()
{
    if (AudioDisabled())
        return;
    if (!EnsureValidRuntime())
    {
        ErrorString(kNotInitialized);
        return;
    }
    RebindOutput();
    GetAudioManager().RebindAudioSourcesAndSubMixersToMixer(this);
}

void AudioMixer::RebindOutput()
{
    if (AudioDisabled())
        return;
    if (!EnsureValidRuntime())
    {
        ErrorString(kNotInitialized);
        return;
    }
    FMOD::ChannelGroup* output = GetAudioManager().GetDefaultOutputGroup();
    if (m_OutputGroup != nullptr && m_OutputGroup->GetAudioMixer() != nullptr)
    {
        FMOD::ChannelGroup* group = m_OutputGroup->GetAudioMixer() != this
                                        ? m_OutputGroup->GetAudioMixer()->GetFMODChannelGroup(m_OutputGroup->GetGUID())
                                        : nullptr;
        if (group != nullptr)
            output = group;
        else
            ErrorStringMsg("Invalid AudioMixerGroup output for mixer: %s, routing directly to device output.", m_Name.c_str());
    }
    AssignOutputGroup(*m_Constant, *m_Memory, output);
}

FMOD::ChannelGroup* AudioMixer::GetFMODChannelGroup(const ZeltoGUIDWords& guid)
{
    if (AudioDisabled())
        return nullptr;
    if (!EnsureValidRuntime())
    {
        ErrorString(kNotInitialized);
        return nullptr;
    }
    return FindChannelGroup(*m_Constant, *m_Memory, guid);
}

void AudioMixer::ResumeProcessing()
{
    if (AudioDisabled())
        return;
    // Walks up the output chain; a chain that loops back stops where it
    // started instead of recursing for ever.
    std::vector<AudioMixer*> seen;
    for (AudioMixer* mixer = this; mixer != nullptr && std::find(seen.begin(), seen.end(), mixer) == seen.end();)
    {
        seen.push_back(mixer);
        if (!mixer->EnsureValidRuntime())
        {
            ErrorString(kNotInitialized);
            return;
        }
        SetSuspended(*mixer->m_Memory, false);
        mixer = mixer->m_OutputGroup != nullptr ? mixer->m_OutputGroup->GetAudioMixer() : nullptr;
    }
}

void AudioMixer::UpdateBypass()
{
    if (AudioDisabled() || m_Memory == nullptr)
        return;
    audio::mixer::UpdateBypass(*m_Constant, *m_Memory);
}

void AudioMixer::EnsureMixerGroupSinksAreCreated()
{
    if (AudioDisabled())
        return;
    if (!EnsureValidRuntime())
    {
        ErrorString(kNotInitialized);
        return;
    }
    for (size_t i = 0; i < m_GroupSinks.size();)
    {
        MixerGroupSink* sink = m_GroupSinks[i];
        if (sink->buffer == nullptr)
        {
            if (sink->m_DSP != nullptr)
                CHECK_KIT(sink->m_DSP->release());
            delete sink;
            m_GroupSinks[i] = m_GroupSinks.back();
            m_GroupSinks.pop_back();
            continue;
        }
        if (sink->m_DSP == nullptr && sink->group != nullptr)
        {
            // The group's own channel group, even while it is muted: the
            // sink copies the group's signal, not the mute group's.
            const int32_t index = FindGroupIndex(*m_Constant, sink->group->GetGUID());
            FMOD::ChannelGroup* outputGroup = index >= 0 ? m_Memory->channelGroups[index] : nullptr;
            if (outputGroup != nullptr)
            {
                sink->m_DSP = SinkDefinition().CreateDSP(GetAudioManager().GetFMODSystem(), sink, nullptr, nullptr, nullptr);
                if (sink->m_DSP != nullptr)
                    CHECK_KIT(outputGroup->addDSP(sink->m_DSP));
            }
        }
        ++i;
    }
}

AudioMixer::MixerGroupSink* AudioMixer::AddGroupSink(AudioMixerGroup* group, float* buffer, int32_t capacity, bool muteOutput)
{
    MixerGroupSink* sink = new MixerGroupSink{group, buffer, std::max(capacity, 0), {0}, nullptr, muteOutput};
    m_GroupSinks.push_back(sink);
    return sink;
}

int AudioMixer::MixerGroupSink::ProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length,
                                                int inChannels, int outChannels)
{
    MixerGroupSink* sink = static_cast<MixerGroupSink*>(state->effectData);
    const size_t n = size_t(length) * size_t(std::max(inChannels, 0));
    if (sink != nullptr && sink->buffer != nullptr)
    {
        const int32_t written = sink->written.load(std::memory_order_relaxed);
        const size_t room = size_t(std::max(sink->capacity - written, 0));
        const size_t take = std::min(n, room);
        std::memcpy(sink->buffer + written, in, take * sizeof(float));
        sink->written.store(written + int32_t(take), std::memory_order_release);
    }
    const size_t outN = size_t(length) * size_t(std::max(outChannels, 0));
    if (sink != nullptr && sink->muteOutput)
        std::fill(out, out + outN, 0.0f);
    else if (out != in)
        std::memcpy(out, in, std::min(n, outN) * sizeof(float));
    return 0;
}

void AudioMixer::Update(float dt)
{
    if (AudioDisabled() || m_Memory == nullptr)
        return;
    UpdateAudioMixerMemory(*m_Constant, *m_Memory, dt, GetAudioManager().GetFMODSystem(), kSuspendThreshold);
}

void AudioMixer::TransitionToSnapshot(int snapshot, float duration)
{
    if (!EnsureValidRuntime())
        return;
    audio::mixer::TransitionToSnapshot(*m_Memory, snapshot, duration);
}

void AudioManager::RebindAudioSourcesAndSubMixersToMixer(AudioMixer* mixer)
{
    if (m_Disabled)
        return;
    const std::vector<AudioSource*> sources = m_PlayingSources;
    for (AudioSource* source : sources)
        if (mixer == nullptr ||
            (source->GetOutputAudioMixerGroup() != nullptr && source->GetOutputAudioMixerGroup()->GetAudioMixer() == mixer))
            source->ConfigureFMODGroups();
    const std::vector<AudioMixer*> mixers = m_Mixers;
    for (AudioMixer* other : mixers)
        if (other != mixer &&
            (mixer == nullptr || (other->GetOutputGroup() != nullptr && other->GetOutputGroup()->GetAudioMixer() == mixer)))
            other->RebindOutput();
}
