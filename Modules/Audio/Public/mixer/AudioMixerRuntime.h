#pragma once
// The mixer runtime: a baked mixer description (AudioMixerConstant) turned
// into live kit objects (AudioMixerMemory) and kept in step with the
// mixer's parameter values.
//
// The baked block is outside data: AudioMixerConstant::Read checks every
// self-relative offset, count and index against the block before anything
// is built, and copies what the runtime needs; a block that does not hold
// together is refused with a reason and nothing is created. The runtime
// itself then trusts the decoded constant.
//
// A mixer is a tree of groups (group 0 is the root); each group is a kit
// channel group with an ordered list of effects and a volume and a pitch
// value. All values live in one float array; snapshots are complete value
// sets with per-value transition curves; the update interpolates the
// current values towards the snapshot (or an explicit target) and calls
// the kit only for values that changed since the last update.
//
// Ownership: CreateAudioMixerMemory allocates everything a mixer needs in
// one block (labelled kMemAudio) and creates the kit objects;
// DestroyAudioMixerMemory releases both. The memory keeps a pointer to the
// constant, which must outlive it.
//
// Threads: main thread. The kit's mixer thread runs only the effect
// callbacks; the values they share with the main thread are atomics
// (mixer/AudioMixerEffects.h).
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"
#include "Platform/AudioKit/DSP.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace FMOD { class System; class ChannelGroup; }
class AudioEffectInternalDefinition;

namespace audio
{
namespace mixer
{
    enum EffectType : int32_t
    {
        kEffectDuck = -5,
        kEffectReceive = -4,
        kEffectSend = -3,
        kEffectEmbeddedFader = -2,
        kEffectPluginBase = 1000,
    };

    enum TransitionType : int32_t
    {
        kTransitionLinear = 0,
        kTransitionSmoothStep = 1,
        kTransitionSquared = 2,
        kTransitionSquareRoot = 3,
        kTransitionBrickwallStart = 4,
        kTransitionBrickwallEnd = 5,
    };

    inline constexpr uint32_t kNoIndex = 0xFFFFFFFFu;

    struct ZeltoGUIDWords
    {
        uint32_t data[4];
        bool operator==(const ZeltoGUIDWords& o) const
        {
            return data[0] == o.data[0] && data[1] == o.data[1] && data[2] == o.data[2] && data[3] == o.data[3];
        }
    };

    struct GroupConstant
    {
        int32_t parentIndex;
        uint32_t volumeIndex;
        uint32_t pitchIndex;
        bool mute, solo, bypassEffects;
        ZeltoGUIDWords guid;
        std::string name;
    };

    struct EffectConstant
    {
        int32_t type;
        uint32_t groupIndex;
        uint32_t sendTargetEffectIndex;
        uint32_t wetMixLevelIndex;
        bool bypass;
        std::vector<uint32_t> parameterIndices;
    };

    struct SnapshotConstant
    {
        std::vector<float> values;
        int32_t transitionType;
        std::vector<int32_t> overrideTransitions;
        std::vector<uint32_t> overrideIndices;
    };

    // Limits a baked block must keep; generous for any authored mixer.
    // kMaxValues bounds the values of one snapshot and, together, all that
    // the snapshots hold (tables may share bytes, so the block's size alone
    // does not bound what decoding copies).
    inline constexpr uint32_t kMaxGroups = 1024;
    inline constexpr uint32_t kMaxEffects = 2048;
    inline constexpr uint32_t kMaxSnapshots = 1024;
    inline constexpr uint32_t kMaxValues = 1u << 20;
    inline constexpr uint32_t kMaxEffectParameters = 256;

    struct AudioMixerConstant
    {
        std::vector<GroupConstant> groups;
        std::vector<EffectConstant> effects;
        uint32_t sendBufferCount = 0;
        std::vector<SnapshotConstant> snapshots;
        std::vector<std::string> pluginEffectNames;
        std::vector<uint32_t> exposedParameterIndices;
        uint32_t valueCount = 0;  // the first snapshot's

        // Decodes a baked block of size bytes. False, with the reason in
        // error (when given), for a block that is too short, an offset that
        // leaves the block, a count over the limits, an index outside its
        // table, a name that does not end inside the block, a group whose
        // parent is not an earlier group, snapshots of unequal size, or more
        // snapshot values in all than kMaxValues.
        static bool Read(const void* data, size_t size, AudioMixerConstant& out, std::string* error = nullptr);
    };

    // The live record of one effect.
    struct EffectRecord
    {
        FMOD::DSP* dsp;
        FMOD::DSP* mixUnit;  // wet/dry mix unit, or null
        FMOD::DSPConnection* wetConnection;
        FMOD::DSPConnection* dryConnection;
        SendLevels levels;   // target level (main thread), current send level (mixer thread)
        float* sideChainBuffer;
    };

    struct AudioMixerMemory
    {
        FMOD::ChannelGroup** channelGroups;
        FMOD::DSP** faderDSPs;
        ChannelGroupData* embeddedFaderData;
        ChannelGroupData* faderData;
        EffectRecord* effects;
        uint32_t valueCount;
        float* fromValues;
        float* currentValues;
        float* lastAppliedValues;
        uint8_t* changed;
        float* exposedOverrides;
        float progress;
        float duration;
        float* explicitTargetValues;
        bool explicitTarget;
        int32_t currentSnapshot;
        uint8_t* muted;
        FMOD::ChannelGroup* muteGroup;
        float* sendBuffers;
        size_t sideChainFloats;  // floats in each send buffer
        const AudioMixerConstant* constant;
        FMOD::System* system;
        uint32_t kitCalls;  // kit parameter calls the last update made (a measure for tests)
    };

    // Never fails as a whole: missing effects are logged and left out, kit
    // errors printed. Null only for a null system.
    AudioMixerMemory* CreateAudioMixerMemory(const AudioMixerConstant& constant, FMOD::System* system, int startSnapshot,
                                             bool suspend);
    void DestroyAudioMixerMemory(AudioMixerMemory* memory);
    void UpdateAudioMixerMemory(const AudioMixerConstant& constant, AudioMixerMemory& memory, float dt,
                                FMOD::System* system, float suspendThreshold);

    // Starts a transition to snapshot (clamped) over duration seconds from
    // the current values.
    void TransitionToSnapshot(AudioMixerMemory& memory, int snapshot, float duration);
    // Sets (NaN: clears) the override of exposed parameter index.
    bool SetExposedOverride(AudioMixerMemory& memory, uint32_t exposedIndex, float value);

    float ApplyTransition(int32_t type, float from, float to, float progress);
    int32_t FindGroupIndex(const AudioMixerConstant& constant, const ZeltoGUIDWords& guid);
    FMOD::ChannelGroup* FindChannelGroup(const AudioMixerConstant& constant, const AudioMixerMemory& memory,
                                         const ZeltoGUIDWords& guid);
    void AssignOutputGroup(const AudioMixerConstant& constant, AudioMixerMemory& memory, FMOD::ChannelGroup* output);
    void SetSuspended(AudioMixerMemory& memory, bool suspend);
    bool IsSuspended(const AudioMixerMemory& memory);
    bool IsAnyChannelPlaying(FMOD::ChannelGroup* group);
    void UpdateBypass(const AudioMixerConstant& constant, AudioMixerMemory& memory);
    void SetResultingMuteState(const AudioMixerConstant& constant, AudioMixerMemory& memory, int group, bool muted);
    void SetupChannelGroupData(ChannelGroupData& data, int sampleRate);
    AudioEffectInternalDefinition* FindAudioEffectDefinition(const AudioMixerConstant& constant, int32_t type);

    // dB to gain with the runtime's fast power: 0 at or below -80 dB.
    float DBToGain(float dB);
}
}

float AudioMeasurement_GetTimeConstant(float level, float time);
// The fast approximations every level conversion of the runtime uses.
float AudioMeasurement_FastLog2(float x);
float AudioMeasurement_FastExp2(float y);
