#pragma once
// DirectorFrameTime: the time sample the director hands to every graph it
// prepares: the scaled and unscaled deltas and, for graphs driven by the
// audio clock, a delta and a sample clock that follow the audio output
// smoothly (a drift filter pulls the smoothed clock towards the audio
// clock; a long frame jumps it to at most one buffer past the audio clock).
// A second, predicted clock advances by real time only, for graphs of the
// other update modes.
//
// The audio clock is read through DirectorAudioClock; without one every DSP
// value stays 0. Differences of the unsigned sample clocks are taken as
// signed, so an audio clock that steps back gives a small negative
// difference, not a huge positive one.
//
// Threads: sampled on the main thread; prepare jobs get copies.
#include <cstdint>

// What the director needs of an audio output. Nothing in this library
// registers one; an audio module (or a test) does.
class DirectorAudioClock
{
public:
    virtual ~DirectorAudioClock() = default;
    // The output's sample clock, in samples.
    virtual uint64_t GetDSPClock() const = 0;
    virtual uint32_t GetSampleRate() const = 0;
    // The DSP buffer length, in samples.
    virtual uint32_t GetDSPBufferSize() const = 0;
};

struct DirectorFrameTime
{
    float deltaTime = 0.0f;
    float unscaledDeltaTime = 0.0f;
    float dspDeltaTime = 0.0f;
    uint64_t dspClock = 0;
    double dspClockFraction = 0.0;
    double drift = 0.0;
    uint64_t predictedClock = 0;
    double predictedFraction = 0.0;
    uint32_t sampleRate = 0;
    uint32_t bufferSize = 0;
    uint64_t lastAudioClock = 0;

    // Stores both deltas; a frame sample (not fixed) also advances the DSP
    // values from `audio` (null: none).
    void SampleTime(float delta, float unscaledDelta, bool fixed, const DirectorAudioClock* audio);
    // Forgets every DSP value (rate and buffer size too, so they are asked
    // again): the estimate restarts from the audio clock.
    void ResetDSPValues();
    void CalculateDSPDeltaTime(const DirectorAudioClock* audio);
};
