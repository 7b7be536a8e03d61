/*
 * Checks a mixer's life against a live audio manager: lazy building, routing, mute and solo,
 * suspension, sinks and snapshot transitions. Tests construct the manager before their mixers, so
 * the mixers are destroyed first. Most build a mixer from the small description, call
 * EnsureValidRuntime and then read the resulting memory, which is null until that call succeeds.
 * Expected numbers come from the snapshots in that description, with snapshot 0 as the starting
 * state.
 */
#include "Modules/Audio/Public/AudioManager.h"
#include "Modules/Audio/Public/mixer/AudioMixer.h"
#include "Modules/Audio/Tests/AudioMixerTestSupport.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Platform/AudioKit/System.h"
#include "Runtime/Core/RegisterRuntimeInitializeAndCleanup.h"
#include "Runtime/Misc/PlayerLoop.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace AudioMixerTestsFile
{
    using namespace audio::mixer;
    using namespace audio_test;

    // The result code is not checked; if the call writes nothing, the null it started with makes
    // the comparison in the test fail.
    FMOD::ChannelGroup* ParentOf(FMOD::ChannelGroup* group)
    {
        FMOD::ChannelGroup* parent = nullptr;
        group->getParentGroup(&parent);
        return parent;
    }

    // Music (group 1) gets a child "Drums" (group 3) for the solo cases.
    BakedMixer WithDrums()
    {
        // Drums reuses Music's value indices, so the snapshots need no extra entries. Its index is
        // 3 and its GUID starts with 4.
        BakedMixer m = SmallMixerDescription();
        m.groups.push_back({1, kMusicVolume, kMusicPitch, false, false, false, {4, 0, 0, 0}, "Drums"});
        return m;
    }

    TEST(AudioMixer, TheRuntimeIsBuiltOnFirstUseAndRoutedToTheDefaultOutput)
    {
        ScopedAudioManager audio;
        TestMixer mixer(SmallMixerDescription());
        ASSERT_TRUE(mixer.Valid()) << mixer.Error();
        EXPECT_EQ(mixer.GetMemory(), nullptr);
        ASSERT_TRUE(mixer.EnsureValidRuntime());
        EXPECT_EQ(audio.Manager()->GetMixers().size(), 1u);
        EXPECT_EQ(ParentOf(mixer.GetMemory()->channelGroups[0]), audio.Manager()->GetDefaultOutputGroup());
        // Checks the next link too: Master feeds the default output group, which itself hangs
        // directly below the system's master group.
        EXPECT_EQ(ParentOf(audio.Manager()->GetDefaultOutputGroup()), [&] {
            FMOD::ChannelGroup* master = nullptr;
            audio.System()->getMasterChannelGroup(&master);
            return master;
        }());
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(2)), mixer.GetMemory()->channelGroups[1]);
    }

    TEST(AudioMixer, WithoutAConstantThereIsNoRuntime)
    {
        ScopedAudioManager audio;
        TestMixer mixer(SmallMixerDescription());
        mixer.m_NoConstant = true;
        ScopedLogCapture log;
        EXPECT_FALSE(mixer.EnsureValidRuntime());
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(1)), nullptr);
        EXPECT_TRUE(log.Contains("Mixer is not initialized"));
        audio.Manager()->SetAudioDisabled(true);
        // The message from the first lookup is still captured, so it must be cleared before the
        // absence of a new one means anything.
        log.Clear();
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(1)), nullptr);
        EXPECT_FALSE(log.Contains("Mixer is not initialized")) << "with audio disabled every operation is silent";
    }

    TEST(AudioMixer, SoloKeepsTheSoloedGroupAndItsDescendantsAndMutesTheRest)
    {
        ScopedAudioManager audio;
        BakedMixer description = WithDrums();
        // Set in the description because the flag is baked into the block; changing it after the
        // mixer is constructed would have no effect.
        description.groups[1].solo = true;  // Music
        TestMixer mixer(description);
        ASSERT_TRUE(mixer.EnsureValidRuntime());
        AudioMixerMemory* memory = mixer.GetMemory();
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(2)), memory->channelGroups[1]) << "the soloed group";
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(4)), memory->channelGroups[3]) << "its child";
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(3)), memory->muteGroup) << "a sibling";
        EXPECT_EQ(mixer.GetFMODChannelGroup(GroupGUID(1)), memory->muteGroup) << "its ancestor";
        // Starts as true so that the check passes only if getMute really writes false.
        bool muted = true;
        memory->channelGroups[0]->getMute(&muted);
        EXPECT_FALSE(muted) << "the muted state acts through the lookup, not on the group itself";
    }

    TEST(AudioMixer, MuteReachesDescendantsWhenNothingIsSoloed)
    {
        struct Case
        {
            int mutedGroup;
            bool expected[4];
        };
        // The columns are Master, Music, Effects and Drums. Muting 1 reaches Music and its child
        // Drums but not Effects; muting 0 reaches all four; muting 3 stays with Drums, as mute
        // never climbs to a parent.
        const Case cases[] = {{-1, {false, false, false, false}},
                              {1, {false, true, false, true}},
                              {0, {true, true, true, true}},
                              {3, {false, false, false, true}}};
        for (const Case& c : cases)
        {
            // Each case gets a fresh manager and mixer, so no mute state carries over from the one
            // before.
            ScopedAudioManager audio;
            BakedMixer description = WithDrums();
            if (c.mutedGroup >= 0)
                description.groups[size_t(c.mutedGroup)].mute = true;
            TestMixer mixer(description);
            ASSERT_TRUE(mixer.EnsureValidRuntime());
            for (int g = 0; g < 4; ++g)
                EXPECT_EQ(mixer.GetMemory()->muted[g] != 0, c.expected[g]) << "muted " << c.mutedGroup << ", group " << g;
        }
    }

    TEST(AudioMixer, ASubMixerRoutesIntoItsOutputGroupOrFallsBackWithAnError)
    {
        ScopedAudioManager audio;
        TestMixer main(SmallMixerDescription(), "Main");
        TestMixer sub(SmallMixerDescription(), "Sub");
        sub.SetOutputGroup(main.Group(1));
        // Only sub is built explicitly. The next line reads main's memory, so building sub must
        // also have built the mixer it feeds.
        ASSERT_TRUE(sub.EnsureValidRuntime());
        EXPECT_EQ(ParentOf(sub.GetMemory()->channelGroups[0]), main.GetMemory()->channelGroups[1]);

        TestMixer broken(SmallMixerDescription(), "Broken");
        // Group(0) below still returns a real group, because it reads the decoded block. The
        // output is therefore set, yet its mixer cannot build a runtime, which is what triggers
        // the fallback.
        broken.m_NoConstant = true;
        TestMixer orphan(SmallMixerDescription(), "Orphan");
        orphan.SetOutputGroup(broken.Group(0));
        ScopedLogCapture log;
        ASSERT_TRUE(orphan.EnsureValidRuntime());
        EXPECT_TRUE(log.Contains("Invalid AudioMixerGroup output for mixer: Orphan, routing directly to device output."));
        EXPECT_EQ(ParentOf(orphan.GetMemory()->channelGroups[0]), audio.Manager()->GetDefaultOutputGroup());
    }

    TEST(AudioMixer, ResumingWakesTheMixerAndTheMixersItFeeds)
    {
        ScopedAudioManager audio;
        TestMixer main(SmallMixerDescription(), "Main");
        // Suspension is requested before either runtime exists and has to survive the build, as
        // the two checks after EnsureValidRuntime show.
        main.SetSuspend(true);
        TestMixer sub(SmallMixerDescription(), "Sub");
        sub.SetSuspend(true);
        sub.SetOutputGroup(main.Group(2));
        ASSERT_TRUE(sub.EnsureValidRuntime());
        EXPECT_TRUE(IsSuspended(*sub.GetMemory()));
        EXPECT_TRUE(IsSuspended(*main.GetMemory()));
        sub.ResumeProcessing();
        EXPECT_FALSE(IsSuspended(*sub.GetMemory()));
        EXPECT_FALSE(IsSuspended(*main.GetMemory()));
        // A loop of outputs ends instead of recursing.
        main.SetOutputGroup(sub.Group(1));
        // Sub feeds main and main now feeds sub. There is nothing to compare afterwards: the test
        // passes this step by returning from the call.
        main.ResumeProcessing();
    }

    TEST(AudioMixer, AGroupSinkCopiesTheGroupsSignalUpToItsCapacity)
    {
        ScopedAudioManager audio(2, 256);
        TestMixer mixer(SmallMixerDescription());
        // The buffer is 100 floats longer than the capacity given to the sink, and the -1 fill,
        // which the signal never reaches, exposes a write past sample 600.
        std::vector<float> captured(700, -1.0f);
        // Added before the runtime exists, so the sink has no unit yet; EnsureValidRuntime creates
        // it, which the check on m_DSP confirms.
        AudioMixer::MixerGroupSink* sink = mixer.AddGroupSink(mixer.Group(1), captured.data(), 600, true);
        ASSERT_TRUE(mixer.EnsureValidRuntime());
        ASSERT_NE(sink->m_DSP, nullptr);
        EXPECT_STREQ(sink->m_DSP->GetName(), "Mixer");

        FMOD::DSPDescription constant{};
        std::strcpy(constant.name, "Constant");
        // Writes length times outChannels floats because the samples are interleaved. The lambda
        // captures nothing, which lets it convert to the plain function pointer the description
        // needs.
        constant.read = [](FMOD::DSPState*, float*, float* out, unsigned int length, int, int outChannels) {
            for (size_t i = 0; i < size_t(length) * size_t(outChannels); ++i)
                out[i] = 0.25f;
            return FMOD::kOK;
        };
        FMOD::DSP* source = nullptr;
        audio.System()->createDSP(&constant, &source);
        FMOD::Channel* channel = nullptr;
        audio.System()->playDSP(FMOD::FMOD_CHANNEL_FREE, source, false, &channel);
        channel->setChannelGroup(mixer.GetMemory()->channelGroups[1]);
        std::vector<float> out(512);
        // A block is 256 frames of 2 channels, 512 samples. The first leaves room for 88 more, the
        // second fills the sink to 600, and the third must change nothing.
        for (int block = 0; block < 3; ++block)
            audio.System()->mix(256, out.data());
        EXPECT_EQ(sink->written.load(), 600) << "full, and it stays full";
        // A fresh mixer's faders and duck rise from silence over the first
        // block; what the sink holds is the group's signal on that rise.
        for (int i = 0; i < 600; ++i)
            ASSERT_TRUE(captured[size_t(i)] >= 0.0f && captured[size_t(i)] <= 0.25f + 1e-6f) << i << " " << captured[size_t(i)];
        EXPECT_NEAR(captured[599], 0.25f, 0.002f);
        EXPECT_EQ(captured[0], 0.0f);
        EXPECT_EQ(captured[600], -1.0f) << "nothing past the capacity";
        for (float v : out)
            ASSERT_EQ(v, 0.0f) << "the muted sink silences the group's own output";

        // A sink whose owner went is dropped with its unit.
        sink->buffer = nullptr;
        mixer.EnsureMixerGroupSinksAreCreated();
        EXPECT_TRUE(mixer.GetGroupSinks().empty());
        // The channel is stopped and the system updated before the source it was playing is
        // released.
        channel->stop();
        audio.System()->update();
        source->release();
    }

    TEST(AudioMixer, TheManagersUpdateAdvancesEveryMixer)
    {
        ScopedAudioManager audio;
        TestMixer mixer(SmallMixerDescription());
        ASSERT_TRUE(mixer.EnsureValidRuntime());
        // Effects volume goes from 0 to -80 dB linearly over one second, so half a second gives 0
        // - 80 * 0.5 = -40. Music's volume would not suit this check, since snapshot 1 gives it a
        // square-root transition.
        mixer.TransitionToSnapshot(1, 1.0f);
        audio.Manager()->Update(0.5f);
        EXPECT_FLOAT_EQ(mixer.GetMemory()->currentValues[kEffectsVolume], -40.0f);
        audio.Manager()->Update(0.5f);
        EXPECT_FLOAT_EQ(mixer.GetMemory()->currentValues[kEffectsVolume], -80.0f);
    }

    TEST(AudioMixer, RuntimeStartFillsTheLoopsAudioUpdateWhichAdvancesTheMixers)
    {
        // Read before the initializers run, so the last check can tell whether leaving the scope
        // put the earlier callback back.
        const PlayerLoopCallbacks::NativeCallback saved = GetPlayerLoopEntryCallback(PlayerLoopEntry::kUpdateAudio);
        {
            // Must exist before ExecuteInitializations, and it is destroyed last in this scope,
            // after the mixer and the manager.
            RegisterRuntimeInitializeAndCleanup::ScopedStartedRegistrarsKept kept;
            RegisterRuntimeInitializeAndCleanup::ExecuteInitializations();
            PlayerLoopCallbacks::NativeCallback entry = GetPlayerLoopEntryCallback(PlayerLoopEntry::kUpdateAudio);
            ASSERT_NE(entry, nullptr);
            entry();  // no manager: nothing happens
            ScopedAudioManager audio;
            TestMixer mixer(SmallMixerDescription());
            ASSERT_TRUE(mixer.EnsureValidRuntime());
            // An instant transition: whatever the frame's time, the loop's
            // update lands on the snapshot.
            mixer.TransitionToSnapshot(1, 0.0f);
            entry();
            EXPECT_FLOAT_EQ(mixer.GetMemory()->currentValues[kMusicVolume], -12.0f);
        }
        EXPECT_EQ(GetPlayerLoopEntryCallback(PlayerLoopEntry::kUpdateAudio), saved);
    }
}
