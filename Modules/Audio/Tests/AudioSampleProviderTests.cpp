/*
 * Checks that a provider gives back the queued frames in order and unchanged, apart from the
 * silence and fades it adds where the stream starts, ends or is skipped. The tests queue a ramp or
 * noise, consume it in blocks and compare an output index with the input index it must have come
 * from. Queueing counts in frames, while consuming takes the block's size in samples and returns
 * frames, so stereo tests multiply by two. The 64-frame delay and fades shift the indices and are
 * kept out of the exact comparisons. The last two tests put the producer on its own thread.
 */
#include "Modules/Audio/Public/AudioSampleProvider.h"
#include "Modules/Audio/Public/CrossFadeHelper.h"
#include "Modules/Audio/Tests/AudioTestSupport.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace AudioSampleProviderTestsFile
{
    using namespace audio_test;

    // The address of a log is registered as the callback's user pointer, so the log must outlive
    // the calls that may fire it. The functions are static because a plain function pointer is
    // registered, and the cast brings the object back.
    struct CallbackLog
    {
        // One entry per call, so the size tells how often a callback fired and the entry tells the
        // frame count it was given.
        std::vector<uint32_t> available, required, overflow;
        static void Available(void* user, uint32_t, uint32_t frames) { static_cast<CallbackLog*>(user)->available.push_back(frames); }
        static void Required(void* user, uint32_t, uint32_t frames) { static_cast<CallbackLog*>(user)->required.push_back(frames); }
        static void Overflow(void* user, uint32_t, uint32_t frames) { static_cast<CallbackLog*>(user)->overflow.push_back(frames); }
    };

    TEST(AudioSampleProvider, TheRegistryHandsOutCountedHandlesByIdAndNeverIdZero)
    {
        // The id after the highest one wraps to 1 and not to 0, because 0 is what Create returns
        // for a refused format.
        EXPECT_EQ(AudioSampleProvider::NextIdAfter(0xFFFFFFFFu), 1u);
        EXPECT_EQ(AudioSampleProvider::NextIdAfter(0), 1u);
        EXPECT_EQ(AudioSampleProvider::NextIdAfter(41), 42u);

        const uint32_t a = AudioSampleProvider::Create(2, 8000);
        const uint32_t b = AudioSampleProvider::Create(1, 8000);
        EXPECT_NE(a, 0u);
        // Ids are handed out in sequence, so this holds only while nothing else creates a provider
        // between the two calls.
        EXPECT_EQ(b, AudioSampleProvider::NextIdAfter(a));
        // Static because the callback is a lambda without captures, which cannot reach a local. It
        // is set to zero separately so that a repeated run in the same process starts afresh.
        static int s_Destroyed;
        s_Destroyed = 0;
        AudioSampleProvider::Handle handle;
        ASSERT_TRUE(AudioSampleProvider::Acquire(a, handle));
        handle->SetDestroyedCallback([](void*, AudioSampleProvider*) { ++s_Destroyed; }, nullptr);
        EXPECT_EQ(handle->GetId(), a);
        EXPECT_EQ(handle->GetCapacityFrames(), 8000u) << "one second";
        // One reference belongs to the registry and one to the handle. Remove gives up the first
        // and Release the second, and the provider is destroyed when both are gone.
        EXPECT_EQ(handle->GetRefCount(), 2);

        AudioSampleProvider::Handle other = handle;
        EXPECT_FALSE(AudioSampleProvider::Acquire(0xDEAD0000u, other)) << "an unknown id";
        EXPECT_EQ(other.Get(), handle.Get()) << "the handle keeps what it had";
        // The copy holds a third reference. It has to go here, or the provider would outlive
        // handle.Release() below and the destroyed count would stay 0.
        other.Release();

        EXPECT_TRUE(AudioSampleProvider::Remove(a));
        EXPECT_FALSE(AudioSampleProvider::Remove(a));
        // Lookup fails as soon as the id is removed, even though the provider itself still lives
        // through the other handle.
        EXPECT_FALSE(AudioSampleProvider::Acquire(a, other));
        EXPECT_EQ(s_Destroyed, 0) << "the handle keeps it alive";
        handle.Release();
        EXPECT_EQ(s_Destroyed, 1);
        EXPECT_TRUE(AudioSampleProvider::Remove(b));
    }

    TEST(AudioSampleProvider, OversizeFormatsAreRefusedAndZeroChannelsMoveNothing)
    {
        {
            ScopedLogCapture log;
            EXPECT_EQ(AudioSampleProvider::Create(AudioSampleProvider::kMaxChannels + 1, 48000), 0u);
            EXPECT_EQ(AudioSampleProvider::Create(2, AudioSampleProvider::kMaxSampleRate + 1), 0u);
            EXPECT_TRUE(log.Contains("not a supported format"));
        }
        // Unlike too many channels, zero channels still yields a provider. A frame then has no
        // samples, so queueing, consuming, skipping and dropping must all come out as zero frames.
        ScopedProvider p(0, 48000);
        const float data[4] = {1, 2, 3, 4};
        EXPECT_EQ(p->QueueSampleFrames(data, 4), 0u);
        float out[8];
        EXPECT_EQ(p->ConsumeSampleFrames(out, 8), 0u);
        p->SkipQueuedSampleFrames();
        EXPECT_EQ(p->GetPendingSkipFrames(), 0);
        EXPECT_EQ(p->DropSampleFrames(4), 0u);
    }

    TEST(AudioSampleProvider, QueueingMoreThanFitsKeepsWhatFitsAndReportsTheRestOnce)
    {
        // Capacity is one second of frames, so a rate of 100 gives a ring small enough to overflow
        // with a few frames.
        ScopedProvider p(2, 100);  // 100 frames of room
        CallbackLog log;
        p->SetOverflowCallback(&CallbackLog::Overflow, &log);
        const std::vector<float> first = Ramp(70, 2);
        EXPECT_EQ(p->QueueSampleFrames(first.data(), 70), 70u);
        // Capturing starts after the first push, so the single line counted below belongs to the
        // overflowing one.
        ScopedLogCapture capture;
        const std::vector<float> second = Ramp(50, 2, 1000.0f);
        // 70 frames are queued, so 30 of the 50 fit. The remaining 20 are the newest ones; they
        // are discarded and reported both to the callback and in the log.
        EXPECT_EQ(p->QueueSampleFrames(second.data(), 50), 30u);
        EXPECT_EQ(log.overflow, (std::vector<uint32_t>{20}));
        EXPECT_EQ(capture.GetLines().size(), 1u);
        EXPECT_TRUE(capture.Contains("AudioSampleProvider buffer overflow. 20 sample frames discarded."));
        EXPECT_EQ(p->GetQueuedFrames(), 100u);
        EXPECT_EQ(p->QueueSampleFrames(nullptr, 4), 0u);
        p->SetAcceptingFrames(false);
        EXPECT_EQ(p->QueueSampleFrames(second.data(), 1), 0u) << "refused, and no overflow reported";
        EXPECT_EQ(log.overflow.size(), 1u);
        // Room again after a drop.
        p->SetAcceptingFrames(true);
        // Emptying the ring restores the full room of 100, so all 50 frames fit where only 30 did
        // before.
        p->DropSampleFrames(100);
        EXPECT_EQ(p->QueueSampleFrames(second.data(), 50), 50u);
    }

    TEST(AudioSampleProvider, FramesAvailableIsReportedWhenTheFreeLevelCrossesTheThreshold)
    {
        ScopedProvider p(1, 1000);
        CallbackLog log;
        p->SetFramesAvailableCallback(&CallbackLog::Available, &log);
        // The threshold is compared with the free room, not with the queued count: of 1000 frames,
        // 700 free stays above 600 and 500 free falls below it.
        p->SetFreeFrameLowThreshold(600);
        const std::vector<float> data(500, 0.5f);
        p->QueueSampleFrames(data.data(), 300);  // free 700: above the threshold
        EXPECT_TRUE(log.available.empty());
        p->QueueSampleFrames(data.data(), 200);  // free 500: crossed
        EXPECT_EQ(log.available, (std::vector<uint32_t>{500}));
        p->QueueSampleFrames(data.data(), 10);  // still below, not crossed again
        EXPECT_EQ(log.available.size(), 1u);
        // The level is already below both thresholds (490 free), so no crossing takes place.
        // Setting a new threshold arms the report again, and the next push delivers it.
        p->SetFreeFrameLowThreshold(700);  // raised: reported again
        p->QueueSampleFrames(data.data(), 10);
        ASSERT_EQ(log.available.size(), 2u);
        // The callback carries the queued count: 300 + 200 + 10 + 10 = 520, while 480 are free.
        // The first report could not show this, since 500 were queued and 500 free.
        EXPECT_EQ(log.available[1], 520u);
    }

    TEST(AudioSampleProvider, AnEmptyRingAsksForFramesThenPadsOrGivesNothing)
    {
        ScopedProvider p(2, 1000);
        CallbackLog log;
        p->SetFramesRequiredCallback(&CallbackLog::Required, &log);
        // Filled with 9 so that an untouched block can be told from one padded with zeros.
        std::vector<float> out(2 * 32, 9.0f);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), out.size()), 0u);
        EXPECT_EQ(out[0], 9.0f) << "nothing written without padding";
        // The request names the whole free room, 1000 frames in an empty ring, not the 32 frames
        // the block wanted.
        EXPECT_EQ(log.required, (std::vector<uint32_t>{1000}));
        p->SetEnableSilencePadding(true);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), out.size()), 32u);
        EXPECT_EQ(out, std::vector<float>(out.size(), 0.0f));
        EXPECT_EQ(log.required.size(), 2u);
        // Padding an empty ring does not count as the start of the stream, so the first real
        // frames will still get their delay and fade-in.
        EXPECT_TRUE(p->IsFadeInPending()) << "the fade state is untouched";
    }

    // Consumes the whole queue in blocks of blockFrames; returns what came out.
    std::vector<float> Drain(AudioSampleProvider* p, size_t blockFrames, size_t maxBlocks = 10000)
    {
        const size_t channels = p->GetChannelCount();
        std::vector<float> all;
        std::vector<float> block(blockFrames * channels);
        // The block limit ends the loop should a provider stop taking frames, which would
        // otherwise keep the queue from ever getting empty.
        for (size_t i = 0; i < maxBlocks && p->GetQueuedFrames() != 0; ++i)
        {
            const uint32_t frames = p->ConsumeSampleFrames(block.data(), block.size());
            // Only the returned frames are appended. The last block is usually short, and its tail
            // still holds samples from the block before.
            all.insert(all.end(), block.begin(), block.begin() + frames * channels);
        }
        return all;
    }

    TEST(AudioSampleProvider, AtRateOneTheStreamComesOutBitExactApartFromTheGapFades)
    {
        ScopedProvider p(2, 48000);
        // A fixed seed makes a failure repeatable, and noise shows a swapped or shifted sample
        // anywhere in the stream.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> dist(-1.0f, 1.0f);
        std::vector<float> in(2 * 5000);
        for (float& v : in)
            v = dist(random);
        ASSERT_EQ(p->QueueSampleFrames(in.data(), 5000), 5000u);
        const std::vector<float> out = Drain(p.Get(), 480);
        // 5000 frames in and 5064 out: the delay adds silence in front and takes nothing from the
        // stream.
        ASSERT_EQ(out.size(), in.size() + 2 * 64) << "every frame, after 64 frames of silence";
        for (size_t i = 0; i < 2 * 64; ++i)
            ASSERT_EQ(out[i], 0.0f) << "the de-glitch delay at " << i;
        // The first 64 frames fade in, the last 64 fade out (the data ends).
        const float* t = GetFadeInCurve();
        // The first played frame already has the curve's second entry as its gain, so the fade
        // starts at t[1] and not at t[0].
        EXPECT_NEAR(out[2 * 64], in[0] * t[1], 1e-6);
        for (size_t i = 2 * 64; i < in.size() - 2 * 64; ++i)
            ASSERT_EQ(out[2 * 64 + i], in[i]) << "sample " << i;
        // The argument works out to 63 - 63 = 0, so the very last frame has the gain at the foot
        // of the rising curve: the fade-out ends exactly where the data does.
        EXPECT_NEAR(out.back(), in.back() * CrossFadeHelper::RisingGain(63.0f - 64.0f * 63.0f / 64.0f), 1e-6);
    }

    TEST(AudioSampleProvider, BlocksShorterThanTheDelaySpreadItAndNeverWritePastTheBlock)
    {
        ScopedProvider p(1, 48000);
        const std::vector<float> in = Ramp(400, 1);
        p->QueueSampleFrames(in.data(), 400);
        std::vector<float> out;
        for (int i = 0; i < 40; ++i)
        {
            // A block on the heap of exactly its size: a longer write is a
            // sanitizer report.
            std::vector<float> block(16, -1.0f);
            const uint32_t frames = p->ConsumeSampleFrames(block.data(), block.size());
            out.insert(out.end(), block.begin(), block.begin() + frames);
        }
        // The delay takes the first four blocks and the data the next 25. The other 11 calls find
        // an empty ring and add nothing.
        ASSERT_EQ(out.size(), 464u) << "64 frames of delay, then all 400";
        for (size_t i = 0; i < 64; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        // Exact frames begin at 128, after 64 of delay and 64 of fade-in, and stop at 400, where
        // the fade-out may begin. Output 128 is input 64.
        for (size_t i = 128; i < 464 - 64; ++i)
            ASSERT_EQ(out[i], in[i - 64]) << i;
    }

    TEST(AudioSampleProvider, ASkipFadesOutWithinTheBlockAndTheNewDataFadesIn)
    {
        ScopedProvider p(1, 48000);
        const std::vector<float> old = Ramp(1000, 1, 1.0f);
        p->QueueSampleFrames(old.data(), 1000);
        std::vector<float> block(256);
        ASSERT_EQ(p->ConsumeSampleFrames(block.data(), 256), 256u);  // 64 silent + 192 played
        ASSERT_FALSE(p->IsFadeInPending());
        p->SkipQueuedSampleFrames();
        // The first block spent 64 of its 256 frames on silence, so only 192 left the queue and
        // 1000 - 192 = 808 remain to be skipped.
        EXPECT_EQ(p->GetPendingSkipFrames(), 808);
        const std::vector<float> fresh = Ramp(300, 1, 5000.0f);
        p->QueueSampleFrames(fresh.data(), 300);

        std::vector<float> out(512, -1.0f);
        // Of the 808 old frames 64 are played while fading and 744 are dropped within this call,
        // then the 300 new ones follow in the same block.
        ASSERT_EQ(p->ConsumeSampleFrames(out.data(), 512), 364u) << "64 faded frames of the old data and the 300 new";
        EXPECT_EQ(p->GetPendingSkipFrames(), 0);
        EXPECT_EQ(p->GetQueuedFrames(), 0u);
        const float* t = GetFadeInCurve();
        // Playback goes on at old frame 192, where the first block stopped. The fade-out reads the
        // fade-in curve backwards, from t[63] down.
        EXPECT_NEAR(out[0], old[192] * t[63], 1e-3) << "the old stream goes on, fading";
        EXPECT_LT(out[63], old[255] * 0.01f);
        EXPECT_NEAR(out[64], fresh[0] * t[1], 1e-3) << "the new data fades in, with no extra delay";
        for (size_t i = 64 + 64; i < 364 - 64; ++i)
            ASSERT_EQ(out[i], fresh[i - 64]) << i;
    }

    TEST(AudioSampleProvider, ASkipIntoABlockShorterThanTheFadeStaysInsideIt)
    {
        ScopedProvider p(2, 48000);
        const std::vector<float> old = Ramp(1000, 2, 1.0f);
        p->QueueSampleFrames(old.data(), 1000);
        std::vector<float> start(2 * 256);
        p->ConsumeSampleFrames(start.data(), start.size());
        p->SkipQueuedSampleFrames();
        const std::vector<float> fresh = Ramp(200, 2, 5000.0f);
        p->QueueSampleFrames(fresh.data(), 200);
        std::vector<float> out;
        for (int i = 0; i < 40; ++i)
        {
            std::vector<float> block(2 * 16, -1.0f);  // exactly 16 frames on the heap
            const uint32_t frames = p->ConsumeSampleFrames(block.data(), block.size());
            ASSERT_LE(frames, 16u);
            out.insert(out.end(), block.begin(), block.begin() + 2 * frames);
            if (i == 0)
            {
                // Of the 808 frames left, 16 are played and 792 dropped, so the skip is over after
                // a single short block.
                EXPECT_EQ(p->GetPendingSkipFrames(), 0) << "16 faded frames played, the rest dropped";
            }
        }
        // 16 faded frames of the old stream, 64 of delay, then the new data.
        ASSERT_EQ(out.size(), 2u * (16 + 64 + 200));
        // Old frame 207 is 192 + 15, the last one in this block. The fade is squeezed into 16
        // frames, since there is no room for 64.
        EXPECT_LT(std::abs(out[2 * 15]), std::abs(old[2 * 207]) * 0.1f) << "faded to silence within the block";
        for (size_t i = 2 * 16; i < 2 * 80; ++i)
            ASSERT_EQ(out[i], 0.0f) << i;
        // The 80 frames in front are 16 faded and 64 silent. The doubled bounds turn frames into
        // samples, so output sample 288 is fresh sample 128.
        for (size_t i = 2 * (80 + 64); i < 2 * (80 + 200 - 64); ++i)
            ASSERT_EQ(out[i], fresh[i - 2 * 80]) << i;
    }

    TEST(AudioSampleProvider, DisabledOutputTakesNothingAndPaddingChangesResetTheFade)
    {
        ScopedProvider p(1, 48000);
        const std::vector<float> in = Ramp(200, 1);
        p->QueueSampleFrames(in.data(), 200);
        p->EnableOutput(false);
        std::vector<float> out(128, -1.0f);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), 128), 0u) << "nothing taken, no padding";
        EXPECT_EQ(p->GetQueuedFrames(), 200u);
        p->SetEnableSilencePadding(true);
        EXPECT_EQ(p->ConsumeSampleFrames(out.data(), 128), 128u);
        EXPECT_EQ(out, std::vector<float>(128, 0.0f));
        p->EnableOutput(true);
        // 128 frames are enough for the 64 of silence and the 64 of fade-in, after which the fade
        // is no longer pending.
        p->ConsumeSampleFrames(out.data(), 128);
        EXPECT_FALSE(p->IsFadeInPending());
        p->SetEnableSilencePadding(true);
        EXPECT_FALSE(p->IsFadeInPending()) << "the same value changes nothing";
        p->SetEnableSilencePadding(false);
        EXPECT_TRUE(p->IsFadeInPending());
    }

    TEST(AudioSampleProvider, TheRingStaysExactUnderAProducerAndAConsumerThread)
    {
        SampleRingBuffer ring(4096, 2, kMemAudio);
        // Two million is below 2^24, so each index is exact as a float and one lost or repeated
        // sample shows up as a mismatch.
        const uint32_t total = 2000000;
        std::thread producer([&] {
            std::mt19937 random(1);
            std::vector<float> chunk(1000);
            uint32_t next = 0;
            while (next < total)
            {
                // Odd lengths from 1 to 999 make the copies meet the ring's end at changing
                // places. The minimum keeps the last chunk from passing the total.
                const size_t n = std::min<size_t>(1 + random() % 999, total - next);
                for (size_t i = 0; i < n; ++i)
                    chunk[i] = float(next + i);
                size_t done = 0;
                // push_range may take only part of the range, so the rest is offered again until
                // the consumer has made room.
                while (done < n)
                    done += ring.push_range(chunk.data() + done, chunk.data() + n);
                next += uint32_t(n);
            }
        });
        std::mt19937 random(2);
        std::vector<float> chunk(1000);
        uint32_t expected = 0;
        // Faults are collected in a flag. A fatal assertion would return from the test with the
        // thread still joinable, and destroying such a thread ends the process.
        bool ordered = true;
        // Drains to the end even after a fault, so the producer always finishes.
        while (expected < total)
        {
            const size_t got = ring.pop_range(chunk.data(), chunk.data() + 1 + random() % 999);
            for (size_t i = 0; i < got; ++i)
                if (chunk[i] != float(expected++))
                    ordered = false;
        }
        producer.join();
        EXPECT_TRUE(ordered) << "broke at " << expected;
        EXPECT_EQ(ring.size(), 0u);
    }

    TEST(AudioSampleProvider, AProducerAndTheConsumerOnTwoThreadsKeepTheStreamInOrder)
    {
        ScopedProvider p(1, 8000);
        // Frame n carries the integer n, exact below 2^24.
        const uint32_t total = 300000;
        std::atomic<bool> done{false};
        std::thread producer([&] {
            std::vector<float> chunk(256);
            // The count starts at 1 so that a frame of the stream is never mistaken for the
            // silence of the delay.
            uint32_t next = 1;
            while (next <= total)
            {
                const uint32_t n = std::min<uint32_t>(256, total + 1 - next);
                for (uint32_t i = 0; i < n; ++i)
                    chunk[i] = float(next + i);
                uint32_t pushed = 0;
                while (pushed < n)
                {
                    // Queue what fits; never overflow (that would drop data on purpose).
                    const uint32_t room = uint32_t(std::min<size_t>(p->GetFreeFrames(), n - pushed));
                    // Only this thread adds frames, so the room read above can grow but not shrink
                    // before the push, and nothing overflows.
                    pushed += p->QueueSampleFrames(chunk.data() + pushed, room);
                    if (room == 0)
                        std::this_thread::yield();
                }
                next += n;
            }
            done.store(true);
        });
        std::vector<float> block(128);
        float last = 0.0f;
        uint64_t integers = 0;
        bool ordered = true;
        // The flag must be read before the queue. In the other order the producer could push its
        // last frames and set the flag between the two reads, and they would be left unread.
        while (!(done.load() && p->GetQueuedFrames() == 0))
        {
            const uint32_t frames = p->ConsumeSampleFrames(block.data(), block.size());
            // The last frame of a block has no successor to compare with, so at most 127 pairs
            // count in a block of 128.
            for (uint32_t i = 0; i + 1 < frames; ++i)
            {
                // Unfaded stream: an integer followed by the next one (a faded
                // pair is never two consecutive integers).
                const float v = block[i];
                if (v >= 1.0f && v == std::floor(v) && block[i + 1] == v + 1.0f)
                {
                    // Values only have to rise, not follow on directly, because faded frames and
                    // block ends leave gaps in what is counted.
                    ordered = ordered && v > last;
                    last = v;
                    ++integers;
                }
            }
        }
        producer.join();
        EXPECT_TRUE(ordered);
        EXPECT_LE(last, float(total));
        EXPECT_GT(integers, uint64_t(total) / 2) << "most of the stream arrives unfaded";
    }
}
