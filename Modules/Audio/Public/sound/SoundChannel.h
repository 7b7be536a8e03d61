#pragma once
// The engine's side of one voice of the audio kit. A voice can exist before
// the kit has given it a channel: every parameter set meanwhile is buffered
// with a dirty bit and reaches the kit, in a fixed order and once, when a
// channel is attached (SetFMODChannel). With a channel, setters call the
// kit at once. The voice also owns its mixing arithmetic: volume as a
// product of factors, frequency as pitch x Doppler pitch x base frequency,
// pan plus offset, 3D pan level plus offset.
//
// Ownership: a voice is allocated by SoundChannel::Create and reached only
// through SoundChannel, a weak handle that sees null once the voice is gone.
// Stop() ends it: at once without a channel, else when the kit's end
// callback arrives (System::update on the main thread).
//
// Threads: main thread only, including the kit's channel callback; every
// entry point checks it. Handle counts are atomic, nothing else is. Kit
// results go through the error check (logged); the voice keeps its new
// values whatever the kit answered.
#include "Modules/Audio/Public/sound/AudioListNode.h"
#include "Modules/Audio/Public/sound/SoundHandle.h"
#include "Platform/AudioKit/Channel.h"
#include "Runtime/Utilities/WeakPtr.h"

#include <cstdint>

namespace FMOD { class DSP; class ChannelGroup; }

class SoundChannelInstance
{
public:
    struct ParameterBuffer
    {
        FMOD::Vector pos, vel, orientation;
        float insideconeangle, outsideconeangle, outsidevolume;
        float minDist, maxDist;
        float spread;
        FMOD::ChannelCallback callback;
        FMOD::ChannelGroup* group;
        uint32_t delayhi[4], delaylo[4];
        uint32_t position_pcm;
        int32_t priority;
        FMOD::ReverbChannelProperties reverbproperties;
        bool mute, loop;
        uint16_t dirtyA, dirtyB;

        // Pushes what is buffered to channel, in the fixed order, and
        // clears the bits.
        void Apply(FMOD::Channel* channel);
    };

    enum DirtyA : uint16_t
    {
        kPosition = 0x0001,
        kVelocity = 0x0002,
        kConeOrientation = 0x0004,
        kConeSettings = 0x0008,
        kConeSettingsExtra = 0x0010 | 0x0020,
        kMinMaxDistance = 0x0040 | 0x0080,
        kSpread = 0x0100,
        kCallback = 0x0200,
        kChannelGroup = 0x0400,
        kStartDelay = 0x1000,
        kEndDelay = 0x2000,
        kPauseDelay = 0x4000,
    };
    enum DirtyB : uint16_t
    {
        kStartDelayB = 0x0002,
        kEndDelayB = 0x0004,
        kPauseDelayB = 0x0008,
        kPositionPCM = 0x0010,
        kPriority = 0x0020,
        kReverb = 0x0040,
        kMute = 0x0080,
        kLoop = 0x0100,
        kAnythingBuffered = 0x0200,
    };
    enum Flags : uint32_t
    {
        kFlagExtraGain = 1u << 0,
        kFlagSpatialized = 1u << 1,
    };

    // What the kit's channel carries as user data, recognised by its tag.
    struct UserData
    {
        uint32_t tag;
        SoundChannelInstance* owner;
        const char* type;
    };
    static uint32_t GetUserDataTag();

    SoundChannelInstance(SoundHandle sound, bool paused);
    ~SoundChannelInstance();
    SoundChannelInstance(const SoundChannelInstance&) = delete;
    SoundChannelInstance& operator=(const SoundChannelInstance&) = delete;

    // Attaches the kit channel (null detaches) and applies what is buffered.
    void SetFMODChannel(FMOD::Channel* channel);
    FMOD::Channel* GetFMODChannel() const { return m_FMODChannel; }
    void ApplyBufferedParameters();

    // Setters: buffered without a channel (kit result 0), sent at once with one.
    int set3DAttributes(const FMOD::Vector* position, const FMOD::Vector* velocity);
    int set3DMinMaxDistance(float minDistance, float maxDistance);
    int set3DSpread(float spread);
    int set3DConeOrientation(const FMOD::Vector* orientation);
    int set3DConeSettings(float insideAngle, float outsideAngle, float outsideVolume);
    int setCallback(FMOD::ChannelCallback callback);
    int setChannelGroup(FMOD::ChannelGroup* group);
    int setDelay(FMOD::DelayType type, uint32_t high, uint32_t low);
    int setPosition(uint32_t positionPCM);
    int setMute(bool mute);
    int setPriority(int priority);
    int setReverbProperties(const FMOD::ReverbChannelProperties* properties);
    int SetLoop(bool loop);

    int getReverbProperties(FMOD::ReverbChannelProperties* properties) const;
    int isVirtual(bool* isVirtual) const;

    void UpdateVolume();
    void UpdatePitch();
    void UpdatePauseState();
    void UpdateStereoPan();
    void Update3DPanLevel();

    // The mixing factors; each takes effect with its Update call.
    void SetVolume(float volume) { m_Volume = volume; }
    void SetPitch(float pitch) { m_Pitch = pitch; }
    void SetDopplerPitch(float pitch) { m_DopplerPitch = pitch; }
    void SetPan(float pan) { m_Pan = pan; }
    void SetPanLevel(float level) { m_PanLevel = level; }
    void SetDistanceVolume(float volume) { m_DistanceVolume = volume; }
    void SetPaused(bool paused) { m_Paused = paused; }
    bool GetPaused() const { return m_Paused; }
    void SetFlags(uint32_t flags) { m_Flags = flags; }
    void SetExtraGain(float gain) { m_ExtraGain = gain; }
    // Takes ownership of a kit unit the voice adds to its channel.
    void SetDSP(FMOD::DSP* dsp) { m_DSP = dsp; }
    FMOD::DSP* GetDSP() const { return m_DSP; }
    float GetBaseFrequency() const { return m_BaseFrequency; }
    float GetAmbisonicVolume() const { return m_AmbisonicVolume; }
    void SetAmbisonicVolume(float volume) { m_AmbisonicVolume = volume; }
    float GetPanLevel() const { return m_PanLevel; }
    float GetPanLevelOffset() const { return m_PanLevelOffset; }
    float GetPan() const { return m_Pan; }
    float GetVolume() const { return m_Volume; }
    float GetDistanceVolume() const { return m_DistanceVolume; }
    float GetDopplerPitch() const { return m_DopplerPitch; }
    float GetPitch() const { return m_Pitch; }
    uint32_t GetFlags() const { return m_Flags; }
    const ParameterBuffer& GetParameterBuffer() const { return m_Buffer; }
    const SoundHandle& GetSound() const { return m_Sound; }

    // Ends the voice: at once without a channel, else on the kit's end callback.
    void Stop();

    static FMOD::Result FMODChannelCallback(FMOD::Channel* channel, FMOD::ChannelCallbackType type, void* data1, void* data2);

    WeakPtr<SoundChannelInstance>::SharedData* GetWeakPtrSharedData() const { return m_WeakData; }

private:
    bool Buffering();

    ParameterBuffer m_Buffer{};
    UserData m_UserData;
    FMOD::Channel* m_FMODChannel = nullptr;
    SoundHandle m_Sound;
    AudioListNode<SoundChannelInstance> m_SourceLink, m_GroupLink, m_ManagerLink;
    float m_GainA = 1.0f, m_GainB = 1.0f;
    float m_Volume = 1.0f;
    float m_ExtraGain = 1.0f;
    float m_Pitch = 1.0f, m_DopplerPitch = 1.0f, m_BaseFrequency = 1.0f;
    float m_Pan = 0.0f, m_PanOffset = 0.0f;
    float m_PanLevel = 1.0f, m_PanLevelOffset = 0.0f;
    float m_DistanceVolume = 1.0f;
    bool m_Paused;
    bool m_PausedByOwner = false;
    FMOD::DSP* m_DSP = nullptr;
    float m_AmbisonicVolume = 1.0f;
    uint32_t m_Flags = 0;
    WeakPtr<SoundChannelInstance>::SharedData* m_WeakData;
};

// A weak handle to a voice: empty, alive, or dead (the voice is gone).
class SoundChannel
{
public:
    SoundChannel() = default;
    explicit SoundChannel(SoundChannelInstance* instance);
    SoundChannel(const SoundChannel& other);
    SoundChannel& operator=(const SoundChannel& other);
    ~SoundChannel();

    // A new voice playing sound, paused or not, without a kit channel yet.
    static SoundChannel Create(SoundHandle sound, bool paused);

    bool IsValid() const { return m_Data != nullptr && m_Data->GetRawPtr() != nullptr; }
    // The voice (main-thread check); null when empty or dead.
    SoundChannelInstance* operator->() const;
    SoundChannelInstance* GetInstance() const { return m_Data != nullptr ? m_Data->GetRawPtr() : nullptr; }
    // Drops the handle's reference.
    void Reset();

private:
    WeakPtr<SoundChannelInstance>::SharedData* m_Data = nullptr;
};
