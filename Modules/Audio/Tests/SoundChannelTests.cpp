/*
 * Drives voices and sound handles against a kit system whose calls can be logged and whose channel
 * state can be read back. A voice keeps parameters in a buffer until a channel is attached, then
 * flushes them once and sends later changes directly. Its end depends on the channel: without one
 * it goes inside Stop, with one it goes when the system's update delivers the end callback. The
 * handle cases follow reference counts down to the point where the sound manager takes over a
 * finished sound. The audio scope is declared first in each test, so handles go before the manager
 * does.
 */
#include "Modules/Audio/Public/AudioErrorCheck.h"
#include "Modules/Audio/Public/sound/SoundChannel.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace SoundChannelTestsFile
{
    using namespace audio_test;

    // A kit channel playing a silent unit, to attach to a voice.
    FMOD::Channel* PlaySilence(FMOD::System* system)
    {
        // Zeroing the descriptor leaves it without callbacks, so the unit has no code of its own
        // to run. The channel starts paused.
        FMOD::DSPDescription d{};
        std::strcpy(d.name, "silence");
        d.channels = 1;
        FMOD::DSP* dsp = nullptr;
        system->createDSP(&d, &dsp);
        FMOD::Channel* channel = nullptr;
        system->playDSP(FMOD::FMOD_CHANNEL_FREE, dsp, true, &channel);
        return channel;
    }

    // A caller's own callback replaces the voice's: it must pass the end on.
    FMOD::Result NoCallback(FMOD::Channel* channel, FMOD::ChannelCallbackType type, void* a, void* b)
    {
        // The voice is freed from this callback, so swallowing the call would keep it alive after
        // its channel has ended.
        return SoundChannelInstance::FMODChannelCallback(channel, type, a, b);
    }

    // Compares the whole call log, so a setter that is added, dropped or moved in the flush fails
    // here even if the final channel state is the same.
    TEST(SoundChannel, BufferedParametersReachTheKitInTheirFixedOrderAndOnlyOnce)
    {
        ScopedAudioManager audio(2);
        SoundChannel voice = SoundChannel::Create(SoundHandle(), true);
        ASSERT_TRUE(voice.IsValid());
        FMOD::ChannelGroup* group = nullptr;
        audio.System()->createChannelGroup("voices", &group);
        const FMOD::Vector pos{1, 2, 3}, vel{4, 5, 6}, cone{0, 0, 1};
        const FMOD::ReverbChannelProperties reverb{0, -300, 0, 0, {0, 0}};
        // Set in an order unlike the application order.
        EXPECT_EQ(voice->set3DSpread(400.0f), 0);
        EXPECT_EQ(voice->set3DMinMaxDistance(2.0f, 50.0f), 0);
        EXPECT_EQ(voice->set3DConeSettings(30.0f, 90.0f, 0.5f), 0);
        EXPECT_EQ(voice->set3DConeOrientation(&cone), 0);
        EXPECT_EQ(voice->set3DAttributes(&pos, &vel), 0);
        // The two delay types are stored separately: setting the start delay must not overwrite
        // the pause delay, and both show up in the log as their own setDelay call.
        EXPECT_EQ(voice->setDelay(FMOD::kDelayPause, 0, 9), 0);
        EXPECT_EQ(voice->setDelay(FMOD::kDelayStart, 1, 2), 0);
        EXPECT_EQ(voice->setReverbProperties(&reverb), 0);
        EXPECT_EQ(voice->setPriority(7), 0);
        EXPECT_EQ(voice->setChannelGroup(group), 0);
        EXPECT_EQ(voice->setPosition(480), 0);
        EXPECT_EQ(voice->SetLoop(true), 0);
        EXPECT_EQ(voice->setCallback(&NoCallback), 0);
        EXPECT_EQ(voice->setMute(true), 0);
        EXPECT_TRUE(voice->GetParameterBuffer().dirtyB & SoundChannelInstance::kAnythingBuffered);

        FMOD::Channel* channel = PlaySilence(audio.System());
        std::vector<std::string> calls;
        // Logging begins after the channel is made, so the helper's calls stay out of the list. It
        // is switched off again before the checks, because reading the channel back would
        // otherwise be able to add entries.
        audio.System()->SetCallLog(&calls);
        voice->SetFMODChannel(channel);
        audio.System()->SetCallLog(nullptr);
        // setCallback appears twice: attaching installs the voice's own callback, then the flush
        // replaces it with the buffered one. The list ends at getMode because a channel in 2D mode
        // gets no pan level.
        const std::vector<std::string> expected = {
            "Channel::setUserData", "Channel::setCallback", "Channel::getFrequency",
            // the buffer, in its order
            "Channel::setMute", "Channel::setCallback", "Channel::setMode", "Channel::setPosition",
            "Channel::setChannelGroup", "Channel::setPriority", "Channel::setReverbProperties", "Channel::setDelay",
            "Channel::setDelay", "Channel::set3DAttributes", "Channel::set3DConeOrientation", "Channel::set3DConeSettings",
            "Channel::set3DMinMaxDistance", "Channel::set3DSpread",
            // then the mixing arithmetic
            "Channel::setVolume", "Channel::setFrequency", "Channel::setPaused", "Channel::setPan", "Channel::getMode"};
        EXPECT_EQ(calls, expected);
        const FMOD::Channel::Stored& stored = channel->GetStored();
        // 400 is beyond the 360 that a direct call is limited to, so this pins down that the flush
        // does no limiting.
        EXPECT_EQ(stored.spread, 400.0f) << "a buffered spread reaches the kit as given";
        EXPECT_EQ(stored.priority, 7);
        EXPECT_EQ(stored.delayLow[FMOD::kDelayStart], 2u);
        EXPECT_EQ(stored.delayLow[FMOD::kDelayPause], 9u);
        EXPECT_EQ(stored.position.z, 3.0f);
        EXPECT_EQ(stored.reverb.room, -300);
        bool mute = false;
        channel->getMute(&mute);
        EXPECT_TRUE(mute);
        EXPECT_EQ(voice->GetParameterBuffer().dirtyA, 0);
        EXPECT_EQ(voice->GetParameterBuffer().dirtyB, 0);

        calls.clear();
        audio.System()->SetCallLog(&calls);
        // With both dirty masks at zero, a second flush sends only the mixing values, which are
        // not tracked as buffered parameters.
        voice->ApplyBufferedParameters();
        audio.System()->SetCallLog(nullptr);
        EXPECT_EQ(calls, (std::vector<std::string>{"Channel::setVolume", "Channel::setFrequency", "Channel::setPaused",
                                                   "Channel::setPan", "Channel::getMode"}))
            << "buffered values go once";

        // With a channel, setters go straight to the kit, shaped.
        EXPECT_EQ(voice->set3DSpread(400.0f), 0);
        EXPECT_EQ(channel->GetStored().spread, 360.0f);
        // Both distances are negative, so both reach the channel as 0. The buffer is written
        // before or apart from that shaping and still holds -5.
        EXPECT_EQ(voice->set3DMinMaxDistance(-5.0f, -9.0f), 0);
        EXPECT_EQ(channel->GetStored().minDistance, 0.0f);
        EXPECT_EQ(channel->GetStored().maxDistance, 0.0f);
        EXPECT_EQ(voice->GetParameterBuffer().minDist, -5.0f) << "the buffer keeps the value as given";
        // Only requests the end here; the update in the audio scope's destructor delivers it while
        // the manager still exists.
        voice->Stop();
    }

    TEST(SoundChannel, TheMixingArithmeticReachesTheKit)
    {
        ScopedAudioManager audio(2);
        SoundChannel voice = SoundChannel::Create(SoundHandle(), true);
        FMOD::Channel* channel = PlaySilence(audio.System());
        voice->SetFMODChannel(channel);
        // The base frequency is read from the channel on attach, as the getFrequency call in the
        // log above shows, and the pitch factors multiply it.
        EXPECT_EQ(voice->GetBaseFrequency(), 48000.0f);
        voice->SetVolume(0.5f);
        voice->SetDistanceVolume(0.5f);
        voice->SetFlags(SoundChannelInstance::kFlagExtraGain);
        voice->SetExtraGain(2.0f);
        // 0.5 x 0.5 x 2.0 = 0.5. Losing either volume would give 1.0 and losing the gain 0.25, so
        // the result proves that all three factors are used.
        voice->UpdateVolume();
        float value = 0.0f;
        channel->getVolume(&value);
        EXPECT_FLOAT_EQ(value, 0.5f);
        voice->SetPitch(0.5f);
        voice->SetDopplerPitch(1.5f);
        // 48000 x 0.5 x 1.5 = 36000.
        voice->UpdatePitch();
        channel->getFrequency(&value);
        EXPECT_FLOAT_EQ(value, 36000.0f);
        voice->SetPaused(false);
        voice->UpdatePauseState();
        // Starts as true so that the check fails if getPaused writes nothing.
        bool paused = true;
        channel->getPaused(&paused);
        EXPECT_FALSE(paused);
        // 3D pan level goes only to a channel not in 2D mode.
        voice->SetPanLevel(0.25f);
        // The channel is still 2D, so its level stays at 1.0 and the 0.25 waits in the voice.
        // After the mode change the same call sends it, so the mode is looked up at each update.
        voice->Update3DPanLevel();
        EXPECT_EQ(channel->GetStored().panLevel, 1.0f);
        channel->setMode(FMOD::kMode3D);
        voice->Update3DPanLevel();
        EXPECT_EQ(channel->GetStored().panLevel, 0.25f);
        voice->Stop();
    }

    TEST(SoundChannel, AVoiceWithoutAChannelIsVirtualAndStopsAtOnce)
    {
        ScopedAudioManager audio;
        SoundChannel voice = SoundChannel::Create(SoundHandle(), false);
        // Copying a handle makes no second voice: the count stays at 1 and both handles refer to
        // one instance.
        SoundChannel copy = voice;
        EXPECT_EQ(audio.Manager()->GetSoundManager()->GetChannelCount(), 1u);
        bool isVirtual = false;
        EXPECT_EQ(voice->isVirtual(&isVirtual), 0);
        EXPECT_TRUE(isVirtual);
        FMOD::ReverbChannelProperties reverb{1, -200, 0, 0, {0, 0}};
        voice->setReverbProperties(&reverb);
        FMOD::ReverbChannelProperties read{};
        voice->getReverbProperties(&read);
        EXPECT_EQ(read.room, -200);
        // There is no channel whose end could be awaited, so the voice is gone when Stop returns,
        // without an update. From here neither handle may be dereferenced.
        voice->Stop();
        EXPECT_FALSE(voice.IsValid());
        EXPECT_FALSE(copy.IsValid()) << "every handle sees the voice gone";
        EXPECT_EQ(copy.GetInstance(), nullptr);
        EXPECT_EQ(audio.Manager()->GetSoundManager()->GetChannelCount(), 0u);
    }

    TEST(SoundChannel, AVoiceWithAChannelLivesUntilTheKitsEndCallback)
    {
        ScopedAudioManager audio;
        SoundChannel voice = SoundChannel::Create(SoundHandle(), false);
        FMOD::Channel* channel = PlaySilence(audio.System());
        voice->SetFMODChannel(channel);
        // Between Stop and the next update the voice still exists and still counts as valid, so
        // code that stops a voice cannot take it as freed on return.
        voice->Stop();
        EXPECT_TRUE(voice.IsValid()) << "until the end callback";
        audio.System()->update();
        EXPECT_FALSE(voice.IsValid());
        EXPECT_EQ(audio.Manager()->GetSoundManager()->GetChannelCount(), 0u);
    }

    TEST(SoundChannel, KitErrorsAreLoggedWithTheCallAndTheKitsText)
    {
        ScopedAudioManager audio;
        SoundChannel voice = SoundChannel::Create(SoundHandle(), false);
        FMOD::Channel* channel = PlaySilence(audio.System());
        voice->SetFMODChannel(channel);
        // The end callback is still pending, so the voice keeps its pointer to a channel that is
        // already dead, and the next setter fails with an invalid handle.
        channel->stop();  // behind the voice's back
        ScopedLogCapture log;
        EXPECT_EQ(voice->setMute(true), FMOD::kErrInvalidHandle);
        // The message is checked in two pieces around the part between the brackets, which is left
        // open.
        EXPECT_TRUE(log.Contains("./Modules/Audio/Public/sound/SoundChannel("));
        EXPECT_TRUE(log.Contains(") : Error executing m_FMODChannel->setMute(mute) (The handle does not refer to a live audio object.)"));
        EXPECT_TRUE(voice->GetParameterBuffer().mute) << "the voice keeps the new value";
        log.Clear();
        EXPECT_EQ(_CheckFMODError(0, "file", 1, "call"), 0);
        EXPECT_TRUE(log.GetLines().empty());
        // The pending end arrives here and frees the voice, although Stop was never called on it.
        audio.System()->update();
        EXPECT_FALSE(voice.IsValid());
    }

    TEST(SoundChannel, ACallFromAnotherThreadIsReportedAndTrapped)
    {
        ScopedAudioManager audio;
        SoundChannel voice = SoundChannel::Create(SoundHandle(), false);
        ScopedLogCapture log(true);
        // This one statement makes two checked calls, the handle's arrow operator and the setter,
        // hence two messages and two traps. A trapped call carries on: the operator still returns
        // the instance.
        std::thread other([&] { voice->setPriority(3); });
        // Joining first means the log is complete before it is read.
        other.join();
        EXPECT_TRUE(log.Contains("Function int SoundChannelInstance::setPriority(int) may only be called from main thread!"));
        EXPECT_TRUE(log.Contains("Function SoundChannelInstance *SoundChannel::operator->() const may only be called from main thread!"));
        EXPECT_EQ(log.GetTrapCount(), 2);
        voice->Stop();
    }

    TEST(SoundHandle, TheLastHandleOfAFinishedSoundHandsItToTheSoundManager)
    {
        ScopedAudioManager audio;
        SoundManager* manager = audio.Manager()->GetSoundManager();
        struct Case
        {
            int32_t state;
            size_t disposed;
        };
        // A loaded sound and a ready stream go to the manager with their last handle. One that is
        // still loading does not, and stays with whoever made it.
        for (const Case& c : {Case{SoundHandleInstance::kLoadStateLoaded, 1}, Case{SoundHandleInstance::kLoadStateStreamReady, 1},
                              Case{SoundHandleInstance::kLoadStateLoading, 0}})
        {
            SoundHandleInstance* sound = ZELTO_NEW(SoundHandleInstance, kMemAudio)(c.state);
            {
                SoundHandle a(sound);
                SoundHandle b = a;
                b = a;  // the same sound: nothing
                const SoundHandle& same = a;
                a = same;
                // Only a and b are handles, since same is a reference, so the count is one above
                // the number of handles. Both assignments must leave it unchanged.
                EXPECT_EQ(sound->GetSharedData()->GetRefCount(), 3);
                b.Release();
                EXPECT_EQ(manager->GetDisposedCount(), 0u) << "a handle is still there";
            }
            EXPECT_EQ(manager->GetDisposedCount(), c.disposed) << c.state;
            // The manager did not take the loading sound, so the test deletes it. Doing so in the
            // other cases would free a sound that the manager also frees.
            if (c.disposed == 0)
                ZELTO_DELETE(sound, kMemAudio);
            // Empties the list so that the next case counts from zero.
            manager->FreeDisposedSounds();
        }
        EXPECT_EQ(manager->GetDisposedCount(), 0u);
    }

    TEST(SoundHandle, AVoiceOfAClipsSoundLetsTheClipGoOfItWhenItEnds)
    {
        ScopedAudioManager audio;
        SoundHandleInstance* sound = ZELTO_NEW(SoundHandleInstance, kMemAudio)(SoundHandleInstance::kLoadStateLoaded);
        SampleClip clip;
        clip.GetSoundHandle() = SoundHandle(sound);
        // Links the sound back to its clip by hand. With the temporary handle gone, the clip holds
        // the only one until the voice is created.
        sound->m_Clip = &clip;
        sound->m_Flags = SoundHandleInstance::kFlagMadeForClip;
        sound->m_ClipHoldsHandle = true;
        SoundChannel voice = SoundChannel::Create(clip.GetSoundHandle(), false);
        // Without a channel the voice ends at once, dropping its own hold on the sound and making
        // the clip drop its handle too. That was the last one, so the loaded sound goes to the
        // manager.
        voice->Stop();
        EXPECT_FALSE(clip.GetSoundHandle().IsValid()) << "the clip released its handle";
        EXPECT_EQ(audio.Manager()->GetSoundManager()->GetDisposedCount(), 1u) << "and nothing else held the sound";
        SampleClip other;
        // An empty handle equals the empty one in a fresh clip; the call only has to come through
        // this without failing.
        other.ReleaseIfEqual(SoundHandle());
        audio.Manager()->GetSoundManager()->FreeDisposedSounds();
    }
}
