/*
 * Computes the sound parameters of a positioned source once per pass into a cache, then writes
 * that cache to kit voices and to the spatializer's data. The cache steps build on each other:
 * position gives distance, distance feeds the curves, and their results feed Doppler, attenuation
 * and volume. Routing is a chain of two channel groups, dry into wet into an output, with filter
 * units on the wet group and the spatializer on either one. A dirty flag defers rebuilding that
 * chain, and a cached DSP connection has to be dropped whenever the chain changes.
 * RegisterProviderChannel shows the full order: groups, filters, properties, voice, then the
 * manager's list of playing sources.
 */
#include "Modules/Audio/Public/AudioSource.h"

#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/TimeManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#define CHECK_KIT(call) FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource", call)

namespace
{
    FMOD::Vector Sub(const FMOD::Vector& a, const FMOD::Vector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    float Dot(const FMOD::Vector& a, const FMOD::Vector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    float Length(const FMOD::Vector& a) { return std::sqrt(Dot(a, a)); }

    // Distance, Doppler and the listener matrix all use the first listener in the manager's list;
    // further listeners have no effect here.
    AudioListenerState* FirstListener(AudioManager& manager)
    {
        return manager.GetListeners().empty() ? nullptr : manager.GetListeners().front();
    }

    void Warn(int instanceID, const char* text)
    {
        DebugStringToFileFormatted(kScriptingWarning, __FILE__, __LINE__, instanceID, "%s", text);
    }
}

// ---- filters ------------------------------------------------------------------

AudioFilter::~AudioFilter()
{
    // The filter owns its unit. A source that uses the filter puts the unit in its chain but does
    // not release it.
    if (m_DSP != nullptr)
        CHECK_KIT(m_DSP->release());
}

void AudioFilter::Init()
{
    // May be called repeatedly: an existing unit is kept, and while audio is disabled or has no
    // system nothing happens, so a later call can still create the unit.
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->IsAudioDisabled() || manager->GetFMODSystem() == nullptr || m_DSP != nullptr ||
        m_Type == FMOD::DSPType(0x10000))
        return;
    if (CHECK_KIT(manager->GetFMODSystem()->createDSPByType(m_Type, &m_DSP)) != FMOD::kOK)
    {
        // Null marks the unit as not created, so callers skip it and the next Init tries again.
        m_DSP = nullptr;
        return;
    }
    CHECK_KIT(m_DSP->setBypass(!m_Enabled));
}

// ---- the source -----------------------------------------------------------------

AudioSource::AudioSource()
{
    // A curve with one key is a constant: EvaluateCurve returns that key's value whatever the
    // distance is.
    const auto single = [](AnimationCurveTpl<float>& curve, float value) {
        AnimationCurveTpl<float>::Keyframe key(0.0f, value);
        curve.Assign(&key, &key + 1);
    };
    single(m_SpatialBlendCurve, 0.0f);
    single(m_ReverbZoneMixCurve, 1.0f);
    single(m_SpreadCurve, 0.0f);
    // Keys are placed on distance divided by max distance, so this falls from full gain at the
    // source to silence at the max distance.
    AnimationCurveTpl<float>::Keyframe rolloff[2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    m_RolloffCurve.Assign(rolloff, rolloff + 2);
    // A direction of length 1 stands in until a listener is known; CachePositional uses the same
    // value when there is none.
    m_Cache.relativePosition = {0, 0, 1};
    m_Cache.dopplerPitch = 1.0f;
}

AudioSource::~AudioSource()
{
    // The manager's list holds plain pointers, so this source has to leave it before its memory
    // goes.
    Unlink();
    if (m_SpatializerDSP != nullptr)
        CHECK_KIT(m_SpatializerDSP->release());
    // Releasing the groups takes the filter units out of their chains
    // (the units stay their components'); the voices move to the master
    // group.
    if (m_dryGroup != nullptr)
        CHECK_KIT(m_dryGroup->release());
    if (m_wetGroup != nullptr)
        CHECK_KIT(m_wetGroup->release());
}

void AudioSource::Unlink()
{
    if (!m_Linked)
        return;
    if (AudioManager* manager = GetAudioManagerPtr())
    {
        std::vector<AudioSource*>& list = manager->GetPlayingSources();
        // Removes every entry for this source and keeps the order of the others.
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
    m_Linked = false;
}

void AudioSource::SetWorldTransform(const FMOD::Vector& position, const float matrix[16])
{
    // Takes effect at the next CachePositional, which compares it with the cached position to
    // derive a velocity.
    m_WorldPosition = position;
    if (matrix != nullptr)
        std::memcpy(m_WorldMatrix, matrix, sizeof(m_WorldMatrix));
}

void AudioSource::SetRigidbodyVelocity(const FMOD::Vector* velocity)
{
    // Null means no rigidbody; the velocity is then derived from movement between passes.
    m_HasRigidbody = velocity != nullptr;
    if (velocity != nullptr)
        m_RigidbodyVelocity = *velocity;
}

void AudioSource::AddFilterComponent(AudioFilter* filter)
{
    if (filter == nullptr)
        return;
    // Units are added to the chain in the order of this list. The source keeps a plain pointer, so
    // the component must outlive its use here.
    m_Filters.push_back({filter, nullptr});
    m_FiltersDirty = true;
}

void AudioSource::AddFilterComponent(AudioScriptFilter* filter)
{
    if (filter == nullptr)
        return;
    m_Filters.push_back({nullptr, filter});
    m_FiltersDirty = true;
}

// ---- properties and the cache ---------------------------------------------------

void AudioSource::AssignProps()
{
    // Brings every property into range and pushes it on. The clamps and SetSpatialize run before
    // CacheFrameParameters, because the cache reads the clamped values and depends on whether a
    // spatializer exists.
    ConfigureFMODGroups();
    const auto update = [](auto& field, auto value) {
        if (field != value)
            field = value;
    };
    update(m_DopplerLevel, std::clamp(m_DopplerLevel, 0.0f, 5.0f));
    SetPitch(m_Pitch);
    update(m_Priority, std::clamp<int32_t>(m_Priority, 0, 256));
    // The minimum gives way when the two conflict: with min 10 and max 5, min becomes 5 and max
    // stays 5.
    update(m_MinDistance, m_MinDistance < 0.0f ? 0.0f : std::min(m_MinDistance, m_MaxDistance));
    update(m_MaxDistance, std::max(m_MinDistance, m_MaxDistance));
    update(m_StereoPan, std::clamp(m_StereoPan, -1.0f, 1.0f));
    update(m_Volume, std::clamp(m_Volume, 0.0f, 1.0f));
    SetLoop(m_Loop);
    // May create or release the spatializer, which decides where CacheVolume puts the attenuation.
    SetSpatialize(m_Spatialize);
    CacheFrameParameters();
}

float AudioSource::EvaluateCurve(const AnimationCurveTpl<float>& curve) const
{
    // An empty curve gives 0. A single key, or a max distance of 0, gives the first key's value,
    // which also avoids dividing by zero. Otherwise the distance is normalised: 25 with a max of
    // 100 reads the curve at 0.25.
    if (curve.GetKeyCount() == 0)
        return 0.0f;
    if (m_Cache.maxDistance > 0.0f && curve.GetKeyCount() != 1)
        return curve.Evaluate(m_Cache.distance / m_Cache.maxDistance);
    return curve.GetKey(0).value;
}

void AudioSource::CacheFrameParameters()
{
    // The order matters: this sets the distance that the curves need, the next step sets the max
    // distance and the spatial blend, and Doppler uses that blend. Attenuation comes before
    // volume, which multiplies it in or hands it to the spatializer's input.
    CachePositional();
    Cache3DPanParameters();
    m_Cache.minDistance = m_MinDistance;
    m_Cache.maxDistance = m_MaxDistance;
    CacheReverbZoneMix();
    CacheDoppler();
    m_Cache.dopplerLevel = m_DopplerLevel;
    CacheSpatializerData();
    CacheAmbisonicData();
    CacheDistanceAttenuation();
    CacheVolume(m_Cache);
    m_Cache.mute = m_Mute;
    m_Cache.priority = m_Priority;
}

void AudioSource::CachePositional()
{
    // Saved before the overwrite, since velocity is the change in position times the inverse frame
    // time: a move of 0.5 in a frame of 0.02 seconds gives 25 per second. Without a time manager
    // the velocity is 0.
    const FMOD::Vector previous = m_Cache.position;
    m_Cache.position = m_WorldPosition;
    if (m_HasRigidbody)
        m_Cache.velocity = m_RigidbodyVelocity;
    else
    {
        TimeManager* time = GetTimeManagerPtr();
        const float inverse = time != nullptr ? time->GetInvDeltaTime() : 0.0f;
        const FMOD::Vector d = Sub(m_Cache.position, previous);
        m_Cache.velocity = {d.x * inverse, d.y * inverse, d.z * inverse};
    }
    AudioManager* manager = GetAudioManagerPtr();
    AudioListenerState* listener = manager != nullptr ? FirstListener(*manager) : nullptr;
    if (listener != nullptr)
    {
        m_Cache.relativePosition = Sub(m_Cache.position, listener->position);
        m_Cache.distance = Length(m_Cache.relativePosition);
        m_Cache.relativeVelocity = Sub(m_Cache.velocity, listener->velocity);
    }
    else
    {
        // With no listener the source counts as being at distance 0 and at rest, with a non-zero
        // direction.
        m_Cache.distance = 0.0f;
        m_Cache.relativeVelocity = {0, 0, 0};
        m_Cache.relativePosition = {0, 0, 1};
    }
}

void AudioSource::Cache3DPanParameters()
{
    // The curves read the distance over the max distance of this pass.
    m_Cache.maxDistance = m_MaxDistance;
    // Clamped because the curve may leave the range between its keys, and later code uses the
    // blend as a weight.
    m_Cache.spatialBlend = std::clamp(EvaluateCurve(m_SpatialBlendCurve), 0.0f, 1.0f);
    const float spread = EvaluateCurve(m_SpreadCurve);
    // The curve's 0 to 1 becomes an angle in degrees, so 0.25 gives 90; values above 1 stop at
    // 360.
    m_Cache.spread = spread < 0.0f ? 0.0f : std::min(spread, 1.0f) * 360.0f;
    m_Cache.stereoPan = std::clamp(m_StereoPan, -1.0f, 1.0f);
}

void AudioSource::CacheReverbZoneMix()
{
    // Bypassing sets both forms of the mix to their lowest value: the linear one for plugin data
    // and the room level for the kit's own reverb.
    if (m_BypassReverbZones)
    {
        m_Cache.reverbZoneMix = 0.0f;
        m_Cache.reverbRoomLevel = -10000;
        return;
    }
    const float v = EvaluateCurve(m_ReverbZoneMixCurve);
    // Written as a negation so that NaN takes this branch as well as negative values.
    if (!(v >= 0.0f))
    {
        m_Cache.reverbZoneMix = 0.0f;
        m_Cache.reverbRoomLevel = -10000;
        return;
    }
    const float mix = std::min(v, 1.1f);
    m_Cache.reverbZoneMix = mix;
    // Up to 1 the mix is converted to hundredths of a decibel: 0.5 gives -602. Above 1 the scale
    // is linear instead, so the cap of 1.1 gives 1000. Zero is handled apart because its logarithm
    // is not finite.
    if (mix > 1.0f)
        m_Cache.reverbRoomLevel = int32_t((mix - 1.0f) * 10000.0f);
    else if (mix > 0.0f)
        m_Cache.reverbRoomLevel = int32_t(std::log10(mix) * 2000.0f);
    else
        m_Cache.reverbRoomLevel = -10000;
}

void AudioSource::CacheDoppler()
{
    const float blend = m_Cache.spatialBlend;
    // A source without Doppler or without any 3D share plays at its plain pitch.
    if (m_Cache.dopplerLevel <= 0.0f || blend <= 0.0f)
    {
        m_Cache.dopplerPitch = 1.0f;
        return;
    }
    AudioManager* manager = GetAudioManagerPtr();
    const float factor = (manager != nullptr ? manager->GetDopplerFactor() : 1.0f) * m_Cache.dopplerLevel;
    const float length = Length(m_Cache.relativePosition);
    // Speed along the line from listener to source, positive when they move apart. A zero length
    // would divide by zero, so it counts as no radial movement.
    const float radial = length > 0.0f ? Dot(m_Cache.relativeVelocity, m_Cache.relativePosition) / length : 0.0f;
    // Moving apart at 34 with a factor of 1 gives 306 / 340 = 0.9, and a blend of 0.5 brings that
    // to 0.95. The floor keeps the ratio above zero when the scaled speed reaches 340 or more.
    const float p = std::max((340.0f - factor * radial) / 340.0f, 0.000001f);
    m_Cache.dopplerPitch = (1.0f - blend) + blend * p;
}

void AudioSource::CacheSpatializerData()
{
    std::memcpy(m_Cache.sourceMatrix, m_WorldMatrix, sizeof(m_WorldMatrix));
    AudioManager* manager = GetAudioManagerPtr();
    AudioListenerState* listener = manager != nullptr ? FirstListener(*manager) : nullptr;
    // Without a listener the source's own matrix is used, so the plugin sees both in the same
    // place.
    std::memcpy(m_Cache.listenerMatrix, listener != nullptr ? listener->matrix : m_WorldMatrix, sizeof(m_WorldMatrix));
}

void AudioSource::CacheAmbisonicData()
{
    AudioManager* manager = GetAudioManagerPtr();
    int channels = 2;
    if (manager != nullptr && manager->GetFMODSystem() != nullptr)
    {
        static const int kChannels[6] = {1, 2, 4, 5, 6, 8};
        const int mode = manager->GetSpeakerMode();
        // Modes 1 to 6 index the table, so mode 4 gives 5 channels. Any other mode, or no kit
        // system, keeps stereo.
        if (mode >= 1 && mode <= 6)
            channels = kChannels[mode - 1];
    }
    m_Cache.ambisonicOutputChannels = channels;
}

float AudioSource::EvaluateAttenuationCurve(float d) const
{
    // Works on the distances in the cache, not on the properties, so CacheFrameParameters has to
    // store them first.
    float gain = 1.0f;
    const float minD = m_Cache.minDistance, maxD = m_Cache.maxDistance;
    switch (m_RolloffMode)
    {
        case kRolloffLogarithmic:
        {
            AudioManager* manager = GetAudioManagerPtr();
            const float scale = manager != nullptr ? manager->GetRolloffScale() : 1.0f;
            // The scale stretches only the part beyond the minimum distance: with min 1, scale 2
            // and distance 3, the distance becomes 5 and the gain 0.2.
            if (scale != 1.0f && minD < d)
                d = minD + scale * (d - minD);
            // The floor avoids a division by zero. Inside the minimum distance the quotient
            // exceeds 1 and the final clamp brings it back to 1.
            gain = minD / std::max(d, 0.000001f);
            break;
        }
        case kRolloffLinear:
            // With min 10 and max 110, distance 60 gives 0.5. Beyond the max the value turns
            // negative and is clamped to 0; an empty range gives full gain.
            gain = maxD > minD ? (maxD - d) / (maxD - minD) : 1.0f;
            break;
        case kRolloffCustom:
            gain = maxD > 0.0f ? m_RolloffCurve.Evaluate(d / maxD) : 1.0f;
            break;
        default:
            gain = 1.0f;
            break;
    }
    // NaN is tested first because clamp would pass it through.
    return std::isnan(gain) ? 0.0f : std::clamp(gain, 0.0f, 1.0f);
}

void AudioSource::CacheDistanceAttenuation()
{
    float gain = EvaluateAttenuationCurve(m_Cache.distance);
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr &&
        m_SpatializerData->distanceAttenuationCallback != nullptr)
    {
        if (AudioEffectStateInternal* state = GetAudioEffectState(m_SpatializerDSP))
        {
            // Seeded with the computed gain, so a callback that reports success without writing
            // leaves the gain as it was. A non-zero result discards whatever it wrote.
            float out = gain;
            if (m_SpatializerData->distanceAttenuationCallback(state, m_Cache.distance, gain, &out) == 0)
                gain = out;
        }
    }
    m_Cache.attenuation = gain;
}

void AudioSource::CacheVolume(ParameterCache& cache)
{
    float volume = m_Volume;
    float audibility = 1.0f;
    if (m_SpatializerDSP != nullptr && m_SpatializerData != nullptr)
    {
        // Weights the attenuation by the 3D share: attenuation 0.4 with blend 0.5 gives 0.7, and
        // blend 0 gives 1. One of the three branches below then decides where this gain acts, so
        // that it is not applied twice.
        const float g = 1.0f + (cache.attenuation - 1.0f) * m_SpatializerData->spatialBlend;
        AudioEffectStateInternal* state = GetAudioEffectState(m_SpatializerDSP);
        const uint64_t flags = state != nullptr ? state->description->GetDefinition().flags : 0;
        if ((flags & kZeltoAudioEffectFlagAppliesDistanceAttenuation) != 0)
        {
            // The effect attenuates by itself, so its input stays at full gain and the gain goes
            // just to the audibility factor.
            SetPostDSPGain(m_SpatializerDSP, 1.0f);
            audibility = g;
        }
        else if (m_SpatializePostEffects && !m_BypassEffects)
        {
            // The spatializer sits behind the filters here, so the gain is set on its input and
            // the filters still receive the unattenuated signal.
            SetPostDSPGain(m_SpatializerDSP, g);
            audibility = g;
        }
        else
        {
            // In the remaining case the gain goes into the voice volume, and the audibility factor
            // stays 1 because the volume already carries it.
            SetPostDSPGain(m_SpatializerDSP, 1.0f);
            volume *= g;
        }
    }
    if (m_dryGroup != nullptr)
        CHECK_KIT(m_dryGroup->setAudibilityFactor(audibility));
    cache.volume = volume;
}

// ---- writing the cache to a voice -------------------------------------------------

bool AudioSource::ApplyCachedParameters(SoundChannel channel)
{
    // A handle without a voice is reported as virtual, the same answer as for a voice that the kit
    // is not mixing.
    if (!channel.IsValid())
        return true;
    const ParameterCache& cache = m_Cache;
    SoundChannelInstance* voice = channel.operator->();
    const bool spatialized = m_SpatializerDSP != nullptr;
    const bool voiceDSP = voice->GetDSP() != nullptr;

    // 3D pan.
    if (spatialized || voiceDSP)
    {
        // When a spatializer or the voice's own DSP does the placing, the kit's 3D and stereo
        // panning are neutralised so that the sound is not panned twice.
        voice->SetPanLevel(0.0f);
        voice->Update3DPanLevel();
        voice->SetPan(0.0f);
        voice->UpdateStereoPan();
    }
    else
    {
        voice->SetPanLevel(cache.spatialBlend);
        voice->Update3DPanLevel();
        SoundChannel copy = channel;
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource",
                       copy.IsValid() ? copy->set3DSpread(cache.spread) : int(FMOD::kErrInvalidHandle));
        voice->SetPan(cache.stereoPan);
        voice->UpdateStereoPan();
    }
    for (ZeltoAudioSpatializerData* data : {m_SpatializerData})
        if (data != nullptr)
        {
            // The plugin gets the blend, spread and pan that the kit was denied above.
            data->spatialBlend = cache.spatialBlend;
            data->spread = cache.spread;
            data->stereoPan = cache.stereoPan;
        }
    if (m_AmbisonicData != nullptr)
    {
        m_AmbisonicData->spatialBlend = cache.spatialBlend;
        m_AmbisonicData->spread = cache.spread;
        m_AmbisonicData->stereoPan = cache.stereoPan;
    }

    // Distance attenuation.
    if ((spatialized && m_SpatializerData != nullptr) || (voiceDSP && m_AmbisonicData != nullptr))
        voice->SetDistanceVolume(1.0f);
    else
    {
        // Mixes the attenuation with full volume by the voice's effective pan level: attenuation
        // 0.2 at level 0.5 gives 0.6. A fully 2D voice is not attenuated by distance.
        const float b = std::clamp(voice->GetPanLevel() + voice->GetPanLevelOffset(), 0.0f, 1.0f);
        voice->SetDistanceVolume(cache.attenuation * b + (1.0f - b));
    }
    voice->UpdateVolume();

    // Ambisonic attenuation.
    if (voiceDSP && m_AmbisonicData != nullptr)
    {
        // The ambisonic path asks its own plugin callback, under the same rule as
        // CacheDistanceAttenuation: a result of 0 accepts the written value.
        float attenuation = cache.attenuation;
        if (m_AmbisonicData->distanceAttenuationCallback != nullptr)
            if (AudioEffectStateInternal* state = GetAudioEffectState(voice->GetDSP()))
            {
                float out = attenuation;
                if (m_AmbisonicData->distanceAttenuationCallback(state, cache.distance, attenuation, &out) == 0)
                    attenuation = out;
            }
        // Attenuation 0.4 with blend 0.5 gives 0.7. It is kept on the voice and multiplied into
        // the volume further down.
        voice->SetAmbisonicVolume((attenuation - 1.0f) * m_AmbisonicData->spatialBlend + 1.0f);
    }

    {
        SoundChannel copy = channel;
        if (copy.IsValid())
            copy->set3DAttributes(&cache.position, &cache.velocity);
    }
    {
        // The handle is checked again for each group of kit calls; if its voice is gone, the macro
        // receives an invalid-handle error and no call is made through it.
        SoundChannel copy = channel;
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource",
                       copy.IsValid() ? copy->set3DMinMaxDistance(cache.minDistance, cache.maxDistance)
                                      : int(FMOD::kErrInvalidHandle));
        if (m_SpatializerData != nullptr)
        {
            m_SpatializerData->minDistance = cache.minDistance;
            m_SpatializerData->maxDistance = cache.maxDistance;
        }
    }
    {
        SoundChannel copy = channel;
        FMOD::ReverbChannelProperties props{};
        // The current properties are read first, so that writing them back changes the room level
        // and nothing else.
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource",
                       copy.IsValid() ? copy->getReverbProperties(&props) : int(FMOD::kErrInvalidHandle));
        if (m_SpatializerData != nullptr)
            m_SpatializerData->reverbZoneMix = cache.reverbZoneMix;
        if (m_AmbisonicData != nullptr)
            m_AmbisonicData->reverbZoneMix = cache.reverbZoneMix;
        // With plugin data present the reverb mix has been handed over above, so the kit's own
        // room level is set to its minimum.
        props.room = (m_SpatializerData != nullptr || m_AmbisonicData != nullptr) ? -10000 : cache.reverbRoomLevel;
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource",
                       copy.IsValid() ? copy->setReverbProperties(&props) : int(FMOD::kErrInvalidHandle));
    }
    // Stored first, then combined with the voice's pitch by UpdatePitch.
    voice->SetDopplerPitch(cache.dopplerPitch);
    voice->UpdatePitch();
    if (voiceDSP && m_AmbisonicData != nullptr)
    {
        voice->SetVolume(cache.volume * voice->GetAmbisonicVolume());
        // The plugin data has its own volume, so mute has to be written there as zero as well as
        // on the voice.
        m_AmbisonicData->volume = cache.mute ? 0.0f : cache.volume;
    }
    else
        voice->SetVolume(cache.volume);
    voice->UpdateVolume();
    {
        SoundChannel copy = channel;
        if (copy.IsValid())
            copy->setMute(cache.mute);
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource",
                       copy.IsValid() ? copy->setPriority(cache.priority) : int(FMOD::kErrInvalidHandle));
    }
    const uint32_t flags = voice->GetFlags();
    // Keeps the voice's other flags and makes this one follow the presence of a spatializer DSP.
    voice->SetFlags(spatialized ? (flags | SoundChannelInstance::kFlagSpatialized)
                                : (flags & ~uint32_t(SoundChannelInstance::kFlagSpatialized)));
    // Stays false if the voice is gone by now or the query does not set it.
    bool isVirtual = false;
    SoundChannel copy = channel;
    if (copy.IsValid())
        FMOD_ASSERT_IN("./Modules/Audio/Public/AudioSource", copy->isVirtual(&isVirtual));
    return isVirtual;
}

void AudioSource::ApplySpatializerData(const ParameterCache& cache)
{
    if (m_SpatializerData == nullptr)
        return;
    // The data exists while a spatializer does; only matrices are copied here, as
    // ApplyCachedParameters writes the other values.
    std::memcpy(m_SpatializerData->sourceMatrix, cache.sourceMatrix, sizeof(cache.sourceMatrix));
    std::memcpy(m_SpatializerData->listenerMatrix, cache.listenerMatrix, sizeof(cache.listenerMatrix));
}

void AudioSource::ApplyAmbisonicData(const ParameterCache& cache)
{
    if (m_AmbisonicData == nullptr)
        return;
    std::memcpy(m_AmbisonicData->sourceMatrix, cache.sourceMatrix, sizeof(cache.sourceMatrix));
    std::memcpy(m_AmbisonicData->listenerMatrix, cache.listenerMatrix, sizeof(cache.listenerMatrix));
    // Besides the matrices, the decoder needs the channel count that CacheAmbisonicData derived
    // from the speaker mode.
    m_AmbisonicData->ambisonicOutChannels = cache.ambisonicOutputChannels;
}

void AudioSource::SetPitch(float pitch)
{
    // NaN and infinite values are refused before anything is stored, so the previous pitch stays
    // in force for the source and its voices.
    if (std::isnan(pitch))
    {
        Warn(m_InstanceID, "Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!");
        return;
    }
    if (std::isinf(pitch))
    {
        Warn(m_InstanceID, "Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!");
        return;
    }
    // Backward playback is refused when the clip has both a non-zero compression format and a
    // non-zero load type; if either is 0, a negative pitch is accepted.
    if (pitch < 0.0f && m_HasClip && m_ClipCompressionFormat != 0 && m_ClipLoadType != 0)
    {
        Warn(m_InstanceID,
             "Attempt to set pitch to a negative value in AudioSource::SetPitch ignored! This is only supported for "
             "AudioClips which are stored in an uncompressed format or will be decompressed at load time.");
        return;
    }
    m_Pitch = pitch;
    if (m_Channel.IsValid())
    {
        m_Channel->SetPitch(pitch);
        m_Channel->UpdatePitch();
    }
    // One-shots share the source's pitch, so voices already playing change with it.
    for (SoundChannel& oneShot : m_OneShots)
        if (oneShot.IsValid())
        {
            oneShot->SetPitch(pitch);
            oneShot->UpdatePitch();
        }
}

void AudioSource::SetLoop(bool loop)
{
    m_Loop = loop;
    if (m_Channel.IsValid())
        m_Channel->SetLoop(loop);
    // One-shots are set not to loop whatever the argument is; otherwise they would not end by
    // themselves.
    for (SoundChannel& oneShot : m_OneShots)
        if (oneShot.IsValid())
            oneShot->SetLoop(false);
}

// ---- routing --------------------------------------------------------------------

void AudioSource::CreateFMODGroups()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->GetFMODSystem() == nullptr)
        return;
    FMOD::System* system = manager->GetFMODSystem();
    // Each group is created once and then kept. A new group has no units in it, so the filters are
    // marked dirty and the cached connection is dropped.
    if (m_dryGroup == nullptr)
    {
        CHECK_KIT(system->createChannelGroup("ASrcDryGroup", &m_dryGroup));
        m_FiltersDirty = true;
        m_DspCon = nullptr;
    }
    if (m_wetGroup == nullptr)
    {
        CHECK_KIT(system->createChannelGroup("ASrcWetGroup", &m_wetGroup));
        m_FiltersDirty = true;
        m_DspCon = nullptr;
    }
    if (m_Spatialize)
    {
        // An existing spatializer is kept. With no plugin name configured, the source quietly goes
        // without one.
        if (m_SpatializerDSP == nullptr && !manager->GetSpatializerName().empty())
        {
            AudioEffectInternalDefinition* definition = GetCurrentSpatializerDefinition();
            if (definition == nullptr)
                Warn(m_InstanceID,
                     "Audio source failed to initialize audio spatializer. An audio spatializer is specified in the audio "
                     "project settings, but the associated plugin was not found or initialized properly. Please make sure "
                     "that the selected spatializer is compatible with the target.");
            else
            {
                // Fills in the data pointer together with the DSP; both are later dropped
                // together.
                m_SpatializerDSP = definition->CreateDSP(system, nullptr, nullptr, nullptr, &m_SpatializerData);
                m_FiltersDirty = true;
                m_DspCon = nullptr;
                // Places the new unit in a group at once, which also clears the dirty flag.
                if (m_SpatializerDSP != nullptr)
                    ApplyFilters();
                else
                    Warn(m_InstanceID,
                         "Audio source failed to initialize audio spatializer. Please check that the project audio settings "
                         "and make sure that the selected spatializer is compatible with the target.");
            }
        }
    }
    else
    {
        // This data came with the DSP, so the pointer must not be used once the DSP is released.
        m_SpatializerData = nullptr;
        if (m_SpatializerDSP != nullptr)
        {
            CHECK_KIT(m_SpatializerDSP->release());
            m_SpatializerDSP = nullptr;
            m_DspCon = nullptr;
        }
    }
    ConfigureFMODGroups();
    if (m_OutputMixerGroup != nullptr && m_OutputMixerGroup->GetAudioMixer() != nullptr)
        m_OutputMixerGroup->GetAudioMixer()->ResumeProcessing();
}

void AudioSource::ConfigureFMODGroups()
{
    AudioManager* manager = GetAudioManagerPtr();
    if (m_dryGroup == nullptr || m_wetGroup == nullptr || manager == nullptr)
        return;
    FMOD::ChannelGroup* output = nullptr;
    if (m_OutputMixerGroup != nullptr && m_OutputMixerGroup->GetAudioMixer() != nullptr)
        output = m_OutputMixerGroup->GetAudioMixer()->GetFMODChannelGroup(m_OutputMixerGroup->GetGUID());
    // Falls back to one of the manager's groups, numbered by two flags: bypassing listener effects
    // adds 2, and an unset selector adds 1. With the bypass on and the selector set, the index is
    // 2.
    if (output == nullptr)
        output = manager->GetOutputGroup((m_BypassListenerEffects ? 2 : 0) + (m_OutputSelector ? 0 : 1));
    if (output == nullptr)
        return;
    const auto attach = [](FMOD::ChannelGroup* group, FMOD::ChannelGroup* parent) {
        FMOD::ChannelGroup* current = nullptr;
        // Regrouping is skipped when the parent is already right, so repeated calls leave the
        // graph alone.
        CHECK_KIT(group->getParentGroup(&current));
        if (current != parent)
            CHECK_KIT(parent->addGroup(group));
    };
    // Normally dry feeds wet, where the filters sit. Bypassing effects sends dry straight to the
    // output, around the filters.
    attach(m_dryGroup, m_BypassEffects ? output : m_wetGroup);
    attach(m_wetGroup, output);
    ApplyFilters();
}

bool AudioSource::GetFilterComponents(std::vector<FMOD::DSP*>& dsps, bool create) const
{
    for (const FilterComponent& f : m_Filters)
    {
        FMOD::DSP* dsp = nullptr;
        if (f.filter != nullptr)
        {
            // Built-in filters get their unit here even when create is false; that flag decides
            // only whether script filters may make one.
            if (f.filter->GetDSP() == nullptr)
                f.filter->Init();
            dsp = f.filter->GetDSP();
        }
        else if (f.script != nullptr)
            dsp = create ? f.script->GetOrCreateDSP() : f.script->GetDSP();
        if (dsp != nullptr)
            dsps.push_back(dsp);
    }
    // Results are appended, so the answer is about this source only if the caller passed an empty
    // vector.
    return !dsps.empty();
}

void AudioSource::ApplyFilters()
{
    // Returns early while nothing has changed, so callers may invoke it freely; a change to the
    // chain has to set the dirty flag to have an effect.
    if (m_wetGroup == nullptr || !m_FiltersDirty)
        return;
    std::vector<FMOD::DSP*> dsps;
    GetFilterComponents(dsps, true);
    for (FMOD::DSP* dsp : dsps)
    {
        // Taken out before being added, so a unit already in a chain does not keep its old place.
        CHECK_KIT(dsp->remove());
        CHECK_KIT(m_wetGroup->addDSP(dsp));
    }
    if (m_SpatializerDSP != nullptr)
    {
        CHECK_KIT(m_SpatializerDSP->remove());
        // Goes to the wet group only when effects are on and it is to run after them. Bypassed
        // effects force the dry group, because the sound then does not pass through the wet one.
        FMOD::ChannelGroup* target = m_BypassEffects ? m_dryGroup : (m_SpatializePostEffects ? m_wetGroup : m_dryGroup);
        CHECK_KIT(target->addDSP(m_SpatializerDSP));
    }
    // Added units must match the source's current state, so a source with inactive effects stays
    // that way after a rebuild.
    SetEffectActiveState(!m_EffectsInactive);
    m_FiltersDirty = false;
}

void AudioSource::SetEffectActiveState(bool active)
{
    // The spatializer follows the argument alone, while built-in filters also need the effects not
    // to be bypassed. Script filters are not touched.
    if (m_SpatializerDSP != nullptr)
        CHECK_KIT(m_SpatializerDSP->setActive(active));
    for (const FilterComponent& f : m_Filters)
        if (f.filter != nullptr)
        {
            if (f.filter->GetDSP() == nullptr)
                f.filter->Init();
            if (f.filter->GetDSP() != nullptr)
                CHECK_KIT(f.filter->GetDSP()->setActive(active && !m_BypassEffects));
        }
}

void AudioSource::SetPostDSPGain(FMOD::DSP* dsp, float gain)
{
    if (dsp == nullptr)
        return;
    // The input connection is looked up once and reused, since gain is set on each volume pass.
    if (m_DspCon == nullptr)
        CHECK_KIT(dsp->getInput(0, nullptr, &m_DspCon));
    if (m_DspCon != nullptr)
        CHECK_KIT(m_DspCon->setMix(gain));
    // While a rebuild is pending the connection may soon be replaced, so it is not kept for the
    // next call.
    if (m_FiltersDirty)
        m_DspCon = nullptr;
}

void AudioSource::SetSpatialize(bool on)
{
    const bool changed = m_Spatialize != on;
    m_Spatialize = on;
    bool rebuilt = false;
    // Compares with the DSP that exists, not with the old flag, so a spatializer that could not be
    // created is tried again on the next call.
    if ((m_SpatializerDSP != nullptr) != on)
    {
        m_FiltersDirty = true;
        m_DspCon = nullptr;
        CreateFMODGroups();
        rebuilt = true;
    }
    // The revision moves by one per call at most, even when both the flag and the groups changed.
    if (changed || rebuilt)
        ++m_Cache.spatializeRevision;
}

void AudioSource::RegisterProviderChannel(SoundChannel channel)
{
    AudioManager* manager = GetAudioManagerPtr();
    if (manager == nullptr || manager->IsAudioDisabled() || !channel.IsValid())
        return;
    // The groups must exist before the voice can join the dry one, and the voice joins before its
    // parameters are written.
    CreateFMODGroups();
    channel->setChannelGroup(m_dryGroup);
    ApplyFilters();
    // Fills the cache that the next three calls read.
    AssignProps();
    // Being virtual counts here only if the manager turns effects off for virtual voices;
    // otherwise the effects are woken below.
    const bool isVirtual = ApplyCachedParameters(channel) && manager->GetVirtualVoiceEffectsOff();
    ApplySpatializerData(m_Cache);
    ApplyAmbisonicData(m_Cache);
    if (!isVirtual && m_EffectsInactive)
    {
        SetEffectActiveState(true);
        m_EffectsInactive = false;
    }
    // Leaving the list first prevents a second entry when the source was already playing; it then
    // returns at the front.
    Unlink();
    manager->GetPlayingSources().insert(manager->GetPlayingSources().begin(), this);
    m_Linked = true;
    m_ProviderChannels.push_back(channel);
}
