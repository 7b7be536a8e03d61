/*
 * Checks the mixing arithmetic, the life of a channel, the callbacks and the error codes by
 * pulling blocks on the test's own thread. Ramp sources make every output sample computable from
 * its frame number, and their counters show whether a source was pulled at all and for how many
 * frames. Stopping a channel takes two steps that several checks depend on: stop makes the handle
 * invalid at once, while update delivers the end callback and frees the slot.
 */
#include "Platform/AudioKit/System.h"
#include "Platform/AudioKit/Tests/AudioKitTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace AudioKitMixTestsFile
{
    using namespace audiokit_test;

    // Source and output both run at 48000 Hz, so nothing is resampled. The ramp's values are
    // multiples of 0.25 and exact in a float (frame 3 is 1.75), which allows comparison without
    // tolerance. The mixed count is in frames, 100, and not in the 200 samples written.
    TEST(AudioKitMix, ASourceAtTheOutputRateReachesTheOutputUnchanged)
    {
        SystemOwner system(2);
        ASSERT_EQ(system.result, FMOD::kOK);
        RampSource ramp{0.25f, 0.5f};
        FMOD::DSP* dsp = ramp.Create(system.system, 2);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, false, &channel), FMOD::kOK);
        std::vector<float> out(2 * 100);
        ASSERT_EQ(system->mix(100, out.data()), FMOD::kOK);
        for (int f = 0; f < 100; ++f)
        {
            EXPECT_EQ(out[2 * f], 0.25f + 0.5f * float(f)) << f;
            EXPECT_EQ(out[2 * f + 1], 0.25f + 0.5f * float(f)) << f;
        }
        EXPECT_EQ(system->GetMixedFrames(), 100u);
    }

    TEST(AudioKitMix, ChannelsAddUpAndVolumePanAndMuteShapeTheirShare)
    {
        struct Case
        {
            const char* name;
            float volume, pan;
            bool mute;
            float left, right;  // expected gain of the second voice per side
        };
        // Pan lowers only the side it moves away from, in a straight line: at 0.5 the left gain is
        // 1 - 0.5 = 0.5 while the right stays at 1. A mono source in the centre reaches both sides
        // at full gain.
        const Case cases[] = {
            {"plain", 1.0f, 0.0f, false, 1.0f, 1.0f},
            {"half volume", 0.5f, 0.0f, false, 0.5f, 0.5f},
            {"hard left", 1.0f, -1.0f, false, 1.0f, 0.0f},
            {"half right", 1.0f, 0.5f, false, 0.5f, 1.0f},
            {"muted", 1.0f, 0.0f, true, 0.0f, 0.0f},
        };
        for (const Case& c : cases)
        {
            SystemOwner system(2);
            // The first voice is a constant 1 and the second counts 0, 1, 2, ..., so the second
            // voice's gain appears as the slope of the sum. For "half right", frame 4 gives 1 +
            // 0.5 x 4 = 3 on the left and 1 + 4 = 5 on the right.
            RampSource a{1.0f, 0.0f};
            RampSource b{0.0f, 1.0f};
            FMOD::Channel* ca = nullptr;
            FMOD::Channel* cb = nullptr;
            system->playDSP(FMOD::FMOD_CHANNEL_FREE, a.Create(system.system, 1), false, &ca);
            system->playDSP(FMOD::FMOD_CHANNEL_FREE, b.Create(system.system, 1), false, &cb);
            ASSERT_NE(ca, cb);
            cb->setVolume(c.volume);
            cb->setPan(c.pan);
            cb->setMute(c.mute);
            std::vector<float> out(2 * 8);
            system->mix(8, out.data());
            for (int f = 0; f < 8; ++f)
            {
                EXPECT_FLOAT_EQ(out[2 * f], 1.0f + c.left * float(f)) << c.name << " frame " << f;
                EXPECT_FLOAT_EQ(out[2 * f + 1], 1.0f + c.right * float(f)) << c.name << " frame " << f;
            }
            // Mute silences a voice but its position keeps moving; only pausing, tested next,
            // holds it.
            EXPECT_EQ(b.framesRead, 8u) << c.name << ": a muted voice still runs";
        }
    }

    TEST(AudioKitMix, APausedChannelIsNotPulledAndResumesWhereItStopped)
    {
        SystemOwner system(1);
        RampSource ramp;
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, ramp.Create(system.system, 1), true, &channel);
        // Filled with -1 so that a 0 afterwards shows that mix wrote silence and did not just
        // leave the buffer alone.
        std::vector<float> out(16, -1.0f);
        system->mix(16, out.data());
        EXPECT_EQ(ramp.reads, 0);
        EXPECT_EQ(out[0], 0.0f);
        channel->setPaused(false);
        system->mix(16, out.data());
        // The ramp's first frame is still to come, so no frame was lost during the pause.
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(out[15], 15.0f);
    }

    TEST(AudioKitMix, HalfTheFrequencyReadsHalfTheFramesAndInterpolates)
    {
        SystemOwner system(1);
        RampSource ramp{0.0f, 2.0f};
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, ramp.Create(system.system, 1), false, &channel);
        // 24000 / 48000 makes each output frame advance the source by half a frame, so two blocks
        // of 64 read 64 source frames.
        channel->setFrequency(24000.0f);
        std::vector<float> out(64);
        system->mix(64, out.data());
        // The second block overwrites the first, so only frames 64 to 127 are checked. For i = 1
        // the position is 32.5 and the value 2 x 31.5 = 63, halfway between the neighbours 62 and
        // 64.
        system->mix(64, out.data());
        EXPECT_EQ(ramp.framesRead, 64u);
        // The source line starts at the silence before the first frame, then
        // 0, 2, 4, ...; output frame i of the second block sits at 32 + i/2
        // on it, so it reads 2 x (31 + i/2).
        for (int i = 0; i < 64; ++i)
            EXPECT_FLOAT_EQ(out[i], 2.0f * (31.0f + 0.5f * float(i))) << i;
        // Group pitch multiplies in: 0.5 x 2 is the output rate again.
        FMOD::ChannelGroup* master = nullptr;
        system->getMasterChannelGroup(&master);
        master->setPitch(2.0f);
        // The counter runs on from the earlier blocks, so only the difference belongs to the new
        // pitch.
        const unsigned int before = ramp.framesRead;
        system->mix(64, out.data());
        EXPECT_EQ(ramp.framesRead - before, 64u);
    }

    TEST(AudioKitMix, AStoppedChannelEndsOnTheNextUpdateAndItsSlotIsReused)
    {
        // The last argument allows a single voice, so a second channel can start only once the
        // first slot has been freed.
        SystemOwner system(1, 48000, 256, 1);
        RampSource ramp;
        FMOD::DSP* dsp = ramp.Create(system.system, 1);
        FMOD::Channel* channel = nullptr;
        ASSERT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, false, &channel), FMOD::kOK);
        // The callback cannot capture, so it finds the local vector through a static pointer that
        // is set anew on every run.
        static std::vector<std::string>* s_Seen;
        std::vector<std::string> seen;
        s_Seen = &seen;
        int marker = 7;
        channel->setUserData(&marker);
        // Recording whether user data is present proves that the slot is cleared only after the
        // end callback has run. Owners that find their object through the channel depend on that
        // order.
        channel->setCallback([](FMOD::Channel* c, FMOD::ChannelCallbackType type, void*, void*) {
            void* user = nullptr;
            c->getUserData(&user);
            s_Seen->push_back(std::to_string(int(type)) + (user != nullptr ? " with data" : " without data"));
            return FMOD::kOK;
        });
        FMOD::Channel* second = nullptr;
        FMOD::DSP* other = RampSource().Create(system.system, 1);
        EXPECT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, other, false, &second), FMOD::kErrNoFreeChannel);
        ASSERT_EQ(channel->stop(), FMOD::kOK);
        // Starts as true so that the false below must have been written, even though the call
        // itself returns an error.
        bool playing = true;
        EXPECT_EQ(channel->isPlaying(&playing), FMOD::kErrInvalidHandle);
        EXPECT_FALSE(playing);
        EXPECT_EQ(channel->setVolume(1.0f), FMOD::kErrInvalidHandle);
        EXPECT_TRUE(seen.empty()) << "the end arrives with update";
        // The handle is already dead, but the slot stays taken until update has delivered the end.
        EXPECT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, other, false, &second), FMOD::kErrNoFreeChannel);
        system->update();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0], "0 with data");
        system->update();
        EXPECT_EQ(seen.size(), 1u) << "delivered once";
        EXPECT_EQ(system->playDSP(FMOD::FMOD_CHANNEL_FREE, other, false, &second), FMOD::kOK);
        // The same pointer now stands for the new voice, so a pointer kept from before the stop
        // would control that one.
        EXPECT_EQ(second, channel) << "the freed slot";
        // The first unit is free again: it can be played anew once a slot is.
        EXPECT_EQ(dsp->release(), FMOD::kOK);
    }

    TEST(AudioKitMix, ACreateCallbackRunsBeforeCreateDSPReturnsAndMaySeeTheUserData)
    {
        SystemOwner system;
        static void* s_SeenUserData;
        static int s_Releases;
        s_SeenUserData = nullptr;
        s_Releases = 0;
        int token = 0;
        FMOD::DSPDescription d{};
        // The user data has to reach the unit before its create callback runs, because the
        // callback asks for it through state->instance.
        d.userData = &token;
        d.create = [](FMOD::DSPState* state) {
            state->instance->getUserData(&s_SeenUserData);
            state->pluginData = &s_SeenUserData;
            return FMOD::kOK;
        };
        d.release = [](FMOD::DSPState*) {
            ++s_Releases;
            return FMOD::kOK;
        };
        FMOD::DSP* dsp = nullptr;
        ASSERT_EQ(system->createDSP(&d, &dsp), FMOD::kOK);
        EXPECT_EQ(s_SeenUserData, &token);
        EXPECT_EQ(dsp->release(), FMOD::kOK);
        EXPECT_EQ(s_Releases, 1);

        // A failing create callback is reported as kErrUserCallback and not with its own code. The
        // out pointer is set to null, and release still runs, so a release callback must cope with
        // a unit that was only partly created.
        d.create = [](FMOD::DSPState*) { return FMOD::kErrInternal; };
        dsp = reinterpret_cast<FMOD::DSP*>(&token);  // any non-null value
        EXPECT_EQ(system->createDSP(&d, &dsp), FMOD::kErrUserCallback);
        EXPECT_EQ(dsp, nullptr);
        EXPECT_EQ(s_Releases, 2) << "a unit whose creation failed is released at once";
    }

    TEST(AudioKitMix, AStoppedOutputMixesNothingAndPullsNothing)
    {
        SystemOwner system(1);
        RampSource ramp;
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, ramp.Create(system.system, 1), false, &channel);
        ASSERT_EQ(system->stopOutput(), FMOD::kOK);
        // The 3s must be overwritten with silence: mix succeeds while the output is stopped, but
        // leaves the sources where they are.
        std::vector<float> out(8, 3.0f);
        EXPECT_EQ(system->mix(8, out.data()), FMOD::kOK);
        EXPECT_EQ(out, std::vector<float>(8, 0.0f));
        EXPECT_EQ(ramp.reads, 0);
        system->startOutput();
        system->mix(8, out.data());
        EXPECT_EQ(ramp.framesRead, 8u);
    }

    TEST(AudioKitMix, BadArgumentsAreRefusedWithTheirCodes)
    {
        // SystemOwner initializes in its constructor, so the calls made before init need a bare
        // system, which is released by hand at the end.
        FMOD::System* raw = nullptr;
        EXPECT_EQ(FMOD::CreateSystem(nullptr), FMOD::kErrInvalidParameter);
        ASSERT_EQ(FMOD::CreateSystem(&raw), FMOD::kOK);
        EXPECT_EQ(raw->mix(16), FMOD::kErrNotInitialized);
        // A refused init leaves the system uninitialized, so the valid init after these two still
        // succeeds.
        EXPECT_EQ(raw->init(0), FMOD::kErrInvalidParameter);
        EXPECT_EQ(raw->init(4, 48000, 9), FMOD::kErrInvalidParameter);
        ASSERT_EQ(raw->init(4), FMOD::kOK);
        EXPECT_EQ(raw->init(4), FMOD::kErrAlreadyInitialized);
        EXPECT_EQ(raw->mix(0), FMOD::kErrInvalidParameter);
        EXPECT_EQ(raw->mix(FMOD::System::kMaxBlockFrames + 1), FMOD::kErrTooManyFrames);
        EXPECT_EQ(raw->createDSPByType(FMOD::kDSPTypeUnknown, nullptr), FMOD::kErrInvalidParameter);
        FMOD::DSP* dsp = nullptr;
        EXPECT_EQ(raw->createDSPByType(FMOD::DSPType(77), &dsp), FMOD::kErrUnsupported);
        FMOD::DSPDescription d{};
        d.parameterCount = 3;  // but no descriptors
        EXPECT_EQ(raw->createDSP(&d, &dsp), FMOD::kErrInvalidParameter);
        FMOD::Channel* channel = nullptr;
        EXPECT_EQ(raw->playDSP(FMOD::FMOD_CHANNEL_FREE, nullptr, false, &channel), FMOD::kErrInvalidParameter);
        // The channel count starts at 8, so the 2 checked below has to come from the call.
        int rate = 48000, channels = 8;
        EXPECT_EQ(raw->getSoftwareFormat(&rate, &channels), FMOD::kOK);
        EXPECT_EQ(rate, 48000);
        EXPECT_EQ(channels, 2);
        unsigned int block = 0;
        EXPECT_EQ(raw->getDSPBufferSize(&block, nullptr), FMOD::kOK);
        EXPECT_EQ(block, 1024u);
        raw->release();
    }

    TEST(AudioKitMix, ErrorTextsCoverTheKitsCodesAndNothingBeyond)
    {
        EXPECT_STREQ(FMOD_ErrorString(96), "Unknown error.");
        EXPECT_STREQ(FMOD_ErrorString(-1), "Unknown error.");
        EXPECT_STREQ(FMOD_ErrorString(FMOD::kErrInvalidHandle), "The handle does not refer to a live audio object.");
        // Walks all codes up to kLastResultCode, so a new code without a text fails here as long
        // as that constant moves with it.
        for (int code = 0; code <= FMOD::kLastResultCode; ++code)
            EXPECT_STRNE(FMOD_ErrorString(code), "Unknown error.") << code;
    }

    TEST(AudioKitMix, TheCallLogRecordsChannelCallsInOrder)
    {
        SystemOwner system(1);
        RampSource ramp;
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, ramp.Create(system.system, 1), false, &channel);
        std::vector<std::string> log;
        system->SetCallLog(&log);
        channel->setMute(true);
        channel->setVolume(0.5f);
        // The system keeps a pointer to the vector, which is destroyed before the system is.
        // Detaching it first keeps the release from logging into a dead vector, and setPan shows
        // that nothing is recorded afterwards.
        system->SetCallLog(nullptr);
        channel->setPan(0.5f);
        EXPECT_EQ(log, (std::vector<std::string>{"Channel::setMute", "Channel::setVolume"}));
    }
}
