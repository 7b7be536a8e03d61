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
// Threads: main thread only (the host layer forwards its notifications
// there).
#include "Modules/Audio/Public/sound/SoundManager.h"

namespace FMOD { class System; }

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

private:
    FMOD::System* m_FMODSystem;
    SoundManager m_SoundManager;
    AudioManager* m_Previous;
    bool m_OutputEnabled = true;
};

// The manager, or null when none exists (always, in this build).
AudioManager* GetAudioManagerPtr();
// For callers that require a manager.
AudioManager& GetAudioManager();
