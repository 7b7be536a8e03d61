#include "Modules/Audio/Public/AudioManager.h"

#include "Platform/AudioKit/System.h"
#include "Runtime/Mono/ScriptingInvocation.h"

namespace
{
    AudioManager* s_AudioManager = nullptr;
}

AudioManager::AudioManager(FMOD::System* system) : m_FMODSystem(system), m_Previous(s_AudioManager)
{
    s_AudioManager = this;
}

AudioManager::~AudioManager()
{
    if (s_AudioManager == this)
        s_AudioManager = m_Previous;
}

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

AudioManager* GetAudioManagerPtr()
{
    return s_AudioManager;
}

AudioManager& GetAudioManager()
{
    return *s_AudioManager;
}
