/*
 * Keeps the current audio manager in one file-level slot and drives it from the player loop.
 * Constructing a manager takes over the slot and remembers the previous holder, and destroying it
 * hands the slot back. The per-frame entry looks the manager up through that slot each time, so
 * managers may come and go while the entry stays registered.
 */
#include "Modules/Audio/Public/AudioManager.h"

#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/ScriptingInvocation.h"

namespace
{
    AudioManager* s_AudioManager = nullptr;

    // The player loop's PostLateUpdate "UpdateAudio" entry: the manager's
    // mixers advance by the frame's time. Without a manager (always, in a
    // build that registers none) it does nothing.
    void UpdateAudio()
    {
        AudioManager* manager = GetAudioManagerPtr();
        if (manager == nullptr)
            return;
        TimeManager* time = GetTimeManagerPtr();
        // Without a time manager the mixers still get their update, with a step of zero seconds.
        manager->Update(time != nullptr ? time->GetDeltaTime() : 0.0f);
    }

    void RegisterUpdateAudio(void*)
    {
        RegisterPlayerLoopEntry(PlayerLoopEntry::kUpdateAudio, &UpdateAudio);
    }

    void UnregisterUpdateAudio(void*)
    {
        UnregisterPlayerLoopEntry(PlayerLoopEntry::kUpdateAudio, &UpdateAudio);
    }

    RegisterRuntimeInitializeAndCleanup s_UpdateAudioRegistrar(&RegisterUpdateAudio, &UnregisterUpdateAudio);
}

AudioManager::AudioManager(FMOD::System* system) : m_FMODSystem(system), m_Previous(s_AudioManager)
{
    s_AudioManager = this;
}

// The groups are released through the kit, so the system passed in must outlive the manager.
AudioManager::~AudioManager()
{
    for (AudioEffectInternalDefinition*& definition : m_EffectDefinitions)
        ZELTO_DELETE(definition, kMemAudio);
    for (FMOD::ChannelGroup*& group : m_OutputGroups)
        if (group != nullptr)
        {
            group->release();
            group = nullptr;
        }
    // Nested managers unwind like a stack: with A made before B, destroying B puts A back. A
    // manager that is not the current one leaves the slot alone.
    if (s_AudioManager == this)
        s_AudioManager = m_Previous;
}

// SetOutputEnabled only stores the flag; the kit starts or stops output when this runs.
void AudioManager::UpdateOutputState()
{
    if (m_FMODSystem == nullptr)
        return;
    if (m_OutputEnabled)
        m_FMODSystem->startOutput();
    else
        m_FMODSystem->stopOutput();
}

void AudioManager::MuteStateChanged(bool muted)
{
    ScriptingInvocation invocation("ZeltoEngine.AudioModule.dll", "ZeltoEngine", "AudioSettings/Mobile", "InvokeOnMuteStateChanged");
    if (invocation.GetMethod() == nullptr)
        return;
    invocation.Arguments().AddBoolean(muted);
    ScriptingExceptionPtr exception = nullptr;
    invocation.Invoke(&exception);
}

FMOD::ChannelGroup* AudioManager::GetOutputGroup(int index)
{
    if (m_FMODSystem == nullptr || index < 0 || index >= 4)
        return nullptr;
    // A slot that is still null is tried again on the next call; a filled one is returned as it
    // is.
    if (m_OutputGroups[index] == nullptr)
    {
        static const char* const kNames[4] = {"OutputGroup", "OutputGroup", "BypassListenerEffectsGroup", "BypassListenerEffectsGroup"};
        FMOD::ChannelGroup* master = nullptr;
        if (m_FMODSystem->createChannelGroup(kNames[index], &m_OutputGroups[index]) == FMOD::kOK &&
            m_FMODSystem->getMasterChannelGroup(&master) == FMOD::kOK)
            master->addGroup(m_OutputGroups[index]);
    }
    return m_OutputGroups[index];
}

void AudioManager::Update(float dt)
{
    if (m_Disabled || m_FMODSystem == nullptr)
        return;
    // A mixer's update may re-route sources but never adds or removes
    // mixers; copy anyway so the walk cannot be invalidated.
    const std::vector<AudioMixer*> mixers = m_Mixers;
    for (AudioMixer* mixer : mixers)
        mixer->Update(dt);
}

AudioManager* GetAudioManagerPtr()
{
    return s_AudioManager;
}

AudioManager& GetAudioManager()
{
    // There is no null check, so callers must already know that a manager exists.
    return *s_AudioManager;
}
