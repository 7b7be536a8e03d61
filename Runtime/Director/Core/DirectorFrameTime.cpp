#include "Runtime/Director/Core/DirectorFrameTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
    // a - b for sample clocks, as a signed count: a clock that stepped back
    // reads as a small negative difference.
    int64_t SignedDifference(uint64_t a, uint64_t b) { return static_cast<int64_t>(a - b); }

    // Adds a (non-negative) number of samples to a clock, carrying the
    // fraction; a carried fraction strictly above 1.0 becomes one sample.
    void Advance(uint64_t& clock, double& fraction, double samples)
    {
        const double whole = std::trunc(samples);
        clock += static_cast<uint64_t>(static_cast<int64_t>(whole));
        fraction += samples - whole;
        if (fraction > 1.0)
        {
            clock += 1;
            fraction -= std::trunc(fraction);
        }
    }
}

void DirectorFrameTime::SampleTime(float delta, float unscaledDelta, bool fixed, const DirectorAudioClock* audio)
{
    deltaTime = delta;
    unscaledDeltaTime = unscaledDelta;
    if (!fixed)
        CalculateDSPDeltaTime(audio);
}

void DirectorFrameTime::ResetDSPValues()
{
    dspDeltaTime = 0.0f;
    dspClock = 0;
    dspClockFraction = 0.0;
    drift = 0.0;
    predictedClock = 0;
    predictedFraction = 0.0;
    sampleRate = 0;
    bufferSize = 0;
    lastAudioClock = 0;
}

void DirectorFrameTime::CalculateDSPDeltaTime(const DirectorAudioClock* audio)
{
    if (audio == nullptr)
    {
        ResetDSPValues();
        return;
    }
    if (sampleRate == 0)
        sampleRate = audio->GetSampleRate();
    if (bufferSize == 0)
        bufferSize = audio->GetDSPBufferSize();
    if (sampleRate == 0)
    {
        // An output without a rate cannot be followed (the delta would be a
        // division by zero): the DSP-clock graphs stand still this frame.
        dspDeltaTime = 0.0f;
        return;
    }
    const uint64_t audioClock = audio->GetDSPClock();
    if (lastAudioClock == 0)
        lastAudioClock = audioClock;

    const double rate = double(sampleRate);
    const double buffer = double(bufferSize);
    double samples = rate * double(unscaledDeltaTime);

    Advance(predictedClock, predictedFraction, samples);
    if (std::fabs(double(SignedDifference(audioClock, predictedClock))) > 2.0 * buffer)
    {
        predictedClock = audioClock;
        predictedFraction = 0.0;
    }

    if (dspClock == 0)
    {
        dspClockFraction = 0.0;
        drift = 0.0;
        dspClock = audioClock;
        samples = 0.0;
    }
    else if (samples > 2.0 * buffer)
    {
        // A long frame: catch up with the audio clock, at most one buffer past it.
        const uint64_t advanced = dspClock + uint64_t(std::floor(std::max(double(unscaledDeltaTime), 0.0) * rate));
        uint64_t target = SignedDifference(advanced, audioClock) > 0 ? advanced : audioClock;
        const uint64_t limit = audioClock + (bufferSize > 0 ? bufferSize - 1 : 0);
        if (SignedDifference(target, limit) > 0)
            target = limit;
        const int64_t step = SignedDifference(target, dspClock);
        dspDeltaTime = float(double(std::max<int64_t>(step, 0)) / rate);
        dspClockFraction = 0.0;
        drift = 0.0;
        if (step > 0)
            dspClock = target;
        lastAudioClock = audioClock;
        return;
    }

    if (audioClock != lastAudioClock)
        drift = 0.5 * drift + 0.5 * (double(SignedDifference(audioClock, dspClock)) - double(unscaledDeltaTime) * rate);
    const double correction = std::fabs(drift) > double(bufferSize / 4) ? 0.5 * drift * double(unscaledDeltaTime) : 0.0;
    const double advance = std::max(samples + correction, 0.0);
    Advance(dspClock, dspClockFraction, advance);
    dspDeltaTime = float(advance / rate);
    lastAudioClock = audioClock;
}
