#pragma once
// The mixer object: builds its runtime (mixer/AudioMixerRuntime.h) on first
// use, turns the groups' mute and solo flags into each group's effective
// mute, routes its root group to its output (a group of another mixer, or
// the audio manager's default output), re-routes the sources and sub-mixers
// that depend on it, wakes itself when suspended, and keeps the group sinks
// that copy a group's signal into a caller's buffer.
//
// Ownership: the mixer owns its runtime memory and the sinks' units; the
// constant comes from the virtual GetConstant and must outlive the mixer
// (subclasses own it). Sinks' buffers belong to whoever added the sink; a
// sink whose buffer is set to null is dropped on the next
// EnsureMixerGroupSinksAreCreated. A mixer with a runtime is in the audio
// manager's mixer list until it is destroyed, which must happen while the
// manager and its kit system still exist (its kit objects go with it).
//
// Threads: main thread; the sink callback runs on the kit's mixer thread
// and touches only its sink record (its fill count is atomic).
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"

#include <atomic>
#include <string>
#include <vector>

class AudioMixer;

class AudioMixerGroup
{
public:
    AudioMixerGroup(AudioMixer* mixer, const audio::mixer::ZeltoGUIDWords& guid) : m_AudioMixer(mixer), m_GUID(guid) {}
    AudioMixer* GetAudioMixer() const { return m_AudioMixer; }
    const audio::mixer::ZeltoGUIDWords& GetGUID() const { return m_GUID; }

private:
    AudioMixer* m_AudioMixer;
    audio::mixer::ZeltoGUIDWords m_GUID;
};

class AudioMixer
{
public:
    struct MixerGroupSink
    {
        AudioMixerGroup* group;
        float* buffer;  // null: the owner has gone
        int32_t capacity;
        std::atomic<int32_t> written;
        FMOD::DSP* m_DSP;
        bool muteOutput;

        static int ProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length,
                                   int inChannels, int outChannels);
    };

    explicit AudioMixer(std::string name);
    virtual ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    const std::string& GetName() const { return m_Name; }
    void SetOutputGroup(AudioMixerGroup* group) { m_OutputGroup = group; }
    AudioMixerGroup* GetOutputGroup() const { return m_OutputGroup; }
    void SetSuspend(bool suspend) { m_Suspend = suspend; }

    bool EnsureValidRuntime();
    void SetupGroups();
    void RebindOutput();
    void UpdateMuteSolo();
    void UpdateBypass();
    void ResumeProcessing();
    void EnsureMixerGroupSinksAreCreated();
    FMOD::ChannelGroup* GetFMODChannelGroup(const audio::mixer::ZeltoGUIDWords& guid);

    // The per-frame step: advances the runtime by dt seconds.
    void Update(float dt);
    void TransitionToSnapshot(int snapshot, float duration);

    // Adds a sink on group's signal (buffer of capacity floats, not owned);
    // its unit is made by EnsureMixerGroupSinksAreCreated.
    MixerGroupSink* AddGroupSink(AudioMixerGroup* group, float* buffer, int32_t capacity, bool muteOutput);
    std::vector<MixerGroupSink*>& GetGroupSinks() { return m_GroupSinks; }

    const audio::mixer::AudioMixerConstant* GetRuntimeConstant() const { return m_Constant; }
    audio::mixer::AudioMixerMemory* GetMemory() const { return m_Memory; }

    // The level below which a silent mixer may suspend (power, -80 dB).
    static constexpr float kSuspendThreshold = 1e-8f;

protected:
    // The constant when none is stored yet; null when there is none.
    virtual const audio::mixer::AudioMixerConstant* GetConstant() { return nullptr; }
    virtual int GetStartSnapshotIndex() const { return 0; }
    // Once, after the runtime is made and before mute and solo apply.
    virtual void OnRuntimeCreated() {}

private:
    bool AudioDisabled() const;

    std::string m_Name;
    const audio::mixer::AudioMixerConstant* m_Constant = nullptr;
    audio::mixer::AudioMixerMemory* m_Memory = nullptr;
    AudioMixerGroup* m_OutputGroup = nullptr;
    bool m_Suspend = false;
    std::vector<MixerGroupSink*> m_GroupSinks;
};
