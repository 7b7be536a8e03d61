/*
 * Checks a history of audio samples held as chunks in reusable slots, using ramps of consecutive
 * whole numbers so that a sample's value tells where it came from. The first test follows the slot
 * count and the total through appends, pops and a reset. The other two read windows back with
 * Copy, whose distance counts back from the end of the newest chunk. Floats are compared exactly,
 * which holds because small whole numbers have exact float values.
 */
#include "Modules/Audio/Public/StreamHistory.h"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

namespace StreamHistoryTestsFile
{
    StreamHistory::Chunk MakeChunk(float first, size_t count)
    {
        StreamHistory::Chunk chunk(kMemAudio);
        for (size_t i = 0; i < count; ++i)
            chunk.push_back(first + float(i));
        return chunk;
    }

    TEST(StreamHistory, ChunksGrowTheSlotsWhenFullAndPopsGiveEmptySlotsBack)
    {
        StreamHistory history(1);
        EXPECT_EQ(history.GetSlotCount(), 1u);
        for (int i = 0; i < 3; ++i)
        {
            // Sizes 4, 5 and 6 and first values 0, 10 and 20 all differ, so each pop below shows
            // which chunk it returned.
            StreamHistory::Chunk c = MakeChunk(float(10 * i), size_t(4 + i));
            history.AcquireSampleChunk(c);
            EXPECT_TRUE(c.empty()) << "the caller gets the slot's old, empty storage";
        }
        EXPECT_EQ(history.GetSlotCount(), 3u) << "one slot more for each full append";
        EXPECT_EQ(history.GetTotal(), 4u + 5u + 6u);
        EXPECT_EQ(history.OldestSampleChunkSize(), 4u);

        StreamHistory::Chunk out(kMemAudio);
        history.PopOldestSampleChunk(out);
        EXPECT_EQ(out.size(), 4u);
        EXPECT_EQ(out[0], 0.0f);
        EXPECT_EQ(history.GetSlotCount(), 3u) << "the first slot after the newest was not empty";
        history.PopOldestSampleChunk(out);
        EXPECT_EQ(out[0], 10.0f);
        EXPECT_EQ(history.GetSlotCount(), 2u) << "a pop past an empty slot removes one";
        history.PopOldestSampleChunk(out);
        EXPECT_EQ(out[0], 20.0f);
        EXPECT_EQ(history.GetSlotCount(), 1u);
        EXPECT_EQ(history.GetTotal(), 0u);

        // A free slot is reused before the array grows.
        StreamHistory::Chunk c = MakeChunk(1.0f, 2);
        // The three pops left one empty slot, so this append fills it and the count stays 1.
        history.AcquireSampleChunk(c);
        EXPECT_EQ(history.GetSlotCount(), 1u);
        history.Reset();
        EXPECT_EQ(history.GetTotal(), 0u);
        EXPECT_EQ(history.GetSlotCount(), 1u);
    }

    TEST(StreamHistory, CopyTakesAWindowAcrossChunksAndCrossFadesItsStart)
    {
        StreamHistory history(1);
        // Stream positions 0..29 as values, in chunks of 10, 5 and 15.
        const size_t sizes[] = {10, 5, 15};
        float next = 0.0f;
        for (size_t s : sizes)
        {
            StreamHistory::Chunk c = MakeChunk(next, s);
            next += float(s);
            history.AcquireSampleChunk(c);
        }
        struct Case
        {
            uint64_t distance, length;
        };
        // With 30 samples held, the first value expected is 30 - distance: {18, 10} gives 12 to 21
        // and crosses from the 5-sample chunk into the last one, while {16, 1} gives 14, the last
        // sample before that boundary.
        for (const Case& c : {Case{30, 30}, Case{30, 3}, Case{18, 10}, Case{7, 7}, Case{16, 1}})
        {
            std::vector<float> out(c.length, -1.0f);
            ASSERT_TRUE(history.Copy(out.data(), c.distance, c.length, 0));
            for (uint64_t j = 0; j < c.length; ++j)
                EXPECT_EQ(out[j], float(30 - c.distance + j)) << "distance " << c.distance << " at " << j;
        }
        // Cross-faded: the old content fades out over the first 8 samples.
        std::vector<float> out(12, 100.0f);
        // The window is 10 to 21 over old content of 100, so the fade starts near 100 and nears 17
        // at index 7; indexes 8 to 11 must be exactly 18 to 21.
        ASSERT_TRUE(history.Copy(out.data(), 20, 12, 8));
        EXPECT_GT(out[0], 90.0f) << "starts on the old content";
        EXPECT_LT(out[7], 30.0f) << "ends on the copied window";
        for (uint64_t j = 8; j < 12; ++j)
            EXPECT_EQ(out[j], float(10 + j));
    }

    TEST(StreamHistory, AWindowOutsideTheHistoryIsNotCopied)
    {
        StreamHistory history(2);
        StreamHistory::Chunk c = MakeChunk(0.0f, 8);
        history.AcquireSampleChunk(c);
        std::vector<float> out(16, 7.0f);
        EXPECT_FALSE(history.Copy(out.data(), 10, 4, 0)) << "further back than the history";
        EXPECT_FALSE(history.Copy(out.data(), 4, 6, 0)) << "longer than the distance";
        // A refused copy must leave the whole output as it was, with no partial write.
        EXPECT_EQ(out, std::vector<float>(16, 7.0f));
        StreamHistory empty(1);
        EXPECT_FALSE(empty.Copy(out.data(), 1, 1, 0));
        EXPECT_TRUE(empty.Copy(out.data(), 0, 0, 0));
    }
}
