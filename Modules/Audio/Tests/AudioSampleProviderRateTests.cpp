#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Runtime/Allocator/AllocationCounts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace AudioSampleProviderRateTestsFile
{
    using namespace audio_test;

    // Past the first block's delay and fade-in.
    void WarmUp(AudioSampleProvider* p, size_t blockFrames)
    {
        std::vector<float> block(blockFrames * p->GetChannelCount());
        p->ConsumeSampleFrames(block.data(), block.size());
    }

    TEST(AudioSampleProviderRate, ASpeedUpConsumesFasterAndCutsOneStretchPerBlock)
    {
        for (float rate : {2.0f, 1.5f})
        {
            ScopedProvider p(1, 48000);
            p->SetPlaybackRate(rate);
            const std::vector<float> in = Ramp(20000, 1);
            p->QueueSampleFrames(in.data(), 20000);
            WarmUp(p.Get(), 256);
            const size_t before = p->GetQueuedFrames();
            std::vector<float> out(256);
            ASSERT_EQ(p->ConsumeSampleFrames(out.data(), 256), 256u) << rate;
            EXPECT_EQ(before - p->GetQueuedFrames(), size_t(rate * 256.0f)) << rate;
            // The block is the start of its chunk up to a cut, then the end
            // of the chunk: one jump of (rate - 1) x 256 frames, smoothed by
            // the cross-fade; elsewhere consecutive frames.
            const float first = out[0];
            EXPECT_EQ(out[255], first + rate * 256.0f - 1.0f) << "ends at the chunk's end";
            int jumps = 0;
            for (size_t i = 1; i < 256; ++i)
                if (out[i] - out[i - 1] != 1.0f)
                    ++jumps;
            const size_t fade = size_t((rate - 0.5f) * 64.0f);
            EXPECT_LE(jumps, int(fade) + 1) << "changes only under the cross-fade";
            // The cut is smoothed: the jump spreads over the cross-fade, so no
            // step between frames comes near it.
            float largest = 0.0f;
            for (size_t i = 1; i < 256; ++i)
                largest = std::max(largest, std::abs(out[i] - out[i - 1]));
            EXPECT_LT(largest, 16.0f) << rate;
        }
    }

    TEST(AudioSampleProviderRate, ASlowDownConsumesSlowerAndFillsEveryBlock)
    {
        ScopedProvider p(2, 48000);
        p->SetPlaybackRate(0.5f);
        const std::vector<float> in = Ramp(20000, 2);
        p->QueueSampleFrames(in.data(), 20000);
        WarmUp(p.Get(), 256);
        std::vector<float> out(2 * 256);
        for (int block = 0; block < 20; ++block)
        {
            const size_t before = p->GetQueuedFrames();
            ASSERT_EQ(p->ConsumeSampleFrames(out.data(), out.size()), 256u) << block;
            EXPECT_EQ(before - p->GetQueuedFrames(), 128u) << block;
            for (size_t f = 0; f < 256; ++f)
            {
                // Every sample comes from the stream, channel 1 an eighth above channel 0
                // (cross-fades mix two frames of the same channel).
                EXPECT_GE(out[2 * f], 1.0f);
                EXPECT_LE(out[2 * f], 20001.0f);
                EXPECT_NEAR(out[2 * f + 1] - out[2 * f], 0.125f, 1e-2) << block << ":" << f;
            }
        }
    }

    TEST(AudioSampleProviderRate, ASlowDownWithNothingInItsHistoryEnds)
    {
        ScopedProvider p(1, 48000);
        p->SetEnableSilencePadding(true);
        const std::vector<float> in = Ramp(1000, 1);
        p->QueueSampleFrames(in.data(), 1000);
        WarmUp(p.Get(), 128);
        // 128 frames at this rate stretch to none: nothing is taken, the
        // history stays empty and the block is padded.
        p->SetPlaybackRate(0.001f);
        std::vector<float> out(128, -1.0f);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), 128), 128u);
        EXPECT_EQ(p->GetQueuedFrames(), 1000u - 64u);
        for (float v : out)
            ASSERT_GE(v, 0.0f) << "silence or stream, never stale";
        p->SetPlaybackRate(0.0f);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), 128), 128u);
        EXPECT_EQ(p->GetQueuedFrames(), 1000u - 64u) << "rate 0 takes nothing";
        p->SetPlaybackRate(std::nanf(""));
        EXPECT_EQ(p->GetPlaybackRate(), 0.0f);
    }

    TEST(AudioSampleProviderRate, QueueAndConsumeAllocateNothingOnceRunning)
    {
        for (float rate : {1.0f, 0.5f, 2.0f})
        {
            ScopedProvider p(2, 48000);
            p->SetPlaybackRate(rate);
            const std::vector<float> in = Ramp(480, 2);
            std::vector<float> out(2 * 480);
            for (int i = 0; i < 50; ++i)  // warm up: history chunks reach their size
            {
                p->QueueSampleFrames(in.data(), 480);
                p->ConsumeSampleFrames(out.data(), out.size());
            }
            const uint64_t before = allocation_counts::Total();
            for (int i = 0; i < 200; ++i)
            {
                p->QueueSampleFrames(in.data(), 480);
                p->ConsumeSampleFrames(out.data(), out.size());
                if (p->GetQueuedFrames() > 24000)
                    p->DropSampleFrames(24000);
            }
            EXPECT_EQ(allocation_counts::Total() - before, 0u) << "rate " << rate;
        }
    }
}
