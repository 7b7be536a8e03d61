/*
 * Checks how DirectorFrameTime turns frame deltas and an audio clock into DSP time. Each test sets
 * a fake clock, calls SampleTime once per simulated frame and compares the results with
 * hand-computed sample counts. Two clocks are followed: the smoothed dspClock, which yields
 * dspDeltaTime, and predictedClock, which advances by the frame delta and jumps when it strays too
 * far. State builds up inside the DirectorFrameTime object, so the order of the SampleTime calls
 * matters within a test.
 */
#include "Runtime/Director/Core/DirectorFrameTime.h"

#include <gtest/gtest.h>

#include <cmath>

namespace DirectorFrameTimeTestsFile
{
// 1/128 s: 375 samples at 48 kHz, exact in a float.
constexpr float kFrame = 0.0078125f;

// An audio output whose clock the test sets.
class FakeAudioClock : public DirectorAudioClock
{
public:
    uint64_t GetDSPClock() const override { return clock; }
    uint32_t GetSampleRate() const override { ++rateQueries; return rate; }
    uint32_t GetDSPBufferSize() const override { ++bufferQueries; return buffer; }

    uint64_t clock = 0;
    uint32_t rate = 48000;
    uint32_t buffer = 1024;
    // Mutable because the const getters count their calls; the tests use the counts to prove when
    // the output was asked.
    mutable int rateQueries = 0;
    mutable int bufferQueries = 0;
};

TEST(DirectorFrameTime, WithoutAnAudioOutputEveryDSPValueStaysZero)
{
    DirectorFrameTime time;
    // Non-zero leftovers, so that the zeros expected below show the values were cleared and not
    // merely left alone.
    time.dspClock = 5;
    time.sampleRate = 3;
    time.SampleTime(0.5f, 0.25f, false, nullptr);
    EXPECT_EQ(0.5f, time.deltaTime);
    EXPECT_EQ(0.25f, time.unscaledDeltaTime);
    EXPECT_EQ(0.0f, time.dspDeltaTime);
    EXPECT_EQ(0u, time.dspClock);
    EXPECT_EQ(0u, time.sampleRate);
    EXPECT_EQ(0u, time.predictedClock);
}

TEST(DirectorFrameTime, AFixedSampleStoresTheDeltasOnly)
{
    FakeAudioClock audio;
    audio.clock = 100000;
    DirectorFrameTime time;
    time.SampleTime(0.02f, 0.016f, true, &audio);
    EXPECT_EQ(0.02f, time.deltaTime);
    EXPECT_EQ(0u, time.dspClock);
    // The clock stands at 100000, yet a fixed sample neither copies it nor asks for the rate.
    EXPECT_EQ(0, audio.rateQueries);
}

TEST(DirectorFrameTime, TheFirstComputationStartsAtTheAudioClockWithDeltaZero)
{
    FakeAudioClock audio;
    audio.clock = 96000;
    DirectorFrameTime time;
    time.SampleTime(0.01f, 0.01f, false, &audio);
    EXPECT_EQ(96000u, time.dspClock);
    EXPECT_EQ(0.0f, time.dspDeltaTime);
    EXPECT_EQ(48000u, time.sampleRate);
    EXPECT_EQ(1024u, time.bufferSize);
    // Rate and buffer are asked once, until a reset.
    time.SampleTime(0.01f, 0.01f, false, &audio);
    EXPECT_EQ(1, audio.rateQueries);
    time.ResetDSPValues();
    time.SampleTime(0.01f, 0.01f, false, &audio);
    EXPECT_EQ(2, audio.rateQueries);
    EXPECT_EQ(2, audio.bufferQueries);
}

TEST(DirectorFrameTime, ASteadyAudioClockIsFollowedAtItsRate)
{
    FakeAudioClock audio;
    audio.clock = 48000;
    DirectorFrameTime time;
    time.SampleTime(kFrame, kFrame, false, &audio);
    for (int frame = 0; frame < 50; ++frame)
    {
        // 375 samples is what kFrame lasts at 48 kHz, so audio and frame time agree and there is
        // no error to smooth out.
        audio.clock += 375;
        time.SampleTime(kFrame, kFrame, false, &audio);
        EXPECT_FLOAT_EQ(kFrame, time.dspDeltaTime) << frame;
    }
    // The clocks are unsigned; the cast to signed keeps a smoothed clock slightly behind the audio
    // clock from wrapping to a huge distance.
    EXPECT_LE(std::llabs(int64_t(time.dspClock) - int64_t(audio.clock)), 2) << "the smoothed clock stays with the audio clock";
}

TEST(DirectorFrameTime, ALongFrameAdvancesAtMostOneBufferPastTheAudioClock)
{
    FakeAudioClock audio;
    audio.clock = 48000;
    DirectorFrameTime time;
    time.SampleTime(0.01f, 0.01f, false, &audio);
    // 0.5 s is far more than two 1024-sample buffers; the audio clock moved
    // only 4800 samples.
    audio.clock = 52800;
    time.SampleTime(0.5f, 0.5f, false, &audio);
    // 0.5 s would be 24000 samples, but the clock is held to one sample less than a buffer past
    // the audio clock: 52800 + 1023 = 53823. From 48000 that is 5823 samples, or about 0.121 s.
    EXPECT_EQ(52800u + 1023u, time.dspClock);
    EXPECT_NEAR(double(4800 + 1023) / 48000.0, time.dspDeltaTime, 1e-6);
    EXPECT_EQ(0.0, time.drift);
}

TEST(DirectorFrameTime, APredictedClockTooFarFromTheAudioClockJumpsToIt)
{
    FakeAudioClock audio;
    audio.clock = 48000;
    DirectorFrameTime time;
    time.SampleTime(kFrame, kFrame, false, &audio);
    EXPECT_EQ(48000u, time.predictedClock) << "the first predicted clock jumps from 0";
    audio.clock = 48000 + 375 + 2048;  // exactly two buffers from the prediction
    time.SampleTime(kFrame, kFrame, false, &audio);
    // The prediction is 48000 + 375 and the audio clock reads 50423. A distance of exactly 2048 is
    // still tolerated, so the prediction stands.
    EXPECT_EQ(48375u, time.predictedClock);
    audio.clock = 48375 + 375 + 2049;  // one sample more
    time.SampleTime(kFrame, kFrame, false, &audio);
    // Now the prediction would be 48750 against 50799, which is 2049 apart and over the limit. The
    // jump also drops the fraction.
    EXPECT_EQ(audio.clock, time.predictedClock);
    EXPECT_EQ(0.0, time.predictedFraction);
}

TEST(DirectorFrameTime, AFractionOfExactlyOneIsCarriedNotTurnedIntoASample)
{
    FakeAudioClock audio;
    audio.rate = 4;  // half a sample a frame
    // Two buffers are 20 samples: the start at 100 is far enough from 0 to jump, and the later
    // distance of one sample is not.
    audio.buffer = 10;
    audio.clock = 100;
    DirectorFrameTime time;
    time.SampleTime(0.125f, 0.125f, false, &audio);  // the prediction jumps to the audio clock
    EXPECT_EQ(100u, time.predictedClock);
    EXPECT_EQ(0.0, time.predictedFraction);
    time.SampleTime(0.125f, 0.125f, false, &audio);
    EXPECT_EQ(0.5, time.predictedFraction);
    time.SampleTime(0.125f, 0.125f, false, &audio);  // 1.0 is not above 1
    EXPECT_EQ(100u, time.predictedClock);
    EXPECT_EQ(1.0, time.predictedFraction);
    time.SampleTime(0.125f, 0.125f, false, &audio);  // 1.5: one sample, 0.5 kept
    EXPECT_EQ(101u, time.predictedClock);
    EXPECT_EQ(0.5, time.predictedFraction);
}

TEST(DirectorFrameTime, AnAudioClockThatStepsBackGivesASmallCorrectionNotAHugeOne)
{
    FakeAudioClock audio;
    audio.clock = 480000;
    DirectorFrameTime time;
    time.SampleTime(kFrame, kFrame, false, &audio);
    audio.clock += 375;
    time.SampleTime(kFrame, kFrame, false, &audio);
    EXPECT_EQ(480375u, time.dspClock);
    // The output restarts 3000 samples behind where it was.
    audio.clock -= 3000;
    time.SampleTime(kFrame, kFrame, false, &audio);
    // The smoothed clock would reach 480750 while the audio clock reads 477375. The difference has
    // to be taken as signed, since 477375 - 480750 wraps in uint64_t.
    EXPECT_DOUBLE_EQ(-1687.5, time.drift) << "half of the 3375 samples the clock is behind, not near 2^63";
    EXPECT_GT(time.dspDeltaTime, 0.0f);
    EXPECT_LT(time.dspDeltaTime, kFrame) << "the smoothed clock slows down towards the audio clock";
    EXPECT_EQ(audio.clock, time.predictedClock) << "a prediction more than two buffers ahead jumps back";
}

TEST(DirectorFrameTime, AnOutputWithoutARateLeavesTheDSPGraphsStill)
{
    FakeAudioClock audio;
    audio.rate = 0;
    audio.clock = 1000;
    DirectorFrameTime time;
    time.SampleTime(0.01f, 0.01f, false, &audio);
    // The second sample matters: the first only sets the starting clock, while this one has to
    // produce a delta with a rate of 0 to divide by.
    time.SampleTime(0.01f, 0.01f, false, &audio);
    EXPECT_EQ(0.0f, time.dspDeltaTime);
    EXPECT_FALSE(std::isnan(time.dspDeltaTime));
}
} // namespace DirectorFrameTimeTestsFile
