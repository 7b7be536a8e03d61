#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"

#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Runtime/Allocator/MemoryMacros.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace audio::mixer;

namespace
{
    // Copies in to out frame by frame when the channel counts differ
    // (missing input channels are silence).
    void CopyBlock(const float* in, float* out, unsigned int length, int inChannels, int outChannels)
    {
        if (in == out)
            return;
        if (inChannels == outChannels)
        {
            std::memmove(out, in, sizeof(float) * size_t(length) * size_t(std::max(outChannels, 0)));
            return;
        }
        for (unsigned int f = 0; f < length; ++f)
            for (int c = 0; c < outChannels; ++c)
                out[size_t(f) * outChannels + c] = c < inChannels ? in[size_t(f) * inChannels + c] : 0.0f;
    }

    size_t SideChainSamples(const ZeltoAudioEffectState* state, unsigned int length, int channels)
    {
        const auto* internal = static_cast<const AudioEffectStateInternal*>(state);
        return std::min(size_t(length) * size_t(std::max(channels, 0)), internal->sideChainCapacity);
    }

    ZeltoAudioParameterDefinition s_DuckParameters[kDuckParameterCount] = {
        {"Threshold", "dB", "Sidechain threshold above which ducking is applied", -80.0f, 0.0f, -10.0f, 1.0f, 1.0f},
        {"Ratio", "%", "Ducking ratio", 0.2f, 10.0f, 2.0f, 1.0f, 1.0f},
        {"Attack Time", "s", "Attack time for sidechain level detector", 0.0f, 10.0f, 0.1f, 1.0f, 3.0f},
        {"Release Time", "s", "Release time for sidechain level detector", 0.0f, 10.0f, 0.3f, 1.0f, 3.0f},
        {"Make-up Gain", "dB", "Make-up gain", -80.0f, 40.0f, 0.0f, 1.0f, 1.0f},
        {"Knee", "dB", "Sharpness of compression curve knee", 0.0f, 50.0f, 10.0f, 1.0f, 1.0f},
        {"Sidechain Mix", "%",
         "Sidechain/source mix. If set to 100% the compressor detects level entirely from sidechain signal.", 0.0f, 1.0f,
         1.0f, 100.0f, 1.0f},
    };

    ZeltoAudioEffectDefinition MakeDefinition(const char* name, uint64_t flags, ZeltoAudioEffect_ProcessCallback process)
    {
        ZeltoAudioEffectDefinition d{};
        d.structSize = sizeof(ZeltoAudioEffectDefinition);
        d.paramStructSize = sizeof(ZeltoAudioParameterDefinition);
        d.apiVersion = kZeltoAudioHostAPIVersion;
        d.flags = flags;
        std::strncpy(d.name, name, sizeof(d.name) - 1);
        d.process = process;
        return d;
    }
}

void ChannelGroupData::Clear()
{
    targetVolume.store(0.0f, std::memory_order_relaxed);
    currentVolume.store(0.0f, std::memory_order_relaxed);
    rmsCoefficient = peakFallFactor = holdDecayFactor = 0.0f;
    level.store(0.0f, std::memory_order_relaxed);
    holdLength = 0;
    flags.store(0, std::memory_order_relaxed);
    suspensionCountdown.store(0, std::memory_order_relaxed);
    std::memset(channels, 0, sizeof(channels));
    maxPeak.store(0.0f, std::memory_order_relaxed);
    maxHeldPeak.store(0.0f, std::memory_order_relaxed);
    maxRMS.store(0.0f, std::memory_order_relaxed);
    maxHeldRMS.store(0.0f, std::memory_order_relaxed);
}

namespace audio
{
namespace mixer
{
    const ZeltoAudioEffectDefinition& GetDuckVolumeDefinition()
    {
        static const ZeltoAudioEffectDefinition s_Definition = [] {
            ZeltoAudioEffectDefinition d =
                MakeDefinition("Duck Volume", kZeltoAudioEffectFlagIsSideChainTarget, &AudioMixerDuckingProcessCallback);
            d.numParameters = kDuckParameterCount;
            d.paramDefs = s_DuckParameters;
            d.create = &AudioMixerDuckingCreateCallback;
            d.release = &AudioMixerDuckingDestroyCallback;
            d.setFloatParameter = &AudioMixerDuckingSetParameterCallback;
            d.getFloatBuffer = &AudioMixerDuckingGetFloatBufferCallback;
            return d;
        }();
        return s_Definition;
    }

    const ZeltoAudioEffectDefinition& GetReceiveDefinition()
    {
        static const ZeltoAudioEffectDefinition s_Definition =
            MakeDefinition("Receive", kZeltoAudioEffectFlagIsSideChainTarget, &AudioMixerReceiveProcessCallback);
        return s_Definition;
    }

    const ZeltoAudioEffectDefinition& GetSendDefinition()
    {
        static const ZeltoAudioEffectDefinition s_Definition = MakeDefinition("Send", 0, &AudioMixerSendProcessCallback);
        return s_Definition;
    }

    const ZeltoAudioEffectDefinition& GetEmbeddedFaderDefinition()
    {
        static const ZeltoAudioEffectDefinition s_Definition =
            MakeDefinition("EmbeddedFader", 0, &AudioMixerFaderProcessCallback);
        return s_Definition;
    }

    const ZeltoAudioEffectDefinition& GetVUFaderDefinition()
    {
        static const ZeltoAudioEffectDefinition s_Definition = MakeDefinition("VUFader", 0, &AudioMixerFaderProcessCallback);
        return s_Definition;
    }
}
}

// ---- duck -------------------------------------------------------------------

int AudioMixerDuckingCreateCallback(ZeltoAudioEffectState* state)
{
    DuckState* duck = ZELTO_NEW(DuckState, kMemAudio)();
    std::memset(duck, 0, sizeof(*duck));
    // Parameters start at their defaults, not zero: a zero ratio would make
    // the gain law divide by zero until the first parameter arrives.
    for (int i = 0; i < kDuckParameterCount; ++i)
        duck->parameters[i] = s_DuckParameters[i].defaultVal;
    state->effectData = duck;
    return 0;
}

int AudioMixerDuckingDestroyCallback(ZeltoAudioEffectState* state)
{
    DuckState* duck = static_cast<DuckState*>(state->effectData);
    if (duck != nullptr)
        ZELTO_DELETE(duck, kMemAudio);
    state->effectData = nullptr;
    return 0;
}

int AudioMixerDuckingSetParameterCallback(ZeltoAudioEffectState* state, int index, float value)
{
    DuckState* duck = static_cast<DuckState*>(state->effectData);
    if (duck != nullptr && index >= 0 && index < kDuckParameterCount)
        duck->parameters[index] = value;
    return 0;
}

int AudioMixerDuckingGetFloatBufferCallback(ZeltoAudioEffectState* state, const char*, float* buffer, int sampleCount)
{
    const DuckState* duck = static_cast<const DuckState*>(state->effectData);
    if (duck == nullptr || buffer == nullptr || sampleCount < 2)
        return 0;
    buffer[0] = 10.0f * std::log10(duck->level);
    buffer[1] = 20.0f * std::log10(duck->gain);
    return 0;
}

int AudioMixerDuckingProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                     int outChannels)
{
    DuckState* duck = static_cast<DuckState*>(state->effectData);
    if (duck == nullptr || inChannels != outChannels || inChannels <= 0)
    {
        CopyBlock(in, out, length, inChannels, outChannels);
        return 0;
    }
    const float rate = float(state->sampleRate);
    // Time constants in frames: the detector sees one value per frame (the
    // loudest channel), so the channel count has no part in them.
    const auto coefficient = [rate](float seconds) {
        const float product = seconds * rate;
        return product > 0.0f ? 1.0f - std::pow(0.0099999905f, 1.0f / product) : 1.0f;
    };
    const float* p = duck->parameters;
    const float attack = coefficient(p[kDuckAttackTime]);
    const float release = coefficient(p[kDuckReleaseTime]);
    const float makeup = std::pow(10.0f, p[kDuckMakeupGain] * 0.05f);
    const float kneeDB = p[kDuckKnee];
    const float k = kneeDB > 0.0f ? kneeDB : 1.0f;
    const float m = std::pow(10.0f, -0.1f * p[kDuckThreshold]);
    const float o = std::pow(10.0f, -0.1f * kneeDB);
    const float exponent = (1.0f / p[kDuckRatio] - 1.0f) * 0.5f;
    const float kneeFactor = exponent * 0.025f / k;
    const float mix = p[kDuckSidechainMix];

    const size_t sideChainAvailable = SideChainSamples(state, length, inChannels);
    const float* side = state->sideChainBuffer;
    float level = duck->level, gain = duck->gain, step = duck->gainStep;
    int32_t countdown = duck->countdown;
    for (unsigned int f = 0; f < length; ++f)
    {
        const size_t base = size_t(f) * size_t(inChannels);
        float detection = 0.00000000001f;
        for (int c = 0; c < inChannels; ++c)
        {
            const float x = in[base + c];
            const float s = side != nullptr && base + c < sideChainAvailable ? side[base + c] : 0.0f;
            const float v = x + (s - x) * mix;
            detection = std::max(detection, v * v);
        }
        level += (detection - level) * (detection > level ? attack : release) + 1e-16f;
        if (--countdown <= 0)
        {
            countdown = 8;
            const float t = m * level;
            float target;
            if (t < o)
                target = makeup;
            else if (t < 1.0f / o)
            {
                const float u = 10.0f * std::log10(t) + kneeDB;
                target = makeup * std::pow(10.0f, u * kneeFactor * u);
            }
            else
                target = makeup * std::pow(t, exponent);
            step = (target - gain) * 0.125f;
        }
        gain += step;
        for (int c = 0; c < inChannels; ++c)
            out[base + c] = gain * in[base + c];
    }
    duck->level = level;
    duck->gain = gain;
    duck->gainStep = step;
    duck->countdown = countdown;
    return 0;
}

// ---- fader ------------------------------------------------------------------

namespace
{
    // The meters over a block, frame by frame on local copies: the
    // channels' recurrences are independent, so walking them side by side
    // keeps several in flight; the block maxima are those of the last
    // frame. Channels > 0 fixes the count at compile time.
    // The volume ramp: gain current + step x frame; returns the last gain.
    template<int Channels>
    float RampFrames(const float* in, float* out, unsigned int length, int channels, float current, float step)
    {
        const int count = Channels > 0 ? Channels : channels;
        float g = current;
        for (unsigned int f = 0; f < length; ++f)
        {
            g = current + step * float(f);
            const size_t base = size_t(f) * size_t(count);
            for (int c = 0; c < count; ++c)
                out[base + c] = in[base + c] * g;
        }
        return g;
    }

    template<int Channels>
    void MeterFrames(const ChannelGroupData& d, MeterChannel* meters, const float* out, unsigned int length, int stride,
                     int metered)
    {
        const int count = Channels > 0 ? Channels : metered;
        const float rmsCoefficient = d.rmsCoefficient, fall = d.peakFallFactor, decay = d.holdDecayFactor;
        const int32_t holdLength = d.holdLength;
        const float* frame = out;
        for (unsigned int f = 0; f < length; ++f, frame += (Channels > 0 ? Channels : stride))
            for (int c = 0; c < count; ++c)
            {
                MeterChannel& m = meters[c];
                const float x = frame[c];
                m.rms += (x * x - m.rms) * rmsCoefficient + 1e-16f;
                if (m.rms > m.heldRMS)
                {
                    m.heldRMS = m.rms;
                    m.rmsHoldCounter = holdLength;
                }
                else if (m.rmsHoldCounter <= 0)
                    m.heldRMS = m.heldRMS * decay + 1e-16f;
                else
                    --m.rmsHoldCounter;
                float a = std::fabs(x);
                if (a < m.peak)
                    a = m.peak * fall + 1e-16f;
                m.peak = a;
                if (m.peak > m.heldPeak)
                {
                    m.heldPeak = m.peak;
                    m.peakHoldCounter = holdLength;
                }
                else if (m.peakHoldCounter <= 0)
                    m.heldPeak = m.heldPeak * decay + 1e-16f;
                else
                    --m.peakHoldCounter;
            }
    }
}

int AudioMixerFaderProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                   int outChannels)
{
    ChannelGroupData* d = static_cast<ChannelGroupData*>(state->effectData);
    if (d == nullptr || length == 0)
    {
        CopyBlock(in, out, length, inChannels, outChannels);
        return 0;
    }
    const int32_t flags = d->flags.load(std::memory_order_relaxed);
    const float target = d->targetVolume.load(std::memory_order_relaxed);
    const float current = d->currentVolume.load(std::memory_order_relaxed);
    // Unity only when both ends are at unity: a fader on its way back up
    // to 1 must still finish its ramp.
    const bool unity = std::fabs(target - 1.0f) < 0.001f && std::fabs(current - 1.0f) < 0.001f;
    if ((flags & kApplyVolume) != 0 && !unity && inChannels == outChannels)
    {
        const float step = (target - current) / float(length);
        const float last = outChannels == 2 ? RampFrames<2>(in, out, length, 2, current, step)
                                            : RampFrames<0>(in, out, length, outChannels, current, step);
        d->currentVolume.store(last, std::memory_order_relaxed);
    }
    else
        CopyBlock(in, out, length, inChannels, outChannels);

    if ((flags & kMeter) != 0 && outChannels > 0)
    {
        const int metered = std::min(outChannels, 8);
        MeterChannel meters[8];
        std::memcpy(meters, d->channels, sizeof(MeterChannel) * size_t(metered));
        // Mono and stereo, the common layouts, get loops the compiler can
        // unroll across their channels.
        if (outChannels == 2)
            MeterFrames<2>(*d, meters, out, length, 2, 2);
        else if (outChannels == 1)
            MeterFrames<1>(*d, meters, out, length, 1, 1);
        else
            MeterFrames<0>(*d, meters, out, length, outChannels, metered);
        std::memcpy(d->channels, meters, sizeof(MeterChannel) * size_t(metered));
        float maxRMS = 0, maxHeldRMS = 0, maxPeak = 0, maxHeldPeak = 0;
        for (int c = 0; c < metered; ++c)
        {
            maxRMS = std::max(maxRMS, meters[c].rms);
            maxHeldRMS = std::max(maxHeldRMS, meters[c].heldRMS);
            maxPeak = std::max(maxPeak, meters[c].peak);
            maxHeldPeak = std::max(maxHeldPeak, meters[c].heldPeak);
        }
        d->maxRMS.store(maxRMS, std::memory_order_relaxed);
        d->maxHeldRMS.store(maxHeldRMS, std::memory_order_relaxed);
        d->maxPeak.store(maxPeak, std::memory_order_relaxed);
        d->maxHeldPeak.store(maxHeldPeak, std::memory_order_relaxed);
    }

    if ((flags & kDetectSilence) != 0)
    {
        float level = d->level.load(std::memory_order_relaxed);
        for (unsigned int f = 0; f < length; ++f)
        {
            const float* frame = out + size_t(f) * size_t(outChannels);
            float m = 0.0f;
            for (int c = 0; c < outChannels; ++c)
                m = std::max(m, std::fabs(frame[c]));
            level += (m * m - level) * d->rmsCoefficient + 1e-16f;
        }
        d->level.store(level, std::memory_order_relaxed);
        // Counts down by what was processed; a suspended mixer (-1) and one
        // already free to suspend (0) stay where they are.
        int32_t countdown = d->suspensionCountdown.load(std::memory_order_relaxed);
        while (countdown > 0 &&
               !d->suspensionCountdown.compare_exchange_weak(countdown, std::max<int32_t>(countdown - int32_t(length), 0),
                                                             std::memory_order_relaxed))
        {
        }
    }
    return 0;
}

// ---- send and receive -------------------------------------------------------

int AudioMixerSendProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                  int outChannels)
{
    CopyBlock(in, out, length, inChannels, outChannels);
    SendLevels* e = static_cast<SendLevels*>(state->effectData);
    float* side = state->sideChainBuffer;
    const size_t n = SideChainSamples(state, length, inChannels);
    if (e == nullptr || side == nullptr || n == 0)
        return 0;
    const float current = e->currentLevel.load(std::memory_order_relaxed);
    const float target = e->targetLevel.load(std::memory_order_relaxed);
    const size_t total = size_t(length) * size_t(inChannels);
    if (current == target)
    {
        // A steady level: one multiply-add per sample.
        for (size_t i = 0; i < n; ++i)
            side[i] += in[i] * current;
        return 0;
    }
    const float step = (target - current) / float(total);
    float g = current;
    for (size_t i = 0; i < n; ++i)
    {
        g = current + step * float(i);
        side[i] += in[i] * g;
    }
    e->currentLevel.store(n == total ? g : target, std::memory_order_relaxed);
    return 0;
}

int AudioMixerReceiveProcessCallback(ZeltoAudioEffectState* state, float* in, float* out, unsigned int length, int inChannels,
                                     int outChannels)
{
    const float* side = state->sideChainBuffer;
    if (side == nullptr || inChannels != outChannels || in == out)
    {
        CopyBlock(in, out, length, inChannels, outChannels);
        if (side != nullptr && inChannels == outChannels)
        {
            const size_t n = SideChainSamples(state, length, inChannels);
            for (size_t i = 0; i < n; ++i)
                out[i] += side[i];
        }
        return 0;
    }
    // Separate buffers: the sum and the copy of the rest in one pass each.
    const size_t n = SideChainSamples(state, length, inChannels);
    const size_t total = size_t(length) * size_t(std::max(inChannels, 0));
    for (size_t i = 0; i < n; ++i)
        out[i] = in[i] + side[i];
    std::memcpy(out + n, in + n, sizeof(float) * (total - n));
    return 0;
}
