/*
 * Fixes the binary contract between the engine and separately built audio plug-ins: flag values,
 * callback signatures and record layouts. A definition carries the callbacks and points to its
 * parameter records, and each callback receives the effect state, which in turn points to the
 * optional spatializer and ambisonic data. Changing the order, type or size of a field breaks
 * plug-ins that are already built, and the static asserts catch only part of such changes.
 */
#pragma once
// The native audio plug-in interface: the records a plug-in's effect
// definitions and its callbacks exchange with the engine. Layouts are fixed
// byte by byte (plug-ins are built separately), so only plain types live
// here.
//
// A plug-in hands out definitions (name, parameters, callbacks); the engine
// makes one effect state per effect instance and passes it to every
// callback. Callbacks return 0 for success.
#include <cstddef>
#include <cstdint>

struct ZeltoAudioEffectState;

// Single bits to be combined with or in the definition's 64-bit flags field. The value 4 has no
// name here, so new flags must not assume that the bits are contiguous.
enum ZeltoAudioEffectDefinitionFlags : uint64_t
{
    kZeltoAudioEffectFlagIsSideChainTarget = 1,
    kZeltoAudioEffectFlagIsSpatializer = 2,
    kZeltoAudioEffectFlagAppliesDistanceAttenuation = 8,
    kZeltoAudioEffectFlagNeedsSpatializerData = 16,
};

// Bits for the state's 32-bit flags field. They are a separate set from the definition flags: 8
// means side-chain target here but distance attenuation there.
enum ZeltoAudioEffectStateFlags : uint32_t
{
    kZeltoAudioEffectStateFlagIsPlaying = 1,
    kZeltoAudioEffectStateFlagIsPaused = 2,
    kZeltoAudioEffectStateFlagIsMuted = 4,
    kZeltoAudioEffectStateFlagIsSideChainTarget = 8,
};

inline constexpr uint32_t kZeltoAudioHostAPIVersion = 0x10402;

typedef int (*ZeltoAudioEffect_CreateCallback)(ZeltoAudioEffectState* state);
typedef int (*ZeltoAudioEffect_ReleaseCallback)(ZeltoAudioEffectState* state);
typedef int (*ZeltoAudioEffect_ResetCallback)(ZeltoAudioEffectState* state);
typedef int (*ZeltoAudioEffect_ProcessCallback)(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length,
                                                int inChannels, int outChannels);
typedef int (*ZeltoAudioEffect_SetPositionCallback)(ZeltoAudioEffectState* state, unsigned int position);
typedef int (*ZeltoAudioEffect_SetFloatParameterCallback)(ZeltoAudioEffectState* state, int index, float value);
// No size is passed for valueText, so the callee cannot learn the buffer's length from the call.
typedef int (*ZeltoAudioEffect_GetFloatParameterCallback)(ZeltoAudioEffectState* state, int index, float* value,
                                                          char* valueText);
typedef int (*ZeltoAudioEffect_GetFloatBufferCallback)(ZeltoAudioEffectState* state, const char* name, float* buffer,
                                                       int sampleCount);
// A spatializer's own distance law: given the distance and the engine's
// attenuation, fills out and returns 0 to replace the engine's value.
typedef int (*ZeltoAudioEffect_DistanceAttenuationCallback)(ZeltoAudioEffectState* state, float distanceIn,
                                                            float attenuationIn, float* attenuationOut);

struct ZeltoAudioParameterDefinition
{
    // A terminated name or unit has room for 15 characters.
    char name[16];
    char unit[16];
    const char* description;
    float min;
    float max;
    float defaultVal;
    float displayScale;
    float displayExponent;
};
// Two texts take 32 bytes, the pointer 8 and five floats 20; the resulting 60 is rounded up to 64
// by the pointer's alignment. With 4-byte pointers the size would be 56 and the build would stop
// here.
static_assert(sizeof(ZeltoAudioParameterDefinition) == 64, "a parameter definition is 64 bytes");

struct ZeltoAudioEffectDefinition
{
    uint32_t structSize;           // 136
    uint32_t paramStructSize;      // 64
    uint32_t apiVersion;
    uint32_t pluginVersion;
    uint32_t channels;
    uint32_t numParameters;
    uint64_t flags;
    char name[32];
    ZeltoAudioEffect_CreateCallback create;
    ZeltoAudioEffect_ReleaseCallback release;
    ZeltoAudioEffect_ResetCallback reset;
    ZeltoAudioEffect_ProcessCallback process;
    ZeltoAudioEffect_SetPositionCallback setPosition;
    ZeltoAudioParameterDefinition* paramDefs;
    ZeltoAudioEffect_SetFloatParameterCallback setFloatParameter;
    ZeltoAudioEffect_GetFloatParameterCallback getFloatParameter;
    ZeltoAudioEffect_GetFloatBufferCallback getFloatBuffer;
};
// Six 32-bit fields take 24 bytes, the flags 8, the name 32 and nine pointers 72, which makes 136.
static_assert(sizeof(ZeltoAudioEffectDefinition) == 136, "an effect definition is 136 bytes");

// No assert guards this layout, so a moved field would go unnoticed by the build.
struct ZeltoAudioSpatializerData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    ZeltoAudioEffect_DistanceAttenuationCallback distanceAttenuationCallback;
    float minDistance;
    float maxDistance;
};

// Matches the spatializer record up to and including the callback; only the last two fields
// differ, so the two types are not interchangeable.
struct ZeltoAudioAmbisonicData
{
    float listenerMatrix[16];
    float sourceMatrix[16];
    float spatialBlend;
    float reverbZoneMix;
    float spread;
    float stereoPan;
    ZeltoAudioEffect_DistanceAttenuationCallback distanceAttenuationCallback;
    int32_t ambisonicOutChannels;
    float volume;
};

struct ZeltoAudioEffectState
{
    uint32_t structSize;  // 80
    uint32_t sampleRate;
    uint64_t currDSPTick;
    uint64_t prevDSPTick;
    float* sideChainBuffer;
    void* effectData;
    // Four padding bytes follow this field with 8-byte pointers, which puts internal at offset 48
    // rather than 44.
    uint32_t flags;
    void* internal;
    ZeltoAudioSpatializerData* spatializerData;
    uint32_t dspBufferSize;
    uint32_t hostAPIVersion;
    ZeltoAudioAmbisonicData* ambisonicData;
};
static_assert(sizeof(ZeltoAudioEffectState) == 80, "the plug-in part of an effect state is 80 bytes");
static_assert(offsetof(ZeltoAudioEffectState, flags) == 40 && offsetof(ZeltoAudioEffectState, internal) == 48 &&
                  offsetof(ZeltoAudioEffectState, dspBufferSize) == 64,
              "effect state fields sit where plug-ins read them");
