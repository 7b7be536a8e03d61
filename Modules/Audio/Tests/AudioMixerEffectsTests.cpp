/*
 * Calls the mixer's effect callbacks directly on hand-built effect states, with no audio system
 * running, and compares the samples and meters with values computed separately. State carries the
 * sample rate, effect data and side-chain; Duck and Fader wrap it for the two effects that need
 * more setting up. Sample buffers are interleaved, one float per channel within each frame. What
 * an effect learns in one block, such as its current volume or countdown, stays in its data, so
 * consecutive calls on one object continue from each other.
 */
#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/mixer/AudioMixerEffects.h"
#include "Modules/Audio/Public/mixer/AudioMixerRuntime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace AudioMixerEffectsTestsFile
{
    using namespace audio::mixer;

    // An effect state as the adapter would hand it over.
    struct State
    {
        AudioEffectStateInternal s{};
        State(uint32_t rate, void* data, float* sideChain = nullptr, size_t capacity = 0)
        {
            // Clears the whole struct before the few fields below are filled in, so that whatever
            // the constructor does not set is zero or null. It has to come first, or it would wipe
            // those fields.
            std::memset(static_cast<void*>(&s), 0, sizeof(s));
            s.structSize = sizeof(ZeltoAudioEffectState);
            s.sampleRate = rate;
            s.effectData = data;
            s.sideChainBuffer = sideChain;
            // Counted in floats, not in frames or bytes: four stereo frames make a capacity of 8.
            s.sideChainCapacity = capacity;
        }
    };

    // Puts the same value on each channel of a frame and starts at phase 0. The rate is fixed at
    // 48000, so 480 Hz repeats every 100 frames.
    std::vector<float> Sine(size_t frames, int channels, double hz, float amplitude)
    {
        std::vector<float> v(frames * size_t(channels));
        for (size_t f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                v[f * size_t(channels) + size_t(c)] = float(amplitude * std::sin(2.0 * M_PI * hz * double(f) / 48000.0));
        return v;
    }

    // The duck's law in double precision, written from its description.
    std::vector<double> DuckReference(const std::vector<float>& in, const std::vector<float>& side, int channels,
                                      double rate, const double p[7])
    {
        // Share of the remaining distance the detector covers per frame so that 99 % of a jump is
        // covered after the given time. For 0.01 s at 48000 Hz the product is 480 frames and the
        // share 1 - 0.01^(1/480), about 0.0096. A time of zero gives 1, which follows the input at
        // once and avoids the division.
        const auto coefficient = [rate](double seconds) {
            const double product = seconds * rate;
            return product > 0 ? 1.0 - std::pow(0.0099999905, 1.0 / product) : 1.0;
        };
        const double attack = coefficient(p[2]), release = coefficient(p[3]);
        // Make-up is an amplitude gain, hence dB / 20: 3 dB gives about 1.41. k replaces a knee of
        // 0 only to keep the division in kneeFactor defined.
        const double makeup = std::pow(10.0, p[4] * 0.05), kneeDB = p[5], k = kneeDB > 0 ? kneeDB : 1;
        // The detector works on squared samples, hence dB / 10 here. With a threshold of -20 dB m
        // is 100, which puts t at 1 exactly on the threshold; a knee of 6 dB gives o of about
        // 0.25, so the knee runs from 6 dB below to 6 dB above it.
        const double m = std::pow(10.0, -0.1 * p[0]), o = std::pow(10.0, -0.1 * kneeDB);
        // The half turns a power ratio into an amplitude gain: ratio 4 gives e = -0.375.
        // kneeFactor makes the curve meet the straight part: for a 6 dB knee, u is 12 at the upper
        // edge and 144 x kneeFactor is -0.225, the same exponent of ten that t^e has there.
        const double e = (1.0 / p[1] - 1.0) * 0.5, kneeFactor = e * 0.025 / k;
        // The gain starts at 0, not at the make-up gain, so the output fades in over the first
        // frames. The countdown of 0 makes the first frame compute a target.
        double level = 0, gain = 0, step = 0;
        int countdown = 0;
        std::vector<double> out(in.size());
        for (size_t f = 0; f < in.size() / size_t(channels); ++f)
        {
            // The loudest squared value among the frame's channels drives one common gain, so the
            // balance between channels is kept.
            double detection = 1e-11;
            for (int c = 0; c < channels; ++c)
            {
                const double x = in[f * channels + c], s = side.empty() ? 0.0 : side[f * channels + c];
                // p[6] blends the detector's source: 0 hears the input alone, 1 the side-chain
                // alone. An empty side buffer counts as silence.
                const double v = x + (s - x) * p[6];
                detection = std::max(detection, v * v);
            }
            level += (detection - level) * (detection > level ? attack : release) + 1e-16;
            // A target is worked out once per 8 frames and the gain moves there in eighths,
            // reaching it on the last frame before the next target.
            if (--countdown <= 0)
            {
                countdown = 8;
                const double t = m * level;
                double target;
                if (t < o)
                    target = makeup;
                else if (t < 1 / o)
                {
                    const double u = 10 * std::log10(t) + kneeDB;
                    target = makeup * std::pow(10.0, u * kneeFactor * u);
                }
                else
                    target = makeup * std::pow(t, e);
                step = (target - gain) * 0.125;
            }
            gain += step;
            for (int c = 0; c < channels; ++c)
                out[f * channels + c] = gain * in[f * channels + c];
        }
        return out;
    }

    // Pairs the create and destroy callbacks around one state, so each instance has a detector and
    // gain of its own.
    struct Duck
    {
        State state{48000, nullptr};
        Duck() { AudioMixerDuckingCreateCallback(&state.s); }
        ~Duck() { AudioMixerDuckingDestroyCallback(&state.s); }
        // The order is the one DuckReference reads: threshold in dB, ratio, attack and release in
        // seconds, make-up in dB, knee in dB, side-chain mix.
        void Set(const double p[7])
        {
            for (int i = 0; i < 7; ++i)
                AudioMixerDuckingSetParameterCallback(&state.s, i, float(p[i]));
        }
    };

    TEST(AudioMixerEffects, TheDuckFollowsItsSideChainAsTheLawComputes)
    {
        const int channels = 2;
        const size_t frames = 1024;
        const std::vector<float> in = Sine(frames, channels, 440, 0.25f);
        std::vector<float> side = Sine(frames, channels, 110, 0.9f);
        // With a mix of 1 only the side signal is detected. Its peak power, 0.9 squared or 0.81,
        // lies about 19 dB above the -20 dB threshold, so the duck has plenty to do.
        const double p[7] = {-20, 4, 0.01, 0.05, 3, 6, 1};
        Duck duck;
        duck.Set(p);
        duck.state.s.sideChainBuffer = side.data();
        duck.state.s.sideChainCapacity = side.size();
        std::vector<float> out(in.size());
        ASSERT_EQ(AudioMixerDuckingProcessCallback(&duck.state.s, const_cast<float*>(in.data()), out.data(), frames,
                                                   channels, channels),
                  0);
        const std::vector<double> reference = DuckReference(in, side, channels, 48000, p);
        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR(out[i], reference[i], 2e-4) << i;
        // The loud side-chain pulls the gain well below the make-up gain.
        float buffer[2] = {};
        AudioMixerDuckingGetFloatBufferCallback(&duck.state.s, "", buffer, 2);
        EXPECT_LT(buffer[1], 3.0f - 6.0f) << "gain in dB after the block";
        EXPECT_GT(buffer[0], -20.0f) << "detector level in dB";
    }

    TEST(AudioMixerEffects, ADuckWithoutSideChainMixHearsOnlyItsOwnInput)
    {
        const int channels = 2;
        const std::vector<float> quiet = Sine(512, channels, 440, 0.01f);
        std::vector<float> loudSide = Sine(512, channels, 220, 1.0f);
        const double p[7] = {-10, 2, 0.1, 0.3, 0, 10, 0};
        // Two instances with equal settings, differing only in the side-chain they are handed. At
        // mix 0 the loud side signal is multiplied away, so the outputs must match exactly rather
        // than nearly.
        Duck withSide, without;
        withSide.Set(p);
        without.Set(p);
        withSide.state.s.sideChainBuffer = loudSide.data();
        withSide.state.s.sideChainCapacity = loudSide.size();
        std::vector<float> a(quiet.size()), b(quiet.size());
        AudioMixerDuckingProcessCallback(&withSide.state.s, const_cast<float*>(quiet.data()), a.data(), 512, channels, channels);
        AudioMixerDuckingProcessCallback(&without.state.s, const_cast<float*>(quiet.data()), b.data(), 512, channels, channels);
        EXPECT_EQ(a, b);
    }

    TEST(AudioMixerEffects, DuckTimeConstantsDoNotDependOnTheChannelCount)
    {
        // The same mono signal on one channel and duplicated on six: the
        // detector sees the same loudest value per frame, so the gain curve
        // must be the same.
        const std::vector<float> mono = Sine(2048, 1, 300, 0.8f);
        std::vector<float> six(mono.size() * 6);
        for (size_t f = 0; f < mono.size(); ++f)
            for (int c = 0; c < 6; ++c)
                six[f * 6 + c] = mono[f];
        const double p[7] = {-30, 6, 0.02, 0.02, 0, 0, 0};
        Duck one, many;
        one.Set(p);
        many.Set(p);
        std::vector<float> outOne(mono.size()), outMany(six.size());
        AudioMixerDuckingProcessCallback(&one.state.s, const_cast<float*>(mono.data()), outOne.data(), 2048, 1, 1);
        AudioMixerDuckingProcessCallback(&many.state.s, six.data(), outMany.data(), 2048, 6, 6);
        // The last of the six channels is compared. A detector that advanced once per sample
        // instead of once per frame would settle six times as fast in the second run and show up
        // here.
        for (size_t f = 0; f < mono.size(); ++f)
            ASSERT_FLOAT_EQ(outOne[f], outMany[f * 6 + 5]) << f;
    }

    // The group data is both the fader's setting and its readout: the tests set flags and volumes,
    // run blocks, then read volumes, meters and countdown back. It outlives each Run, so a second
    // Run picks up where the first ended.
    struct Fader
    {
        ChannelGroupData data;
        State state{48000, &data};
        explicit Fader(int32_t flags, float current, float target)
        {
            // The flags and volumes are written after the clearing and setup, so that neither can
            // overwrite what the test asked for.
            data.Clear();
            SetupChannelGroupData(data, 48000);
            data.flags = flags;
            data.currentVolume = current;
            data.targetVolume = target;
        }
        std::vector<float> Run(const std::vector<float>& in, int channels)
        {
            std::vector<float> out(in.size());
            AudioMixerFaderProcessCallback(&state.s, const_cast<float*>(in.data()), out.data(),
                                           unsigned(in.size() / size_t(channels)), channels, channels);
            return out;
        }
    };

    TEST(AudioMixerEffects, TheFaderRampsLinearlyFromCurrentToTarget)
    {
        Fader fader(kApplyVolume, 1.0f, 0.5f);
        const std::vector<float> ones(4 * 2, 1.0f);
        const std::vector<float> out = fader.Run(ones, 2);
        // step (0.5 - 1) / 4 per frame, starting at the current volume.
        const float expected[4] = {1.0f, 0.875f, 0.75f, 0.625f};
        for (int f = 0; f < 4; ++f)
        {
            EXPECT_FLOAT_EQ(out[2 * f], expected[f]);
            EXPECT_FLOAT_EQ(out[2 * f + 1], expected[f]);
        }
        // The ramp stops one step short of the target. A further block would start at 0.625 with a
        // step of (0.5 - 0.625) / 4, so the volume closes in on 0.5 over several blocks.
        EXPECT_FLOAT_EQ(fader.data.currentVolume.load(), 0.625f) << "the current volume ends at the last gain used";
    }

    TEST(AudioMixerEffects, TheFaderPassesThroughOnlyWhenCurrentAndTargetAreAtUnity)
    {
        const std::vector<float> ones(8, 1.0f);
        {
            // Both volumes lie within 0.0005 of unity, close enough for an exact copy; a ramp
            // between them would alter the samples.
            Fader atUnity(kApplyVolume, 1.0005f, 0.9995f);
            EXPECT_EQ(atUnity.Run(ones, 1), ones);
        }
        {
            // Coming back up to 1 from 0.5: the ramp still runs.
            Fader rising(kApplyVolume, 0.5f, 1.0f);
            const std::vector<float> out = rising.Run(ones, 1);
            EXPECT_FLOAT_EQ(out[0], 0.5f);
            // The step is (1 - 0.5) / 8 = 0.0625, so the last frame gets 0.9375. A fader that
            // looked at the target alone would have copied the input.
            EXPECT_FLOAT_EQ(out[7], 0.5f + 7 * 0.0625f);
        }
        {
            Fader noFlag(0, 0.25f, 0.25f);
            EXPECT_EQ(noFlag.Run(ones, 1), ones) << "without the apply-volume flag the fader copies";
        }
    }

    TEST(AudioMixerEffects, MetersFollowRMSAndPeakOfNoMoreThanEightChannels)
    {
        Fader fader(kMeter, 1.0f, 1.0f);
        const int channels = 10;
        const size_t frames = 256;
        std::vector<float> in(frames * channels, 0.0f);
        for (size_t f = 0; f < frames; ++f)
        {
            in[f * channels + 2] = 0.5f;  // metered
            in[f * channels + 9] = 1.0f;  // beyond the eighth channel
        }
        fader.Run(in, channels);
        // RMS of a constant 0.5: r_n = 0.25 (1 - (1 - c)^n) (plus the tiny
        // denormal guard).
        const double c = fader.data.rmsCoefficient;
        // maxRMS holds the mean square, without the root: a constant 0.5 tends to 0.25, not to
        // 0.5.
        const double rms = 0.25 * (1.0 - std::pow(1.0 - c, double(frames)));
        EXPECT_NEAR(fader.data.maxRMS.load(), rms, 1e-6);
        EXPECT_NEAR(fader.data.maxHeldRMS.load(), rms, 1e-6);
        EXPECT_FLOAT_EQ(fader.data.maxPeak.load(), 0.5f) << "channel 9 (peak 1) is not metered";
        EXPECT_FLOAT_EQ(fader.data.maxHeldPeak.load(), 0.5f);
        // Silence afterwards: the peak falls by the fall factor per frame,
        // the held peak stays for the hold length.
        const std::vector<float> silence(4 * channels, 0.0f);
        fader.Run(silence, channels);
        const double fall = fader.data.peakFallFactor;
        EXPECT_NEAR(fader.data.maxPeak.load(), 0.5 * std::pow(fall, 4), 1e-6);
        EXPECT_FLOAT_EQ(fader.data.maxHeldPeak.load(), 0.5f);
    }

    TEST(AudioMixerEffects, SilenceDetectionTracksTheLevelAndCountsDownByFrames)
    {
        Fader fader(kDetectSilence, 1.0f, 1.0f);
        // Chosen to outlast the first block of 256 frames but not the second: 300 - 256 leaves 44,
        // and 44 - 256 is held at 0.
        fader.data.suspensionCountdown = 300;
        const std::vector<float> ones(256, 1.0f);
        fader.Run(ones, 1);
        EXPECT_EQ(fader.data.suspensionCountdown.load(), 44);
        EXPECT_GT(fader.data.level.load(), 0.0f);
        fader.Run(ones, 1);
        EXPECT_EQ(fader.data.suspensionCountdown.load(), 0) << "never below 0";
        // -1 means suspended, which differs from a countdown that has run out at 0, so processing
        // must not change it.
        fader.data.suspensionCountdown = -1;
        fader.Run(ones, 1);
        EXPECT_EQ(fader.data.suspensionCountdown.load(), -1) << "a suspended mixer's mark stays";
    }

    TEST(AudioMixerEffects, ASendAddsItsRampedInputIntoTheSideChainAndCopiesItsInput)
    {
        // The side buffer starts at 1 rather than 0 so that adding to it can be told from
        // overwriting it.
        std::vector<float> side(8, 1.0f);
        SendLevels levels;
        levels.currentLevel = 0.0f;
        levels.targetLevel = 1.0f;
        State state(48000, &levels, side.data(), side.size());
        const std::vector<float> in = {2, 2, 2, 2, 2, 2, 2, 2};
        std::vector<float> out(8);
        AudioMixerSendProcessCallback(&state.s, const_cast<float*>(in.data()), out.data(), 4, 2, 2);
        EXPECT_EQ(out, in);
        // This ramp advances per sample, not per frame as the fader's does: the step is 1 / 8 over
        // 4 x 2 samples. Sample 3 adds 2 x 3/8 to the 1 already there and gives 1.75.
        for (size_t i = 0; i < 8; ++i)
            EXPECT_FLOAT_EQ(side[i], 1.0f + 2.0f * float(i) / 8.0f) << i;
        EXPECT_FLOAT_EQ(levels.currentLevel.load(), 7.0f / 8.0f);

        // At level 0 and not bypassed: still a copy, nothing added.
        SendLevels zero;
        zero.currentLevel = 0.0f;
        zero.targetLevel = 0.0f;
        State silent(48000, &zero, side.data(), side.size());
        // A copy taken after the first send, so the comparison shows that the second one left the
        // buffer untouched.
        const std::vector<float> before = side;
        AudioMixerSendProcessCallback(&silent.s, const_cast<float*>(in.data()), out.data(), 4, 2, 2);
        EXPECT_EQ(out, in);
        EXPECT_EQ(side, before);
    }

    TEST(AudioMixerEffects, AReceiveAddsTheSideChainToItsInputWithinTheBuffer)
    {
        std::vector<float> side = {0.5f, 0.25f, 0.125f, 1.0f};
        State state(48000, nullptr, side.data(), side.size());
        const std::vector<float> in = {1, 1, 1, 1, 1, 1};
        std::vector<float> out(6);
        // Three frames of two channels against a buffer of four floats: the
        // last two samples have no side-chain to add.
        AudioMixerReceiveProcessCallback(&state.s, const_cast<float*>(in.data()), out.data(), 3, 2, 2);
        EXPECT_EQ(out, (std::vector<float>{1.5f, 1.25f, 1.125f, 2.0f, 1.0f, 1.0f}));
    }

    TEST(AudioMixerEffects, TheBuiltInDefinitionsCarryTheirNamesFlagsAndParameters)
    {
        EXPECT_STREQ(GetDuckVolumeDefinition().name, "Duck Volume");
        EXPECT_EQ(GetDuckVolumeDefinition().flags, uint64_t(kZeltoAudioEffectFlagIsSideChainTarget));
        // This one stops the test on failure, because the checks after it index paramDefs up to 6.
        ASSERT_EQ(GetDuckVolumeDefinition().numParameters, 7u);
        EXPECT_STREQ(GetDuckVolumeDefinition().paramDefs[6].name, "Sidechain Mix");
        EXPECT_EQ(GetDuckVolumeDefinition().paramDefs[6].displayScale, 100.0f);
        EXPECT_EQ(GetDuckVolumeDefinition().paramDefs[2].displayExponent, 3.0f);
        EXPECT_STREQ(GetReceiveDefinition().name, "Receive");
        EXPECT_EQ(GetReceiveDefinition().flags, uint64_t(kZeltoAudioEffectFlagIsSideChainTarget));
        EXPECT_STREQ(GetSendDefinition().name, "Send");
        EXPECT_STREQ(GetEmbeddedFaderDefinition().name, "EmbeddedFader");
        EXPECT_STREQ(GetVUFaderDefinition().name, "VUFader");
    }
}
