/*
 * Checks what a source works out per frame, how its groups and filters are wired, and which
 * samples finally come out. The tests set a source's fields directly, call CacheFrameParameters or
 * AssignProps to fill the cached record, and read it through GetCache; ApplyCachedParameters then
 * carries that record to a voice. Sound runs from the voice into the dry group, on into the wet
 * group with its filters, and from there to a mixer group or the manager's output. The manager is
 * declared ahead of the sources so that it is destroyed after them.
 */
#include "Modules/Audio/Public/AudioEffectDefinitions.h"
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/AudioSource.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Tests/AudioMixerTestSupport.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Misc/Plugins.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

namespace AudioSourceTestsFile
{
    using namespace audio_test;

    // A curve with one key has the same value at any distance, so the number in a test case is the
    // number the source uses.
    void SetSingleKey(AnimationCurveTpl<float>& curve, float value)
    {
        AnimationCurveTpl<float>::Keyframe key(0.0f, value);
        // Assign takes a range, and the address one past the single key is its end.
        curve.Assign(&key, &key + 1);
    }

    // Registers a listener for the length of a scope. The manager is given the address of the
    // state member, so this object must stay where it was built and must go before the manager
    // does.
    struct Listener
    {
        AudioListenerState state;
        explicit Listener(AudioManager* manager) : m_Manager(manager) { manager->GetListeners().push_back(&state); }
        // Empties the whole list and not just its own entry, so two of these must not overlap on
        // one manager.
        ~Listener() { m_Manager->GetListeners().clear(); }
        AudioManager* m_Manager;
    };

    TEST(AudioSource, RolloffTable)
    {
        ScopedAudioManager audio;
        Listener listener(audio.Manager());
        struct Case
        {
            int32_t mode;
            float minD, maxD, rolloffScale, distance, expected;
        };
        // Linear rolloff at 15 between 10 and 20 gives (20 - 15) / (20 - 10) = 0.5, and the custom
        // curve is read at 5 / 10. The rows with equal or zero distances cover the divisions that
        // would have a zero divisor: linear and custom then give full volume, logarithmic with a
        // zero minimum gives silence. Mode 7 is none of the known modes and leaves the volume
        // alone.
        const Case cases[] = {
            {AudioSource::kRolloffLogarithmic, 1, 500, 1, 1, 1.0f},
            {AudioSource::kRolloffLogarithmic, 1, 500, 1, 4, 0.25f},
            {AudioSource::kRolloffLogarithmic, 2, 500, 1, 1, 1.0f},  // inside min: clamped to 1
            {AudioSource::kRolloffLogarithmic, 1, 500, 2, 4, 1.0f / 7.0f},  // 1 + 2 x (4 - 1)
            {AudioSource::kRolloffLogarithmic, 0, 500, 1, 3, 0.0f},
            {AudioSource::kRolloffLinear, 10, 20, 1, 15, 0.5f},
            {AudioSource::kRolloffLinear, 10, 20, 1, 25, 0.0f},
            {AudioSource::kRolloffLinear, 10, 10, 1, 5, 1.0f},
            {AudioSource::kRolloffCustom, 0, 10, 1, 5, 0.5f},  // the curve runs 1 -> 0 over 0..1
            {AudioSource::kRolloffCustom, 0, 0, 1, 5, 1.0f},
            {7, 1, 10, 1, 5, 1.0f},
        };
        for (const Case& c : cases)
        {
            AudioSource source;
            source.m_RolloffMode = c.mode;
            source.m_MinDistance = c.minD;
            source.m_MaxDistance = c.maxD;
            // The scale belongs to the manager and would carry over from the previous case, so it
            // is set for each one before the source caches.
            audio.Manager()->SetRolloffScale(c.rolloffScale);
            // The listener stands at the origin, so the x coordinate is the distance.
            source.SetWorldTransform({c.distance, 0, 0}, nullptr);
            source.CacheFrameParameters();
            EXPECT_FLOAT_EQ(source.GetCache().distance, c.distance);
            EXPECT_NEAR(source.GetCache().attenuation, c.expected, 2e-3)
                << "mode " << c.mode << " min " << c.minD << " max " << c.maxD << " at " << c.distance;
        }
        audio.Manager()->SetRolloffScale(1.0f);
    }

    TEST(AudioSource, WithoutAListenerTheDistanceIsZero)
    {
        ScopedAudioManager audio;
        AudioSource withMin;
        withMin.m_MinDistance = 1.0f;
        withMin.SetWorldTransform({30, 0, 0}, nullptr);
        withMin.CacheFrameParameters();
        // The source is 30 units out, but with no listener to measure from the distance is taken
        // as 0, which is inside the minimum and so gives full volume.
        EXPECT_EQ(withMin.GetCache().distance, 0.0f);
        EXPECT_EQ(withMin.GetCache().attenuation, 1.0f);
        // The relative position is not left at zero: it points one unit along z, which gives it a
        // direction even without a listener.
        EXPECT_EQ(withMin.GetCache().relativePosition.z, 1.0f);
        AudioSource noMin;
        noMin.m_MinDistance = 0.0f;
        noMin.CacheFrameParameters();
        // A zero minimum silences the source even at distance 0, so being at the listener's place
        // does not by itself mean full volume.
        EXPECT_EQ(noMin.GetCache().attenuation, 0.0f);
    }

    TEST(AudioSource, DopplerTable)
    {
        ScopedAudioManager audio;
        Listener listener(audio.Manager());
        struct Case
        {
            // The pitch is (340 + speed x level x factor) / 340, then mixed with 1 by the blend:
            // at 34 and a blend of 0.5 it is 0.5 + 0.5 x 1.1 = 1.05. At -1000 the formula would
            // give about -1.94, so the last row expects the small positive floor instead of a
            // negative pitch.
            float blend, level, factor, speedTowardListener;
            float expected;
        };
        // The source at x = 10 moving along x; the listener at the origin.
        const Case cases[] = {
            {1, 1, 1, 34, (340.0f + 34.0f) / 340.0f},     // approaching: higher
            {1, 1, 1, -34, (340.0f - 34.0f) / 340.0f},    // receding: lower
            {1, 2, 1, 34, (340.0f + 68.0f) / 340.0f},     // level scales the speed
            {1, 1, 0.5f, 34, (340.0f + 17.0f) / 340.0f},  // so does the manager's factor
            {0.5f, 1, 1, 34, 0.5f + 0.5f * (374.0f / 340.0f)},
            {0, 1, 1, 34, 1.0f},
            {1, 0, 1, 34, 1.0f},
            {1, 1, 1, -1000, 0.5f * 0.0f + 1.0f * 0.000001f},
        };
        for (const Case& c : cases)
        {
            AudioSource source;
            SetSingleKey(source.m_SpatialBlendCurve, c.blend);
            source.m_DopplerLevel = c.level;
            audio.Manager()->SetDopplerFactor(c.factor);
            // The source is on the positive x side, so moving toward the listener means a negative
            // x velocity.
            const FMOD::Vector velocity{-c.speedTowardListener, 0, 0};
            source.SetRigidbodyVelocity(&velocity);
            source.SetWorldTransform({10, 0, 0}, nullptr);
            source.CacheFrameParameters();  // the first pass caches the level
            source.CacheFrameParameters();
            EXPECT_NEAR(source.GetCache().dopplerPitch, c.expected, 1e-5) << c.blend << " " << c.level << " " << c.factor
                                                                          << " " << c.speedTowardListener;
        }
        audio.Manager()->SetDopplerFactor(1.0f);
    }

    TEST(AudioSource, ANewDopplerLevelCountsFromTheSecondPass)
    {
        ScopedAudioManager audio;
        Listener listener(audio.Manager());
        AudioSource source;
        SetSingleKey(source.m_SpatialBlendCurve, 1.0f);
        const FMOD::Vector velocity{-34, 0, 0};
        source.SetRigidbodyVelocity(&velocity);
        source.SetWorldTransform({10, 0, 0}, nullptr);
        // Two passes with level 0 make sure that 0 is the cached level before it is changed,
        // whatever the source started with.
        source.m_DopplerLevel = 0.0f;
        source.CacheFrameParameters();
        source.CacheFrameParameters();
        EXPECT_EQ(source.GetCache().dopplerPitch, 1.0f);
        source.m_DopplerLevel = 1.0f;
        // This pass still computes the pitch from the cached 0 and stores the new level only for
        // the next pass. Anyone reordering the steps within a pass changes this result.
        source.CacheFrameParameters();
        EXPECT_EQ(source.GetCache().dopplerPitch, 1.0f) << "the pass uses the level the previous pass cached";
        source.CacheFrameParameters();
        EXPECT_NEAR(source.GetCache().dopplerPitch, 374.0f / 340.0f, 1e-5);
    }

    TEST(AudioSource, ReverbZoneMixTable)
    {
        ScopedAudioManager audio;
        struct Case
        {
            float mix;
            bool bypass;
            float cachedMix;
            int32_t room;
        };
        // The mix is held between 0 and 1.1. Up to 1 the room level is 2000 x log10(mix) in
        // hundredths of a decibel, so 0.5 gives -602, and a mix of 0 gives the floor of -10000
        // instead of a logarithm of zero. Above 1 the level climbs to 1000 at 1.1. Bypassing the
        // zones acts like a mix of 0.
        const Case cases[] = {{1.1f, false, 1.1f, 1000}, {2.0f, false, 1.1f, 1000}, {1.0f, false, 1.0f, 0},
                              {0.5f, false, 0.5f, -602}, {0.0f, false, 0.0f, -10000}, {-1.0f, false, 0.0f, -10000},
                              {0.5f, true, 0.0f, -10000}};
        for (const Case& c : cases)
        {
            AudioSource source;
            SetSingleKey(source.m_ReverbZoneMixCurve, c.mix);
            source.m_BypassReverbZones = c.bypass;
            source.CacheFrameParameters();
            EXPECT_FLOAT_EQ(source.GetCache().reverbZoneMix, c.cachedMix) << c.mix;
            // The tolerance of 1 covers rounding, since the exact value for 0.5 is about -602.06.
            EXPECT_NEAR(source.GetCache().reverbRoomLevel, c.room, 1) << c.mix;
        }
    }

    TEST(AudioSource, PropertiesAreBroughtIntoRange)
    {
        ScopedAudioManager audio;
        struct Case
        {
            int32_t priority;
            float minD, maxD, pan, volume, doppler;
            int32_t priorityOut;
            float minOut, maxOut, panOut, volumeOut, dopplerOut;
        };
        // The first row goes over the upper limits, the second below the lower ones, and the third
        // must pass through unchanged. A minimum distance above the maximum is pulled down to it:
        // 12 and 10 become 10 and 10.
        const Case cases[] = {{300, 12, 10, 2, 3, 9, 256, 10, 10, 1, 1, 5},
                              {-3, -1, 10, -2, -1, -1, 0, 0, 10, -1, 0, 0},
                              {100, 2, 8, 0.5f, 0.5f, 1, 100, 2, 8, 0.5f, 0.5f, 1}};
        for (const Case& c : cases)
        {
            AudioSource source;
            source.m_Priority = c.priority;
            source.m_MinDistance = c.minD;
            source.m_MaxDistance = c.maxD;
            source.m_StereoPan = c.pan;
            source.m_Volume = c.volume;
            source.m_DopplerLevel = c.doppler;
            // The corrected values are written back into the public fields, so later code reads
            // them there, and the priority is copied to the cached record as well.
            source.AssignProps();
            EXPECT_EQ(source.m_Priority, c.priorityOut);
            EXPECT_EQ(source.m_MinDistance, c.minOut);
            EXPECT_EQ(source.m_MaxDistance, c.maxOut);
            EXPECT_EQ(source.m_StereoPan, c.panOut);
            EXPECT_EQ(source.m_Volume, c.volumeOut);
            EXPECT_EQ(source.m_DopplerLevel, c.dopplerOut);
            EXPECT_EQ(source.GetCache().priority, c.priorityOut);
        }
    }

    TEST(AudioSource, ARefusedPitchKeepsTheOldOne)
    {
        ScopedAudioManager audio;
        AudioSource source;
        source.m_InstanceID = 77;
        // A pitch that is neither 1 nor 0 shows that a refusal keeps the previous value and does
        // not fall back to a default.
        source.SetPitch(1.5f);
        ScopedLogCapture log;
        source.SetPitch(std::nanf(""));
        source.SetPitch(INFINITY);
        EXPECT_TRUE(log.Contains("Attempt to set pitch to NaN value in AudioSource::SetPitch ignored!"));
        EXPECT_TRUE(log.Contains("Attempt to set pitch to infinite value in AudioSource::SetPitch ignored!"));
        EXPECT_EQ(source.m_Pitch, 1.5f);
        // With these three fields set the clip cannot be played backwards, so a negative pitch is
        // refused with a message and 1.5 stays.
        source.m_HasClip = true;
        source.m_ClipCompressionFormat = 1;
        source.m_ClipLoadType = 1;
        source.SetPitch(-1.0f);
        EXPECT_TRUE(log.Contains("Attempt to set pitch to a negative value"));
        EXPECT_EQ(source.m_Pitch, 1.5f);
        // Only the load type changes here while the compression format stays, so the load type
        // alone decides that the same pitch is now accepted.
        source.m_ClipLoadType = 0;
        source.SetPitch(-1.0f);
        EXPECT_EQ(source.m_Pitch, -1.0f) << "a decompressed clip plays backwards";
    }

    // A script filter whose unit halves the signal.
    class HalfFilter : public AudioScriptFilter
    {
    public:
        explicit HalfFilter(FMOD::System* system) : m_System(system) {}
        // The filter owns its unit, so it must outlive a source that has the unit in its chain.
        // Declaring the filter before the source ensures that.
        ~HalfFilter() override
        {
            if (m_DSP != nullptr)
                m_DSP->release();
        }
        FMOD::DSP* GetOrCreateDSP() override
        {
            // The unit is made on the first request and the same one is returned afterwards, so
            // configuring a source again does not add a second unit.
            if (m_DSP == nullptr)
            {
                FMOD::DSPDescription d{};
                std::strcpy(d.name, "Half");
                d.read = [](FMOD::DSPState*, float* in, float* out, unsigned int length, int inChannels, int) {
                    // The buffers are interleaved, so there are length x channels samples. The
                    // output is taken to have as many channels as the input.
                    for (size_t i = 0; i < size_t(length) * size_t(inChannels); ++i)
                        out[i] = in[i] * 0.5f;
                    return FMOD::kOK;
                };
                m_System->createDSP(&d, &m_DSP);
            }
            return m_DSP;
        }
        // Gives null until the unit has been requested once, and does not create it.
        FMOD::DSP* GetDSP() override { return m_DSP; }

    private:
        FMOD::System* m_System;
        FMOD::DSP* m_DSP = nullptr;
    };

    TEST(AudioSource, GroupsHangUnderTheOutputAndConfiguringTwiceChangesNothing)
    {
        ScopedAudioManager audio;
        // Declared before the source so that it is destroyed after it.
        AudioFilter disabled(FMOD::kDSPTypeMixer, false);
        AudioSource source;
        source.AddFilterComponent(&disabled);
        source.CreateFMODGroups();
        ASSERT_NE(source.GetDryGroup(), nullptr);
        FMOD::ChannelGroup* parent = nullptr;
        source.GetDryGroup()->getParentGroup(&parent);
        EXPECT_EQ(parent, source.GetWetGroup());
        source.GetWetGroup()->getParentGroup(&parent);
        EXPECT_EQ(parent, audio.Manager()->GetDefaultOutputGroup()) << "selector clear: the second of the pair";
        ASSERT_NE(disabled.GetDSP(), nullptr);
        // Starts as the opposite of what is expected, so a call that writes nothing cannot pass
        // the check.
        bool bypass = false;
        disabled.GetDSP()->getBypass(&bypass);
        EXPECT_TRUE(bypass) << "a disabled filter's unit is made bypassed";
        FMOD::DSP* head = nullptr;
        source.GetWetGroup()->getDSPHead(&head);
        // The only filter sits at the head of the wet group, where it processes whatever the dry
        // group passes up.
        EXPECT_EQ(head, disabled.GetDSP());

        std::vector<std::string> log;
        audio.System()->SetCallLog(&log);
        // A second configuration of an unchanged source must leave the wet group where it was.
        source.ConfigureFMODGroups();
        audio.System()->SetCallLog(nullptr);
        source.GetWetGroup()->getParentGroup(&parent);
        EXPECT_EQ(parent, audio.Manager()->GetDefaultOutputGroup());

        // With effects bypassed the dry group leaves the wet group and hangs directly under an
        // output. The listener bypass and the selector decide which of the manager's outputs that
        // is, here number 2.
        source.m_BypassEffects = true;
        source.m_BypassListenerEffects = true;
        source.SetOutputSelector(true);
        source.ConfigureFMODGroups();
        source.GetDryGroup()->getParentGroup(&parent);
        EXPECT_EQ(parent, audio.Manager()->GetOutputGroup(2)) << "bypassing effects: dry straight to the output";
        source.SetEffectActiveState(true);
        bool active = true;
        disabled.GetDSP()->getActive(&active);
        EXPECT_FALSE(active) << "filters stay in the wet group but inactive";
    }

    TEST(AudioSource, AMixerGroupWithoutARuntimeFallsBackToTheManagersOutput)
    {
        ScopedAudioManager audio;
        TestMixer mixer(SmallMixerDescription());
        mixer.m_NoConstant = true;
        AudioSource source;
        source.SetOutputAudioMixerGroup(mixer.Group(1));
        ScopedLogCapture log;
        source.CreateFMODGroups();
        FMOD::ChannelGroup* parent = nullptr;
        source.GetWetGroup()->getParentGroup(&parent);
        // The mixer group was assigned but has no channel group to offer, so the wet group hangs
        // under the same default output as if none had been set.
        EXPECT_EQ(parent, audio.Manager()->GetDefaultOutputGroup());
    }

    TEST(AudioSource, CachedParametersReachTheVoice)
    {
        ScopedAudioManager audio;
        Listener listener(audio.Manager());
        AudioSource source;
        // These values are picked to tell the results apart: the spread of 0.25 becomes 0.25 x 360
        // = 90 degrees, and the distance of 10 out of 20 gives a rolloff of 0.5.
        SetSingleKey(source.m_SpatialBlendCurve, 0.5f);
        SetSingleKey(source.m_SpreadCurve, 0.25f);
        source.m_RolloffMode = AudioSource::kRolloffLinear;
        source.m_MinDistance = 0;
        source.m_MaxDistance = 20;
        source.m_Priority = 40;
        source.SetWorldTransform({10, 0, 0}, nullptr);
        source.CacheFrameParameters();

        SoundChannel voice = SoundChannel::Create(SoundHandle(), true);
        // The description has no read callback. The unit serves only to obtain a real channel
        // whose stored settings can be looked at.
        FMOD::DSPDescription silent{};
        std::strcpy(silent.name, "Silent");
        FMOD::DSP* dsp = nullptr;
        audio.System()->createDSP(&silent, &dsp);
        FMOD::Channel* channel = nullptr;
        // Starts paused, since the test looks at settings and not at sound.
        audio.System()->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, true, &channel);
        voice->SetFMODChannel(channel);
        // The result says whether the voice is virtual. One with a real channel is not, unlike the
        // empty voice further down.
        EXPECT_FALSE(source.ApplyCachedParameters(voice));
        EXPECT_FLOAT_EQ(voice->GetPanLevel(), 0.5f);
        EXPECT_FLOAT_EQ(channel->GetStored().spread, 90.0f);
        EXPECT_FLOAT_EQ(channel->GetStored().maxDistance, 20.0f);
        EXPECT_EQ(channel->GetStored().priority, 40);
        EXPECT_FLOAT_EQ(channel->GetStored().position.x, 10.0f);
        // Linear rolloff 0.5 blended by the pan level 0.5: 0.5 x 0.5 + 0.5.
        EXPECT_FLOAT_EQ(voice->GetDistanceVolume(), 0.75f);
        EXPECT_EQ(channel->GetStored().reverb.room, 0) << "mix 1 sends 0 mB";
        EXPECT_TRUE(source.ApplyCachedParameters(SoundChannel())) << "an empty voice counts as virtual";
        // The order matters: the voice stops, the update lets the system act on it, and only then
        // is the unit released that the channel was playing.
        voice->Stop();
        audio.System()->update();
        dsp->release();
    }

    // The whole road: a voice playing a constant into the source's dry
    // group, through a script filter in the wet group, into a mixer group
    // at -6 dB, out of the kit into a WAV file.
    TEST(AudioSource, ASourceThroughAFilterChainAndAMixerGroupReachesTheWavSink)
    {
        // The process id is part of the name, so test runs side by side do not write to the same
        // file.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() / ("tavrin-source-road-" + std::to_string(::getpid()) + ".wav");
        std::vector<float> samples;
        {
            // The inner scope closes the sink and the manager before the file is read back. Two
            // channels and blocks of 256 frames determine the sample counts checked below.
            ScopedAudioManager audio(2, 256);
            FMOD::WavFileOutputSink sink(path.string());
            ASSERT_EQ(audio.System()->setOutput(&sink), FMOD::kOK);
            ASSERT_EQ(audio.System()->startOutput(), FMOD::kOK);

            BakedMixer description = SmallMixerDescription();
            // The level is changed in the description before the mixer is built from it, so it is
            // the value of the starting snapshot.
            description.snapshots[0].values[kMusicVolume] = -6.0f;
            TestMixer mixer(description);
            ASSERT_TRUE(mixer.EnsureValidRuntime());
            // Locals are destroyed in reverse order, so the source goes first, then the filter
            // whose unit it used, then the mixer it was routed to.
            HalfFilter half(audio.System());
            AudioSource source;
            source.AddFilterComponent(&half);
            source.SetOutputAudioMixerGroup(mixer.Group(1));
            // A blend of 0 keeps distance out of the result, so the expected level depends only on
            // the filter and the mixer group.
            SetSingleKey(source.m_SpatialBlendCurve, 0.0f);

            FMOD::DSPDescription constant{};
            std::strcpy(constant.name, "Constant");
            // Ignores its input and writes the same value to all channels, so the level in the
            // file can be worked out by hand.
            constant.read = [](FMOD::DSPState*, float*, float* out, unsigned int length, int, int outChannels) {
                for (size_t i = 0; i < size_t(length) * size_t(outChannels); ++i)
                    out[i] = 0.8f;
                return FMOD::kOK;
            };
            FMOD::DSP* dsp = nullptr;
            audio.System()->createDSP(&constant, &dsp);
            FMOD::Channel* channel = nullptr;
            audio.System()->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, true, &channel);
            SoundChannel voice = SoundChannel::Create(SoundHandle(), false);
            voice->SetFMODChannel(channel);
            voice->SetPaused(false);
            voice->UpdatePauseState();
            // After this call the source is in the manager's playing list and the voice's channel
            // sits in the source's dry group, which completes the way to the mixer group.
            source.RegisterProviderChannel(voice);
            EXPECT_EQ(audio.Manager()->GetPlayingSources().front(), &source);
            FMOD::ChannelGroup* group = nullptr;
            channel->getChannelGroup(&group);
            EXPECT_EQ(group, source.GetDryGroup());
            FMOD::ChannelGroup* parent = nullptr;
            source.GetWetGroup()->getParentGroup(&parent);
            EXPECT_EQ(parent, mixer.GetMemory()->channelGroups[1]);

            // The test pulls the blocks itself, so exactly 8 x 256 = 2048 frames are mixed.
            for (int block = 0; block < 8; ++block)
                audio.System()->mix(256);
            // The sink is detached while it still exists: it was declared after the manager and is
            // therefore destroyed first.
            audio.System()->setOutput(nullptr);
            voice->Stop();
            audio.System()->update();
            dsp->release();
            EXPECT_EQ(sink.GetFramesWritten(), 8u * 256u);
        }
        std::ifstream file(path, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // Removed before the assertions, so a failing check does not leave the file behind.
        std::filesystem::remove(path);
        // Also guards the subtraction below: the sizes are unsigned, and a shorter file would wrap
        // around to a huge count.
        ASSERT_GT(bytes.size(), 44u);
        samples.resize((bytes.size() - 44) / 4);
        // The samples start after the 44 header bytes and are 4-byte floats, copied out because
        // the byte buffer need not be aligned for them.
        std::memcpy(samples.data(), bytes.data() + 44, samples.size() * 4);
        ASSERT_EQ(samples.size(), 8u * 256u * 2u);
        // After the faders' rise: 0.8 x 0.5 (filter) x -6 dB (Music).
        const float expected = 0.8f * 0.5f * audio::mixer::DBToGain(-6.0f);
        // Looks at the last 512 samples, which is one block of 256 stereo frames, by which time
        // the faders have settled. The expected level is 0.4 x 0.501, about 0.2.
        for (size_t i = samples.size() - 512; i < samples.size(); ++i)
            ASSERT_NEAR(samples[i], expected, 1e-4) << i;
        EXPECT_LT(samples[0], expected) << "a new mixer's faders rise from silence";
    }

    // A spatializer plug-in that attenuates by its own law (flag 8) when
    // asked to: its distance callback halves whatever the engine computed.
    int SpatializerDistance(ZeltoAudioEffectState*, float, float attenuationIn, float* attenuationOut)
    {
        *attenuationOut = attenuationIn * 0.5f;
        // Zero reports success to the caller.
        return 0;
    }
    int SpatializerCreate(ZeltoAudioEffectState* state)
    {
        // The engine finds the distance law through this pointer, so it is set when the unit is
        // created, before an attenuation is computed with it.
        state->spatializerData->distanceAttenuationCallback = &SpatializerDistance;
        return 0;
    }
    // The lambda fills a zeroed definition during static initialization, so fields not named here
    // stay null or zero. The two sizes describe the layout this code was built with.
    ZeltoAudioEffectDefinition g_Spatializer = [] {
        ZeltoAudioEffectDefinition d{};
        d.structSize = sizeof(d);
        d.paramStructSize = sizeof(ZeltoAudioParameterDefinition);
        d.flags = kZeltoAudioEffectFlagIsSpatializer;
        // Must match the name given to SetSpatializerName, which is how the manager's choice leads
        // to this definition.
        std::strcpy(d.name, "RoomSpatializer");
        d.create = &SpatializerCreate;
        return d;
    }();
    // Global because the report function hands out its address, which is used after that function
    // has returned.
    ZeltoAudioEffectDefinition* g_SpatializerList[1] = {&g_Spatializer};
    int ReportSpatializer(ZeltoAudioEffectDefinition*** out)
    {
        *out = g_SpatializerList;
        return 1;
    }

    struct AudioSourceWithSpatializerPlugin : ::testing::Test
    {
        // Members are built before the constructor body runs, so the manager already exists when
        // the plug-in is registered. The destructor clears the entries while it still exists.
        ScopedAudioManager audio;
        AudioSourceWithSpatializerPlugin()
        {
            // Entries left by other tests would raise the count of definitions, which the test
            // expects to be 1.
            PluginsClearEntries();
            ZeltoPluginEntry entry;
            entry.getAudioEffectDefinitions = &ReportSpatializer;
            PluginsAddEntry(entry);
        }
        ~AudioSourceWithSpatializerPlugin() override { PluginsClearEntries(); }
    };

    TEST_F(AudioSourceWithSpatializerPlugin, ASpatializedSourceGetsThePluginsUnitOrAWarning)
    {
        Listener listener(audio.Manager());
        // A mark to look for in the plug-in's copy of the matrix. It does not move the point
        // distances are measured from: the source at 10 still gets a rolloff of 0.5.
        listener.state.matrix[12] = 4.0f;
        {
            audio.Manager()->SetSpatializerName("NotInstalled");
            int count = 0;
            GetAudioEffectDefinitions(&count);
            AudioSource source;
            source.m_InstanceID = 9;
            source.m_Spatialize = true;
            ScopedLogCapture log;
            source.AssignProps();
            EXPECT_TRUE(log.Contains("Audio source failed to initialize audio spatializer. An audio spatializer is specified"));
            // An unknown spatializer name is not fatal: the source logs the message and goes on
            // without a unit.
            EXPECT_EQ(source.GetSpatializerDSP(), nullptr) << "the source plays unspatialized";
        }
        audio.Manager()->SetSpatializerName("RoomSpatializer");
        int count = 0;
        GetAudioEffectDefinitions(&count);
        ASSERT_EQ(count, 1);
        AudioSource source;
        source.m_Spatialize = true;
        source.m_RolloffMode = AudioSource::kRolloffLinear;
        source.m_MinDistance = 0;
        source.m_MaxDistance = 20;
        SetSingleKey(source.m_SpatialBlendCurve, 1.0f);
        source.SetWorldTransform({10, 0, 0}, nullptr);
        // Creates the unit and fills the cached record in one go, so the position, curve and
        // rolloff must be set before it. The attenuation is checked below without a separate
        // caching pass.
        source.AssignProps();
        ASSERT_NE(source.GetSpatializerDSP(), nullptr);
        ASSERT_NE(source.GetSpatializerData(), nullptr);
        FMOD::DSP* head = nullptr;
        source.GetDryGroup()->getDSPHead(&head);
        EXPECT_EQ(head, source.GetSpatializerDSP()) << "pre-effects spatialization sits in the dry group";
        // Linear rolloff 0.5, halved by the plug-in's own law.
        EXPECT_FLOAT_EQ(source.GetCache().attenuation, 0.25f);
        // Not post-effects and the plug-in does not attenuate itself: the
        // volume carries the attenuation blended by the record's blend.
        source.ApplySpatializerData(source.GetCache());
        // The listener's matrix reaches the plug-in through ApplySpatializerData, so the value set
        // at the top of the test shows up here.
        EXPECT_EQ(source.GetSpatializerData()->listenerMatrix[12], 4.0f);
        SoundChannel voice = SoundChannel::Create(SoundHandle(), true);
        source.ApplyCachedParameters(voice);  // no kit channel: the voice buffers
        EXPECT_EQ(source.GetSpatializerData()->spatialBlend, 1.0f);
        EXPECT_EQ(voice->GetPanLevel(), 0.0f) << "a spatializer pans itself";
        EXPECT_EQ(voice->GetDistanceVolume(), 1.0f) << "and attenuates through the volume";
        source.CacheFrameParameters();
        // With a blend of 1 the volume takes the whole attenuation: 1 x 0.25. The voice's distance
        // volume stays at 1, so the attenuation is not applied twice.
        EXPECT_FLOAT_EQ(source.GetCache().volume, 0.25f);
        voice->Stop();

        // Switching the setting off takes effect at once, and the unit and its data go together,
        // so neither pointer may be kept across this call.
        source.SetSpatialize(false);
        EXPECT_EQ(source.GetSpatializerDSP(), nullptr);
        EXPECT_EQ(source.GetSpatializerData(), nullptr);
    }
}
