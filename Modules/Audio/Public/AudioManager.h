#pragma once
// The audio layer's global manager: the kit system, the sound manager and
// the output state, with the two operations the host layer calls when the
// audio route or the mute switch changes.
//
// This build registers no audio manager: GetAudioManagerPtr answers null
// and the host's notifications do nothing. The manager context holds only
// engine objects of registered classes, so the audio layer keeps its
// manager in a slot of its own, which a host or test fills by constructing
// a manager (ScopedAudioManager) over a kit system it owns.
//
// The player loop's PostLateUpdate "UpdateAudio" entry, filled at runtime
// start, calls Update with the frame's delta time when a manager exists.
//
// Threads: main thread only (the host layer forwards its notifications
// there).
#include "Modules/Audio/Public/AudioPluginInterface.h"
#include "Modules/Audio/Public/sound/SoundManager.h"
#include "Platform/AudioKit/Channel.h"

#include <string>
#include <vector>

namespace FMOD { class System; class ChannelGroup; }
class AudioEffectInternalDefinition;
class AudioMixer;
class AudioSource;

// A listener as the sources read it: world position, velocity and its
// local-to-world matrix (column-major).
struct AudioListenerState
{
    FMOD::Vector position{0, 0, 0};
    FMOD::Vector velocity{0, 0, 0};
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

class AudioManager
{
public:
    // Takes system (not owned), becomes the manager GetAudioManagerPtr
    // answers until destroyed; an earlier one is put back then.
    explicit AudioManager(FMOD::System* system);
    ~AudioManager();
    AudioManager(const AudioManager&) = delete;
    AudioManager& operator=(const AudioManager&) = delete;

    FMOD::System* GetFMODSystem() const { return m_FMODSystem; }
    SoundManager* GetSoundManager() { return &m_SoundManager; }

    bool IsOutputEnabled() const { return m_OutputEnabled; }
    void SetOutputEnabled(bool enabled) { m_OutputEnabled = enabled; }

    // Output enabled: the kit's startOutput, else stopOutput (results not
    // checked). The host calls it when the audio route changes.
    void UpdateOutputState();
    // Raises the script event "InvokeOnMuteStateChanged" of
    // "AudioSettings/Mobile" (namespace "ZeltoEngine",
    // "ZeltoEngine.AudioModule.dll") with the flag; a script exception stays
    // inside the invocation (logged). Without that script class nothing
    // happens.
    void MuteStateChanged(bool muted);

    // Settings the sources, mixers and effect definitions read.
    bool IsAudioDisabled() const { return m_Disabled; }
    void SetAudioDisabled(bool disabled) { m_Disabled = disabled; }
    float GetRolloffScale() const { return m_RolloffScale; }
    void SetRolloffScale(float scale) { m_RolloffScale = scale; }
    float GetDopplerFactor() const { return m_DopplerFactor; }
    void SetDopplerFactor(float factor) { m_DopplerFactor = factor; }
    int GetSpeakerMode() const { return m_SpeakerMode; }
    void SetSpeakerMode(int mode) { m_SpeakerMode = mode; }
    bool GetVirtualVoiceEffectsOff() const { return m_VirtualVoiceEffectsOff; }
    void SetVirtualVoiceEffectsOff(bool off) { m_VirtualVoiceEffectsOff = off; }
    const std::string& GetSpatializerName() const { return m_SpatializerName; }
    void SetSpatializerName(const std::string& name) { m_SpatializerName = name; }
    ZeltoAudioSpatializerData* GetDefaultSpatializerData() { return &m_DefaultSpatializerData; }

    // Listeners (not owned); the first one is the one sources hear through.
    std::vector<AudioListenerState*>& GetListeners() { return m_Listeners; }
    // Sources with a voice, most recent first; sources unlink themselves.
    std::vector<AudioSource*>& GetPlayingSources() { return m_PlayingSources; }
    // Mixers with a runtime; mixers unlink themselves.
    std::vector<AudioMixer*>& GetMixers() { return m_Mixers; }
    // The four output groups under the master group, made on first use
    // and released with the manager: 0 and 1 are the pair that goes through
    // the listener's effects, 2 and 3 the pair that bypasses them (this kit
    // has no listener effects, so all four feed the master group); 1 is the
    // default output. Null without a kit system or for another index.
    FMOD::ChannelGroup* GetOutputGroup(int index);
    FMOD::ChannelGroup* GetDefaultOutputGroup() { return GetOutputGroup(1); }

    // The native effect definitions (owned), kept by GetAudioEffectDefinitions.
    std::vector<AudioEffectInternalDefinition*>& GetAudioEffectInternalDefinitions() { return m_EffectDefinitions; }

    // Re-routes the playing sources and the mixers whose output is a group
    // of mixer (null: every source and every mixer).
    void RebindAudioSourcesAndSubMixersToMixer(AudioMixer* mixer);

    // The per-frame update: every mixer's runtime advances by dt seconds.
    void Update(float dt);

private:
    FMOD::System* m_FMODSystem;
    SoundManager m_SoundManager;
    AudioManager* m_Previous;
    bool m_OutputEnabled = true;
    bool m_Disabled = false;
    bool m_VirtualVoiceEffectsOff = false;
    float m_RolloffScale = 1.0f;
    float m_DopplerFactor = 1.0f;
    int m_SpeakerMode = 2;
    std::string m_SpatializerName;
    ZeltoAudioSpatializerData m_DefaultSpatializerData{};
    std::vector<AudioListenerState*> m_Listeners;
    std::vector<AudioSource*> m_PlayingSources;
    std::vector<AudioMixer*> m_Mixers;
    FMOD::ChannelGroup* m_OutputGroups[4] = {};
    std::vector<AudioEffectInternalDefinition*> m_EffectDefinitions;
};

// The manager, or null when none exists (always, in this build).
AudioManager* GetAudioManagerPtr();
// For callers that require a manager.
AudioManager& GetAudioManager();
