#pragma once
// The mixer's built-in effects, written as native effect definitions so
// they run through the same adapter as plug-ins: a side-chain ducking
// compressor ("Duck Volume"), a fader with level meters and silence
// detection ("EmbeddedFader" as a mixer effect, "VUFader" when the runtime
// adds one to a group), and a send / receive pair that moves signal between
// groups through a shared buffer.
//
// Ownership: the definitions are process-wide and never change; each unit's
// data (the duck's state, a fader's ChannelGroupData, a send's effect
// record) belongs to whoever created the unit, the mixer memory for all of
// them but the duck, whose state the create callback allocates.
//
// Threads: the process callbacks run on the kit's mixer thread. Values the
// main thread sets (target volume and level, flags, the countdown restart)
// and values it reads back (current volume, level, meters) are atomics, so
// neither side waits for the other; the per-channel meter records are the
// mixer thread's alone.
#include "Modules/Audio/Public/AudioPluginInterface.h"

#include <atomic>
#include <cstdint>

namespace audio
{
namespace mixer
{
    struct MeterChannel
    {
        float peak, heldPeak, rms, heldRMS;
        int32_t peakHoldCounter, rmsHoldCounter;
    };

    enum ChannelGroupDataFlags : int32_t
    {
        kApplyVolume = 1,
        kMeter = 2,
        kDetectSilence = 4,
    };

    struct ChannelGroupData
    {
        std::atomic<float> targetVolume;
        std::atomic<float> currentVolume;
        float rmsCoefficient;
        float peakFallFactor;
        float holdDecayFactor;
        std::atomic<float> level;
        int32_t holdLength;
        std::atomic<int32_t> flags;
        // Frames left before the mixer may suspend; -1 while suspended.
        std::atomic<int32_t> suspensionCountdown;
        MeterChannel channels[8];
        std::atomic<float> maxPeak, maxHeldPeak, maxRMS, maxHeldRMS;

        // Everything zero (the state a fresh mixer memory starts from).
        void Clear();
    };


    // The send's view of its effect record: the main thread's target and
    // the mixer thread's current level.
    struct SendLevels
    {
        std::atomic<float> targetLevel;
        std::atomic<float> currentLevel;
    };

    // Duck parameter indices.
    enum DuckParameter
    {
        kDuckThreshold,
        kDuckRatio,
        kDuckAttackTime,
        kDuckReleaseTime,
        kDuckMakeupGain,
        kDuckKnee,
        kDuckSidechainMix,
        kDuckParameterCount
    };

    struct DuckState
    {
        float level, gain, gainStep;
        float parameters[kDuckParameterCount];
        int32_t countdown;
    };

    const ZeltoAudioEffectDefinition& GetDuckVolumeDefinition();
    const ZeltoAudioEffectDefinition& GetReceiveDefinition();
    const ZeltoAudioEffectDefinition& GetSendDefinition();
    const ZeltoAudioEffectDefinition& GetEmbeddedFaderDefinition();
    const ZeltoAudioEffectDefinition& GetVUFaderDefinition();
}
}

// The callbacks, all returning 0.
int AudioMixerDuckingCreateCallback(ZeltoAudioEffectState* state);
int AudioMixerDuckingDestroyCallback(ZeltoAudioEffectState* state);
int AudioMixerDuckingSetParameterCallback(ZeltoAudioEffectState* state, int index, float value);
// buffer[0] = detector level in dB, buffer[1] = gain in dB (needs two floats).
int AudioMixerDuckingGetFloatBufferCallback(ZeltoAudioEffectState* state, const char* name, float* buffer, int sampleCount);
int AudioMixerDuckingProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                     int outChannels);
int AudioMixerFaderProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                   int outChannels);
int AudioMixerSendProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                  int outChannels);
int AudioMixerReceiveProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                     int outChannels);
