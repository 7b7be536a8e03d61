// Per-block cost of the mixer's built-in effects at 48 kHz, 1,024 stereo
// frames, each against a plain peer doing the same work in the same run,
// called through a function that is never inlined:
// - the duck against a per-frame version of the same law (the gain target
//   recomputed every frame, with std::pow, instead of every eighth frame);
// - the fader's volume ramp with metering against the same ramp and meters
//   written straight through the shared record, keeping running maxima
//   every frame;
// - a send followed by its receive (each unit with its own output buffer, as
//   the kit gives them) against std::copy and std::transform passes over the
//   same buffers.
// And the mixer update (the small mixer of the tests, one exposed value
// changing per update) against the same update made to apply every value.
#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"
#include "Modules/Audio/Tests/AudioMixerTestSupport.h"
#include "Platform/AudioKit/System.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
    using namespace audio::mixer;
    constexpr unsigned kFrames = 1024;
    constexpr int kChannels = 2;

    // Interleaved samples with the same sine in each channel. The phase starts at zero, and 440 Hz
    // over 1,024 frames is about 9.39 cycles, so a benchmark replaying the block sees a small jump
    // at the seam.
    std::vector<float> Signal(float amplitude, double hz)
    {
        std::vector<float> v(size_t(kFrames) * kChannels);
        for (size_t f = 0; f < kFrames; ++f)
            for (int c = 0; c < kChannels; ++c)
                v[f * kChannels + size_t(c)] = float(amplitude * std::sin(2.0 * M_PI * hz * double(f) / 48000.0));
        return v;
    }

    // The state borrows both pointers, so the caller's data and side buffer must outlive it. The
    // capacity is counted in floats, not frames: 1,024 stereo frames give 2,048.
    AudioEffectStateInternal MakeState(void* data, float* side, size_t capacity)
    {
        AudioEffectStateInternal s;
        std::memset(static_cast<void*>(&s), 0, sizeof(s));
        // The size of the public state struct, not of the internal one that is being filled.
        s.structSize = sizeof(ZeltoAudioEffectState);
        s.sampleRate = 48000;
        s.effectData = data;
        s.sideChainBuffer = side;
        s.sideChainCapacity = capacity;
        return s;
    }

    // ---- peers ----------------------------------------------------------------

    struct PeerDuck
    {
        // The level is a squared amplitude and the gain a linear factor. Both carry over from
        // block to block; a gain starting at zero makes the first frames fade in.
        double level = 0, gain = 0;
    };

    __attribute__((noinline)) void PeerDuckBlock(PeerDuck& d, const float* in, const float* side, float* out, const float* p)
    {
        // One-pole coefficient that leaves about 1% of the distance after the given time. With
        // p[2] = 0.01 s that is 480 frames and a coefficient near 0.00955; p[3] = 0.05 s gives
        // 2,400 frames and about 0.00192.
        const float attack = 1.0f - std::pow(0.0099999905f, 1.0f / (p[2] * 48000.0f));
        const float release = 1.0f - std::pow(0.0099999905f, 1.0f / (p[3] * 48000.0f));
        for (unsigned f = 0; f < kFrames; ++f)
        {
            // The tiny floor keeps the level from decaying towards zero on silence. The loudest
            // channel sets one detection for the frame, so both channels get the same gain.
            float detection = 1e-11f;
            for (int c = 0; c < kChannels; ++c)
            {
                const float x = in[f * kChannels + c];
                // p[6] blends from the input (0) to the side chain (1); at the 1 used here the
                // side signal alone drives the detection.
                const float v = x + (side[f * kChannels + c] - x) * p[6];
                detection = std::max(detection, v * v);
            }
            d.level += (detection - d.level) * (detection > d.level ? attack : release);
            // The level relative to the threshold, as a power ratio. With p[0] = -20 the factor is
            // 100, so t reaches 1 at a level of 0.01, which is an amplitude of 0.1.
            const float t = std::pow(10.0f, -0.1f * p[0]) * float(d.level);
            // Below the threshold only the make-up gain applies: p[4] = 3 dB is about 1.413. Above
            // it, the 0.5 turns the power ratio into an amplitude gain. With p[1] = 4 the exponent
            // is -0.375, so t = 100 (20 dB over) gives about 0.178, a 15 dB cut, and a target near
            // 0.251 with the make-up.
            const float target = t < 1.0f ? std::pow(10.0f, p[4] * 0.05f)
                                          : std::pow(10.0f, p[4] * 0.05f) * std::pow(t, (1.0f / p[1] - 1.0f) * 0.5f);
            // Moves the gain 1/64 of the remaining distance per frame, which smooths jumps in the
            // target.
            d.gain += (target - d.gain) * 0.015625;
            for (int c = 0; c < kChannels; ++c)
                out[f * kChannels + c] = float(d.gain) * in[f * kChannels + c];
        }
    }

    // The same ramp and meters written frame by frame: every frame walks
    // the channels and keeps running maxima.
    // The channel count arrives at run time, as the kit hands it to the fader.
    volatile int g_PeerChannels = kChannels;

    __attribute__((noinline)) void PeerFaderBlock(ChannelGroupData& d, const float* in, float* out)
    {
        // Hides the constant of the same name. The volatile read keeps the compiler from
        // specializing the loops below for two channels.
        const int kChannels = g_PeerChannels;
        const float current = d.currentVolume.load(), target = d.targetVolume.load();
        const float step = (target - current) / float(kFrames);
        float g = current;
        for (unsigned f = 0; f < kFrames; ++f)
        {
            // Computed from the frame index rather than accumulated, so rounding errors do not add
            // up. The last frame is f = 1023, one step short of the target: from 1.0 to 0.5 it
            // ends at about 0.50049.
            g = current + step * float(f);
            for (int c = 0; c < kChannels; ++c)
                out[f * kChannels + c] = in[f * kChannels + c] * g;
        }
        // Stores the gain actually reached, not the target, so the next block's ramp continues
        // from there.
        d.currentVolume.store(g);
        float maxRMS = 0, maxHeldRMS = 0, maxPeak = 0, maxHeldPeak = 0;
        for (unsigned f = 0; f < kFrames; ++f)
        {
            // Reset per frame, so what is left after the loop is the largest channel value of the
            // last frame. Earlier frames count only through the per-channel state.
            maxRMS = maxHeldRMS = maxPeak = maxHeldPeak = 0.0f;
            for (int c = 0; c < kChannels; ++c)
            {
                MeterChannel& m = d.channels[c];
                const float x = out[f * kChannels + c];
                // A smoothed mean of squares; no root is taken here. The added 1e-16 keeps the
                // value from sinking into denormals, which can be slow to compute with, and the
                // decays below use it too.
                m.rms += (x * x - m.rms) * d.rmsCoefficient + 1e-16f;
                // A new maximum is taken at once and restarts the counter. The held value then
                // stands still for holdLength frames before it decays by a factor per frame.
                if (m.rms > m.heldRMS)
                {
                    m.heldRMS = m.rms;
                    m.rmsHoldCounter = d.holdLength;
                }
                else if (m.rmsHoldCounter <= 0)
                    m.heldRMS = m.heldRMS * d.holdDecayFactor + 1e-16f;
                else
                    --m.rmsHoldCounter;
                float a = std::fabs(x);
                // The peak jumps up to a louder sample at once but falls only by its factor when
                // the sample is quieter.
                if (a < m.peak)
                    a = m.peak * d.peakFallFactor + 1e-16f;
                m.peak = a;
                if (m.peak > m.heldPeak)
                {
                    m.heldPeak = m.peak;
                    m.peakHoldCounter = d.holdLength;
                }
                else if (m.peakHoldCounter <= 0)
                    m.heldPeak = m.heldPeak * d.holdDecayFactor + 1e-16f;
                else
                    --m.peakHoldCounter;
                maxRMS = std::max(maxRMS, m.rms);
                maxHeldRMS = std::max(maxHeldRMS, m.heldRMS);
                maxPeak = std::max(maxPeak, m.peak);
                maxHeldPeak = std::max(maxHeldPeak, m.heldPeak);
            }
        }
        d.maxRMS.store(maxRMS);
        d.maxHeldRMS.store(maxHeldRMS);
        d.maxPeak.store(maxPeak);
        d.maxHeldPeak.store(maxHeldPeak);
    }

    // The order matters: the side buffer must hold the sum before the output reads it, and it is
    // cleared last. With a level of 0.5 the output is 1.5 times the input; without the clearing
    // the sum would grow with every iteration.
    __attribute__((noinline)) void PeerSendReceive(const float* in, float* side, float* sendOut, float* out, float level)
    {
        const size_t n = size_t(kFrames) * kChannels;
        std::copy(in, in + n, sendOut);  // the send passes its input on
        std::transform(in, in + n, side, side, [level](float x, float s) { return s + x * level; });
        std::transform(in, in + n, side, out, [](float x, float s) { return x + s; });
        std::fill(side, side + n, 0.0f);
    }

    // ---- the built-ins --------------------------------------------------------

    const float kDuckParameters[7] = {-20, 4, 0.01f, 0.05f, 3, 6, 1};

    void Duck(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.25f, 440), side = Signal(0.9f, 110);
        std::vector<float> out(in.size());
        // Create runs before the parameters are set and destroy after the loop, so neither is
        // timed.
        AudioEffectStateInternal s = MakeState(nullptr, const_cast<float*>(side.data()), side.size());
        AudioMixerDuckingCreateCallback(&s);
        for (int i = 0; i < 7; ++i)
            AudioMixerDuckingSetParameterCallback(&s, i, kDuckParameters[i]);
        for (auto _ : state)
        {
            // Both signals are const vectors, so the callback may only read through the cast
            // pointers.
            AudioMixerDuckingProcessCallback(&s, const_cast<float*>(in.data()), out.data(), kFrames, kChannels, kChannels);
            benchmark::DoNotOptimize(out.data());
            // Makes the compiler treat the output as used, so the block's writes cannot be
            // dropped.
            benchmark::ClobberMemory();
        }
        AudioMixerDuckingDestroyCallback(&s);
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    void DuckPeer(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.25f, 440), side = Signal(0.9f, 110);
        std::vector<float> out(in.size());
        // Lives outside the loop, so after the first iterations the level and gain are past their
        // start from zero.
        PeerDuck d;
        for (auto _ : state)
        {
            PeerDuckBlock(d, in.data(), side.data(), out.data(), kDuckParameters);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    // Shared by the fader and its peer, so both run with the same coefficients and hold length.
    // Clear comes first, before the fields are filled.
    void PrepareFader(ChannelGroupData& d)
    {
        d.Clear();
        SetupChannelGroupData(d, 48000);
        d.flags = kApplyVolume | kMeter;
        d.currentVolume = 1.0f;
        d.targetVolume = 0.5f;
    }

    void FaderMetering(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.5f, 440);
        std::vector<float> out(in.size());
        ChannelGroupData d;
        PrepareFader(d);
        AudioEffectStateInternal s = MakeState(&d, nullptr, 0);
        bool up = false;
        for (auto _ : state)
        {
            // Keep a ramp running every block.
            d.targetVolume.store((up = !up) ? 1.0f : 0.5f);
            AudioMixerFaderProcessCallback(&s, const_cast<float*>(in.data()), out.data(), kFrames, kChannels, kChannels);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    void FaderMeteringPeer(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.5f, 440);
        std::vector<float> out(in.size());
        ChannelGroupData d;
        PrepareFader(d);
        bool up = false;
        for (auto _ : state)
        {
            // The same sequence of targets as in FaderMetering, starting with 1.0, so both walk
            // the same ramps.
            d.targetVolume.store((up = !up) ? 1.0f : 0.5f);
            PeerFaderBlock(d, in.data(), out.data());
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    void SendReceive(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.5f, 440);
        std::vector<float> side(in.size(), 0.0f), sendOut(in.size()), out(in.size());
        SendLevels levels;
        // Equal current and target levels mean a constant send level, matching the fixed 0.5 the
        // peer is given.
        levels.currentLevel = 0.5f;
        levels.targetLevel = 0.5f;
        AudioEffectStateInternal send = MakeState(&levels, side.data(), side.size());
        // Both states point at the same side buffer: the send adds to it and the receive reads it,
        // so the send must run first.
        AudioEffectStateInternal receive = MakeState(nullptr, side.data(), side.size());
        for (auto _ : state)
        {
            AudioMixerSendProcessCallback(&send, const_cast<float*>(in.data()), sendOut.data(), kFrames, kChannels, kChannels);
            AudioMixerReceiveProcessCallback(&receive, const_cast<float*>(in.data()), out.data(), kFrames, kChannels, kChannels);
            std::fill(side.begin(), side.end(), 0.0f);  // what the adapter does after the receive
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    void SendReceivePeer(benchmark::State& state)
    {
        const std::vector<float> in = Signal(0.5f, 440);
        std::vector<float> side(in.size(), 0.0f), sendOut(in.size()), out(in.size());
        for (auto _ : state)
        {
            // No clearing is needed in this loop, since the function empties the side buffer
            // itself.
            PeerSendReceive(in.data(), side.data(), sendOut.data(), out.data(), 0.5f);
            benchmark::DoNotOptimize(out.data());
            benchmark::ClobberMemory();
        }
        state.SetItemsProcessed(int64_t(state.iterations()) * kFrames);
    }

    // ---- the mixer update -----------------------------------------------------

    __attribute__((noinline)) void UpdateEverything(const AudioMixerConstant& constant, AudioMixerMemory& memory,
                                                    FMOD::System* system)
    {
        // The peer: forget what was applied, so the same update applies
        // every value again.
        std::fill(memory.lastAppliedValues, memory.lastAppliedValues + memory.valueCount,
                  -std::numeric_limits<float>::infinity());
        // The arguments match the plain path in MixerUpdate, so the fill above is the only
        // difference; its own small cost is timed as well.
        UpdateAudioMixerMemory(constant, memory, 0.01f, system, 1e-8f);
    }

    void MixerUpdate(benchmark::State& state, bool everything)
    {
        FMOD::System* system = nullptr;
        FMOD::CreateSystem(&system);
        system->init(16, 48000, 2, 1024);
        {
            // The inner scope destroys the manager before the system is released; the mixer memory
            // goes before both.
            AudioManager manager(system);
            const std::vector<uint8_t> block = audio_test::SmallMixerDescription().Write();
            AudioMixerConstant constant;
            AudioMixerConstant::Read(block.data(), block.size(), constant);
            AudioMixerMemory* memory = CreateAudioMixerMemory(constant, system, 0, false);
            float value = 0.0f;
            uint64_t calls = 0;
            for (auto _ : state)
            {
                // Steps from -0.5 down to -20.5, then returns to 0, so the value differs from the
                // previous one on every update.
                value = value < -20.0f ? 0.0f : value - 0.5f;
                SetExposedOverride(*memory, 0, value);
                if (everything)
                    UpdateEverything(constant, *memory, system);
                else
                    UpdateAudioMixerMemory(constant, *memory, 0.01f, system, 1e-8f);
                calls += memory->kitCalls;
            }
            // Averaged per iteration, which shows how many kit calls are saved when unchanged
            // values are skipped.
            state.counters["kit calls"] = benchmark::Counter(double(calls), benchmark::Counter::kAvgIterations);
            DestroyAudioMixerMemory(memory);
        }
        system->release();
    }

    void MixerUpdateChanged(benchmark::State& state) { MixerUpdate(state, false); }
    void MixerUpdateEverything(benchmark::State& state) { MixerUpdate(state, true); }
}

// Each built-in is registered next to its peer, so the paired results appear together in the
// report.
BENCHMARK(Duck);
BENCHMARK(DuckPeer);
BENCHMARK(FaderMetering);
BENCHMARK(FaderMeteringPeer);
BENCHMARK(SendReceive);
BENCHMARK(SendReceivePeer);
BENCHMARK(MixerUpdateChanged);
BENCHMARK(MixerUpdateEverything);
