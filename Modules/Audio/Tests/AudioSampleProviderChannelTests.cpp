/*
 * Plays an AudioSampleProvider through its channel and compares the mixed output with the queued
 * frames. Tests queue frames, call mix for one block at a time and look at the samples. The
 * expected positions rest on a 64-frame delay followed by a 64-frame fade-in, so queued audio
 * appears unaltered from output frame 128. Locals are declared as manager, provider, channel
 * owner, so the channel is deleted while the other two still exist.
 */
#include "Modules/Audio/Public/AudioSampleProviderChannel.h"
#include "Modules/Audio/Public/CrossFadeHelper.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace AudioSampleProviderChannelTestsFile
{
    using namespace audio_test;

    // Deletes the channel at the end of the scope, also when an ASSERT leaves the test early. The
    // pointer is null if Create found no provider.
    struct ChannelOwner
    {
        explicit ChannelOwner(uint32_t id) : channel(AudioSampleProviderChannel::Create(id)) {}
        ~ChannelOwner()
        {
            if (channel != nullptr)
                ZELTO_DELETE(channel, kMemAudio);
        }
        AudioSampleProviderChannel* channel;
    };

    TEST(AudioSampleProviderChannel, AnUnknownProviderGivesNoChannelAndLeavesNoEntry)
    {
        ScopedAudioManager audio;
        // Compared as a difference rather than with zero, so channels alive elsewhere do not
        // disturb the check.
        const size_t before = AudioSampleProviderChannel::GetLiveChannelCount();
        EXPECT_EQ(AudioSampleProviderChannel::Create(0xFEEDu), nullptr);
        EXPECT_EQ(AudioSampleProviderChannel::GetLiveChannelCount(), before);
    }

    TEST(AudioSampleProviderChannel, TheKitMixPullsTheProvidersFramesThroughTheCustomDSP)
    {
        ScopedAudioManager audio(2, 256);
        ScopedProvider provider(2, 48000);
        ChannelOwner owner(provider.Id());
        ASSERT_NE(owner.channel, nullptr);
        EXPECT_TRUE(AudioSampleProviderChannel::IsLive(owner.channel));
        EXPECT_TRUE(provider->GetEnableSilencePadding()) << "a channel pads its provider";
        FMOD::Channel* kit = owner.channel->GetSoundChannel()->GetFMODChannel();
        ASSERT_NE(kit, nullptr);
        uint32_t mode = 0;
        kit->getMode(&mode);
        // All the bits in the mask must be set; other mode bits are ignored.
        EXPECT_EQ(mode & 0x52u, 0x52u);
        bool paused = true;
        kit->getPaused(&paused);
        EXPECT_FALSE(paused) << "playing";
        float frequency = 0.0f;
        kit->getFrequency(&frequency);
        EXPECT_EQ(frequency, 48000.0f);

        const std::vector<float> in = Ramp(1000, 2);
        provider->QueueSampleFrames(in.data(), 1000);
        std::vector<float> out(2 * 256);
        ASSERT_EQ(audio.System()->mix(256, out.data()), FMOD::kOK);
        // Indices count interleaved samples, so 2 * 64 is the left sample of frame 64, where the
        // delay ends.
        for (size_t i = 0; i < 2 * 64; ++i)
            ASSERT_EQ(out[i], 0.0f);
        EXPECT_NEAR(out[2 * 64], in[0] * GetFadeInCurve()[1], 1e-6);
        // From frame 128 the fade is over and equality is exact: out[256] must be in[128], the
        // left sample of input frame 64.
        for (size_t i = 2 * 128; i < out.size(); ++i)
            ASSERT_EQ(out[i], in[i - 2 * 64]) << "the mix is the provider's stream at rate 1: " << i;
    }

    TEST(AudioSampleProviderChannel, AStarvedProviderPlaysSilenceNotThePreviousBlock)
    {
        ScopedAudioManager audio(1, 128);
        ScopedProvider provider(1, 48000);
        ChannelOwner owner(provider.Id());
        const std::vector<float> in(256, 0.75f);
        // The 256 frames are used up as 64 fading in, 128 at full level in the second block and 64
        // fading out in the third.
        provider->QueueSampleFrames(in.data(), 256);
        std::vector<float> out(128);
        audio.System()->mix(128, out.data());  // 64 frames of delay, 64 fading in
        audio.System()->mix(128, out.data());
        EXPECT_EQ(out, std::vector<float>(128, 0.75f));
        audio.System()->mix(128, out.data());  // the last 64 frames, fading out, then padding
        // The fade-out runs the fade-in curve backwards, so its first frame uses entry 63.
        EXPECT_NEAR(out[0], 0.75f * GetFadeInCurve()[63], 1e-6);
        for (size_t i = 64; i < 128; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        for (int block = 0; block < 2; ++block)
        {
            // Filled with ones so that a mix that leaves the buffer untouched cannot pass as
            // silence.
            std::fill(out.begin(), out.end(), 1.0f);
            audio.System()->mix(128, out.data());
            EXPECT_EQ(out, std::vector<float>(128, 0.0f)) << "silence, not the previous block";
        }
    }

    TEST(AudioSampleProviderChannel, ARemovedProviderPlaysOnFromTheChannelsHandleUntilItGoes)
    {
        ScopedAudioManager audio(1, 128);
        // Created by hand instead of through ScopedProvider, because the test removes the id
        // itself.
        const uint32_t id = AudioSampleProvider::Create(1, 48000);
        size_t voicesBefore = audio.Manager()->GetSoundManager()->GetChannelCount();
        {
            ChannelOwner owner(id);
            ASSERT_NE(owner.channel, nullptr);
            EXPECT_EQ(audio.Manager()->GetSoundManager()->GetChannelCount(), voicesBefore + 1);
            // A borrowed pointer: after Remove the channel's handle keeps the provider alive, so
            // it is valid only inside this scope.
            AudioSampleProvider* provider = owner.channel->GetProvider();
            ASSERT_TRUE(AudioSampleProvider::Remove(id));
            const std::vector<float> in(512, 0.5f);
            provider->QueueSampleFrames(in.data(), 512);
            std::vector<float> out(128);
            audio.System()->mix(128, out.data());
            audio.System()->mix(128, out.data());
            // The delay and the fade-in take up the whole first block of 128 frames, so the second
            // is already at the full 0.5.
            EXPECT_EQ(out[64], 0.5f);
            EXPECT_EQ(provider->GetRefCount(), 1) << "only the channel's handle";
        }
        // The voice count is read only after an update has followed the channel's deletion.
        audio.System()->update();
        EXPECT_EQ(audio.Manager()->GetSoundManager()->GetChannelCount(), voicesBefore) << "the voice ended with the channel";
        std::vector<float> out(128, 1.0f);
        audio.System()->mix(128, out.data());
        EXPECT_EQ(out, std::vector<float>(128, 0.0f));
    }
}
