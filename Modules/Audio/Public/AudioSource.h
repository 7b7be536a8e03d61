#pragma once
// A sound emitter: its settings become, once per pass, a cache of per-voice
// values (position, velocity, distance, attenuation, spatial blend, spread,
// reverb send, Doppler pitch, volume), which is then written to each voice
// and to an attached spatializer's or ambisonic plug-in's shared record.
// The source mixes its voices through two kit groups of its own: the dry
// group its voices play into and the wet group that carries its filter
// effects, both hanging under an output group (a mixer group's channel
// group, or one of the audio manager's four output groups).
//
// This build has no audio source component class: an AudioSource is a
// plain object whose owner supplies what the component would read from
// its game object (world position and matrix, a rigid body's velocity, the
// filter components in order) and drops it before the audio manager goes.
//
// Ownership: the source owns its two groups, its spatializer unit and the
// kit units of its AudioFilter components' (the components themselves stay
// the owner's); voices are weak handles. A source with a voice sits in the
// manager's playing list until destroyed.
//
// Threads: main thread only (voices check it).
#include "Modules/Audio/Public/AudioPluginInterface.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Platform/AudioKit/Channel.h"
#include "Platform/AudioKit/DSP.h"
#include "Runtime/Math/AnimationCurve.h"

#include <vector>

namespace FMOD { class ChannelGroup; class DSP; class DSPConnection; }
class AudioMixerGroup;

// A built-in filter component: a kit unit type and its unit.
class AudioFilter
{
public:
    explicit AudioFilter(FMOD::DSPType type, bool enabled = true) : m_Type(type), m_Enabled(enabled) {}
    ~AudioFilter();
    AudioFilter(const AudioFilter&) = delete;
    AudioFilter& operator=(const AudioFilter&) = delete;
    // Makes the unit (bypassed while the component is disabled); nothing
    // with audio disabled, with a unit already, or for type 0x10000.
    void Init();
    FMOD::DSP* GetDSP() const { return m_DSP; }
    bool GetEnabled() const { return m_Enabled; }

private:
    FMOD::DSPType m_Type;
    bool m_Enabled;
    FMOD::DSP* m_DSP = nullptr;
};

// A script filter: a behaviour that renders through a unit of its own.
class AudioScriptFilter
{
public:
    virtual ~AudioScriptFilter() = default;
    virtual FMOD::DSP* GetOrCreateDSP() = 0;
    virtual FMOD::DSP* GetDSP() = 0;
};

class AudioSource
{
public:
    enum RolloffMode : int32_t
    {
        kRolloffLogarithmic = 0,
        kRolloffLinear = 1,
        kRolloffCustom = 2,
    };

    struct ParameterCache
    {
        FMOD::Vector position, velocity;
        float distance;
        FMOD::Vector relativeVelocity, relativePosition;
        float spatialBlend;
        float spread;
        float stereoPan;
        float minDistance, maxDistance;
        float reverbZoneMix;
        int32_t reverbRoomLevel;
        float dopplerPitch;
        float dopplerLevel;
        float sourceMatrix[16], listenerMatrix[16];
        int32_t ambisonicOutputChannels;
        float attenuation;
        int32_t spatializeRevision;
        float volume;
        bool mute;
        int32_t priority;
    };

    // Settings, in the component's order.
    AnimationCurveTpl<float> m_SpatialBlendCurve, m_ReverbZoneMixCurve, m_SpreadCurve, m_RolloffCurve;
    int32_t m_Priority = 128;
    float m_DopplerLevel = 1.0f;
    float m_MinDistance = 1.0f, m_MaxDistance = 500.0f;
    float m_StereoPan = 0.0f;
    float m_Pitch = 1.0f;
    float m_Volume = 1.0f;
    int32_t m_RolloffMode = kRolloffLogarithmic;
    bool m_Loop = false, m_Mute = false, m_Spatialize = false, m_SpatializePostEffects = false, m_BypassEffects = false,
         m_BypassListenerEffects = false, m_BypassReverbZones = false;
    // The clip's compression format and load type (0 and 0: decompressed).
    int32_t m_ClipCompressionFormat = 0, m_ClipLoadType = 0;
    bool m_HasClip = false;
    int32_t m_InstanceID = 0;

    AudioSource();
    ~AudioSource();
    AudioSource(const AudioSource&) = delete;
    AudioSource& operator=(const AudioSource&) = delete;

    // What the game object would give: world position and local-to-world
    // matrix (column-major, translation in 12..14); a rigid body's velocity.
    void SetWorldTransform(const FMOD::Vector& position, const float matrix[16]);
    void SetRigidbodyVelocity(const FMOD::Vector* velocity);
    // Filter components in component order (not owned).
    void AddFilterComponent(AudioFilter* filter);
    void AddFilterComponent(AudioScriptFilter* filter);
    void SetOutputAudioMixerGroup(AudioMixerGroup* group) { m_OutputMixerGroup = group; }
    AudioMixerGroup* GetOutputAudioMixerGroup() const { return m_OutputMixerGroup; }
    void SetOutputSelector(bool selector) { m_OutputSelector = selector; }

    // Parameter cache.
    void AssignProps();
    void CacheFrameParameters();
    bool ApplyCachedParameters(SoundChannel channel);
    void ApplySpatializerData(const ParameterCache& cache);
    void ApplyAmbisonicData(const ParameterCache& cache);
    float EvaluateAttenuationCurve(float distance) const;
    void SetPitch(float pitch);
    void SetLoop(bool loop);

    // Routing.
    void RegisterProviderChannel(SoundChannel channel);
    void CreateFMODGroups();
    void ConfigureFMODGroups();
    void ApplyFilters();
    bool GetFilterComponents(std::vector<FMOD::DSP*>& dsps, bool create) const;
    void SetEffectActiveState(bool active);
    void SetPostDSPGain(FMOD::DSP* dsp, float gain);
    void SetSpatialize(bool on);
    void CacheVolume(ParameterCache& cache);

    const ParameterCache& GetCache() const { return m_Cache; }
    FMOD::ChannelGroup* GetDryGroup() const { return m_dryGroup; }
    FMOD::ChannelGroup* GetWetGroup() const { return m_wetGroup; }
    FMOD::DSP* GetSpatializerDSP() const { return m_SpatializerDSP; }
    ZeltoAudioSpatializerData* GetSpatializerData() const { return m_SpatializerData; }
    void SetAmbisonicData(ZeltoAudioAmbisonicData* data) { m_AmbisonicData = data; }
    std::vector<SoundChannel>& GetProviderChannels() { return m_ProviderChannels; }
    std::vector<SoundChannel>& GetOneShots() { return m_OneShots; }
    SoundChannel& GetChannel() { return m_Channel; }

private:
    float EvaluateCurve(const AnimationCurveTpl<float>& curve) const;
    void CachePositional();
    void Cache3DPanParameters();
    void CacheReverbZoneMix();
    void CacheDoppler();
    void CacheSpatializerData();
    void CacheAmbisonicData();
    void CacheDistanceAttenuation();
    void Unlink();

    std::vector<SoundChannel> m_OneShots;
    bool m_FiltersDirty = true;
    FMOD::DSPConnection* m_DspCon = nullptr;
    AudioMixerGroup* m_OutputMixerGroup = nullptr;
    bool m_Linked = false;
    SoundChannel m_Channel;
    FMOD::ChannelGroup* m_dryGroup = nullptr;
    FMOD::ChannelGroup* m_wetGroup = nullptr;
    bool m_OutputSelector = false;
    bool m_EffectsInactive = false;
    FMOD::DSP* m_SpatializerDSP = nullptr;
    ZeltoAudioSpatializerData* m_SpatializerData = nullptr;
    ZeltoAudioAmbisonicData* m_AmbisonicData = nullptr;
    std::vector<SoundChannel> m_ProviderChannels;

    struct FilterComponent
    {
        AudioFilter* filter;
        AudioScriptFilter* script;
    };
    std::vector<FilterComponent> m_Filters;
    FMOD::Vector m_WorldPosition{0, 0, 0};
    float m_WorldMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool m_HasRigidbody = false;
    FMOD::Vector m_RigidbodyVelocity{0, 0, 0};
    ParameterCache m_Cache{};
};
