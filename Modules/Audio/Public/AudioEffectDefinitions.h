#pragma once
// Native audio effects as kit DSP units. A definition (a plug-in's, or one
// of the engine's built-in mixer effects) is translated once into a kit DSP
// description whose callbacks are adapters: each finds the effect state
// through the unit's user data, refreshes its timing fields from the master
// info and calls the definition's own callback.
//
// Ownership: an AudioEffectInternalDescription is shared by the definition
// that made it and by every effect state created from it (an atomic count);
// the last Release frees it, so units made from a plug-in that has gone
// keep working. AudioEffectInternalDefinition owns one reference; the audio
// manager owns the definitions of its list (GetAudioEffectDefinitions).
//
// Threads: definitions are enumerated and units created on the main thread;
// the read adapter runs on the kit's mixer thread, the other adapters on the
// thread that drives the kit. The master info is atomics: the main thread
// and the mixer thread both touch it.
#include "Modules/Audio/Public/AudioPluginInterface.h"
#include "Platform/AudioKit/DSP.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace FMOD { class System; }

// What every effect state copies at each callback: the DSP clock (in
// frames), the play flags (bits 0-1), the output rate and block length.
struct AudioMasterDSPInternal
{
    std::atomic<uint64_t> currentDSPTick{0};
    std::atomic<uint32_t> flags{0};
    std::atomic<uint32_t> sampleRate{48000};
    std::atomic<uint32_t> dspBufferSize{1024};
};
extern AudioMasterDSPInternal g_AudioMasterDSPInternal;

// Copies the kit system's output rate and block length into the master
// info (main thread, before units are made).
void AudioMasterDSPInternal_SetFormat(FMOD::System* system);
// Advances the DSP clock by one block; called once per mixed block.
void AudioMasterDSPInternal_Advance(unsigned int frames);

class AudioEffectInternalDescription;

// The engine's effect state: the plug-in part, then the engine's own.
struct AudioEffectStateInternal : ZeltoAudioEffectState
{
    AudioEffectInternalDescription* description;
    FMOD::DSP* dsp;
    // Floats the side-chain buffer holds: nothing reads or clears beyond.
    size_t sideChainCapacity;
};

class AudioEffectInternalDescription
{
public:
    // Copies the definition and its parameters (names and units cut to 15
    // characters; descriptions kept whole in copies of our own). Starts
    // with one reference.
    explicit AudioEffectInternalDescription(const ZeltoAudioEffectDefinition& definition);
    AudioEffectInternalDescription(const AudioEffectInternalDescription&) = delete;
    AudioEffectInternalDescription& operator=(const AudioEffectInternalDescription&) = delete;

    void Retain() { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the description.
    void Release();
    int GetRefCount() const { return m_RefCount.load(std::memory_order_acquire); }

    const ZeltoAudioEffectDefinition& GetDefinition() const { return m_Definition; }
    FMOD::DSPDescription& GetKitDescription() { return m_KitDescription; }
    const FMOD::DSPParameterDescription* GetKitParameters() const { return m_KitParameters.data(); }

    // Public for the allocator's delete; only Release calls it.
    ~AudioEffectInternalDescription() = default;

private:

    FMOD::DSPDescription m_KitDescription;
    ZeltoAudioEffectDefinition m_Definition;
    std::vector<ZeltoAudioParameterDefinition> m_Parameters;
    std::vector<FMOD::DSPParameterDescription> m_KitParameters;
    std::vector<std::vector<char>> m_ParameterTexts;
    std::atomic<int> m_RefCount{1};
};

// A counted reference; assignment takes the new reference before it lets go
// of the old one, so self-assignment is safe.
class AudioEffectInternalDescriptionPtr
{
public:
    AudioEffectInternalDescriptionPtr() = default;
    explicit AudioEffectInternalDescriptionPtr(AudioEffectInternalDescription* adopted) : m_Ptr(adopted) {}
    AudioEffectInternalDescriptionPtr(const AudioEffectInternalDescriptionPtr& other);
    AudioEffectInternalDescriptionPtr& operator=(const AudioEffectInternalDescriptionPtr& other);
    ~AudioEffectInternalDescriptionPtr();
    AudioEffectInternalDescription* Get() const { return m_Ptr; }
    AudioEffectInternalDescription* operator->() const { return m_Ptr; }

private:
    AudioEffectInternalDescription* m_Ptr = nullptr;
};

class AudioEffectInternalDefinition
{
public:
    // A definition is refused (creation failed, no description) when it is
    // not one a plug-in could have meant: wrong record sizes, parameters
    // without their table, more than 256 parameters, a name that never ends.
    explicit AudioEffectInternalDefinition(const ZeltoAudioEffectDefinition& definition);
    // Stands for a unit type of the kit.
    explicit AudioEffectInternalDefinition(FMOD::DSPType kitType);

    // A new unit with a fresh effect state, or null (kit error, refused
    // definition). spatializerData receives the plug-in's spatializer record
    // (or the manager's shared default for definitions that want one).
    // sideChainCapacity is the side-chain buffer's size in floats.
    FMOD::DSP* CreateDSP(FMOD::System* system, void* effectData, float* sideChainBuffer,
                         ZeltoAudioAmbisonicData* ambisonicData, ZeltoAudioSpatializerData** spatializerData,
                         size_t sideChainCapacity = 0) const;

    const AudioEffectInternalDescriptionPtr& GetDescription() const { return m_Description; }
    const char* GetName() const;
    uint64_t GetFlags() const;
    FMOD::DSPType GetKitType() const { return m_KitType; }
    bool CreationFailed() const { return m_CreationFailed; }
    bool m_Seen = true;

private:
    AudioEffectInternalDescriptionPtr m_Description;
    bool m_CreationFailed = false;
    FMOD::DSPType m_KitType = FMOD::kDSPTypeUnknown;
};

// The manager's list brought in step with the loaded plug-ins: count 0 and
// null without a manager, with audio disabled or without a kit system.
AudioEffectInternalDefinition** GetAudioEffectDefinitions(int* count);
// Appends every listed definition whose flags share a bit with mask.
void GetAudioSpatializerDefinitions(std::vector<AudioEffectInternalDefinition*>& out, uint64_t mask);
// The definition with the spatializer flag whose name is the manager's
// spatializer plug-in name, or null.
AudioEffectInternalDefinition* GetCurrentSpatializerDefinition();
// Frees every definition of the manager's list (manager shutdown).
void ClearAudioEffectDefinitions();

// The state behind a unit made by CreateDSP, or null.
AudioEffectStateInternal* GetAudioEffectState(FMOD::DSP* dsp);

// The adapters, for the kit description.
FMOD::Result ZeltoAudioEffect_InternalCreateCallback(FMOD::DSPState* dspState);
FMOD::Result ZeltoAudioEffect_InternalReleaseCallback(FMOD::DSPState* dspState);
FMOD::Result ZeltoAudioEffect_InternalResetCallback(FMOD::DSPState* dspState);
FMOD::Result ZeltoAudioEffect_InternalReadCallback(FMOD::DSPState* dspState, float* in, float* out, unsigned int length,
                                                   int inChannels, int outChannels);
FMOD::Result ZeltoAudioEffect_InternalSetPositionCallback(FMOD::DSPState* dspState, unsigned int position);
FMOD::Result ZeltoAudioEffect_InternalSetFloatParameterCallback(FMOD::DSPState* dspState, int index, float value);
FMOD::Result ZeltoAudioEffect_InternalGetFloatParameterCallback(FMOD::DSPState* dspState, int index, float* value,
                                                                char* valueText);
