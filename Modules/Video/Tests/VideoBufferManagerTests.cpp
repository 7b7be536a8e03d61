/*
 * Exercises the video buffer pool through its static calls: which size class a request falls into,
 * in what order buffers come back, how long unused ones are kept and when the eviction timer runs.
 * The pool is shared by the whole process, so each test that touches it first sets up a
 * ScopedManualEviction to begin with an empty pool. While that object lives, ages move only when a
 * test calls EvictBuffers, which lets the tests assert exact ages. The last test ends that scope
 * early and waits for the real timer instead.
 */
#include "Modules/Video/Public/Media/AVFoundation/VideoBufferManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace VideoBufferManagerTestsFile
{
    using Manual = VideoBufferManager::ScopedManualEviction;

    TEST(VideoBufferManager, SizesMapToEightClassesAndNothingBeyond)
    {
        struct Case
        {
            uint64_t size;
            int sizeClass;
        };
        // Class n takes sizes up to 131072 << n, so 131073 is the first size of class 1 and
        // 16777216 the last of class 7. The two cases from 2^32 up would look like 0 and 5 if the
        // size were cut to 32 bits, and would wrongly land in class 0.
        const Case cases[] = {{0, 0}, {1, 0}, {68928, 0}, {131072, 0}, {131073, 1}, {262144, 1}, {4194304, 5},
                              {16777216, 7}, {16777217, -1}, {uint64_t(1) << 32, -1}, {(uint64_t(1) << 32) + 5, -1}};
        for (const Case& c : cases)
            EXPECT_EQ(VideoBufferManager::SizeClass(c.size), c.sizeClass) << c.size;
    }

    TEST(VideoBufferManager, CheckInThenOutReusesTheNewestBuffer)
    {
        Manual manual;
        void* a = VideoBufferManager::Checkout(1000);
        void* b = VideoBufferManager::Checkout(131072);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
        std::memset(a, 1, 131072);  // the whole class size is there
        // The count covers buffers waiting in the pool, not those handed out, so two checkouts
        // leave it at 0.
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
        EXPECT_FALSE(VideoBufferManager::IsEvictionTimerRunning());
        VideoBufferManager::Checkin(a, 1000);
        EXPECT_TRUE(VideoBufferManager::IsEvictionTimerRunning()) << "the first check-in starts the timer";
        VideoBufferManager::Checkin(b, 131072);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 2);
        EXPECT_EQ(VideoBufferManager::GetListSize(0), 2u);
        EXPECT_EQ(VideoBufferManager::Checkout(5), b) << "last in, first out";
        EXPECT_EQ(VideoBufferManager::Checkout(0), a) << "0 bytes takes the smallest class";
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
        void* big = VideoBufferManager::Checkout(300000);
        VideoBufferManager::Checkin(big, 300000);
        EXPECT_EQ(VideoBufferManager::GetListSize(2), 1u);
        // 262145 is the smallest size of class 2 (262145 to 524288), so it gets the buffer that
        // was made for 300000.
        EXPECT_EQ(VideoBufferManager::Checkout(262145), big);
        // The size given at check-in only has to fall in the buffer's own class: 1 and 1000 both
        // mean class 0.
        VideoBufferManager::Checkin(a, 1);
        VideoBufferManager::Checkin(b, 1);
        VideoBufferManager::Checkin(big, 300000);
    }

    TEST(VideoBufferManager, SizesAboveTheLargestClassNeverEnterThePool)
    {
        Manual manual;
        const uint64_t size = 16777216 + 1;
        void* huge = VideoBufferManager::Checkout(size);
        ASSERT_NE(huge, nullptr);
        // Touches the last byte to show that an unpooled block has the full size asked for, not
        // the 16777216 of the largest class.
        static_cast<unsigned char*>(huge)[size - 1] = 7;
        VideoBufferManager::Checkin(huge, size);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
        for (int i = 0; i < VideoBufferManager::kClassCount; ++i)
            EXPECT_EQ(VideoBufferManager::GetListSize(i), 0u);
        EXPECT_FALSE(VideoBufferManager::IsEvictionTimerRunning());
        // Checking in null adds no entry, although size 10 belongs to class 0.
        VideoBufferManager::Checkin(nullptr, 10);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
    }

    TEST(VideoBufferManager, ALoneBufferLivesTenPasses)
    {
        Manual manual;
        VideoBufferManager::Checkin(VideoBufferManager::Checkout(10), 10);
        for (int pass = 1; pass <= 10; ++pass)
        {
            // A pass compares the age first and raises it afterwards: pass 1 finds 0 and leaves 1,
            // pass 10 finds 9 and leaves 10, and the eleventh finds 10 and frees the buffer.
            VideoBufferManager::EvictBuffers();
            ASSERT_EQ(VideoBufferManager::GetListSize(0), 1u) << "pass " << pass;
            EXPECT_EQ(VideoBufferManager::GetBufferAge(0, 0), pass);
        }
        EXPECT_TRUE(VideoBufferManager::IsEvictionTimerRunning());
        VideoBufferManager::EvictBuffers();
        EXPECT_EQ(VideoBufferManager::GetListSize(0), 0u) << "freed by the pass that finds age 10";
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
        EXPECT_FALSE(VideoBufferManager::IsEvictionTimerRunning()) << "the pass that empties the pool stops the timer";
    }

    TEST(VideoBufferManager, AFullListLetsTheOldestGoOnceOlderThanOne)
    {
        Manual manual;
        std::vector<void*> buffers;
        // 200000 bytes is class 1, and nine entries are enough to shorten the age a list
        // tolerates. All nine are checked out before the first goes back, otherwise one buffer
        // would be reused nine times.
        for (int i = 0; i < 9; ++i)
            buffers.push_back(VideoBufferManager::Checkout(200000));
        for (void* b : buffers)
            VideoBufferManager::Checkin(b, 200000);
        VideoBufferManager::EvictBuffers();
        VideoBufferManager::EvictBuffers();
        EXPECT_EQ(VideoBufferManager::GetListSize(1), 9u) << "ages 0 and 1 survive";
        VideoBufferManager::EvictBuffers();
        EXPECT_EQ(VideoBufferManager::GetListSize(1), 8u) << "the oldest, at age 2, goes; the next one may be 2";
        // Index 0 is the oldest entry. The survivors were found at age 2 and left at 3, which
        // shows that a list of eight tolerates an age that a list of nine does not.
        EXPECT_EQ(VideoBufferManager::GetBufferAge(1, 0), 3);
        // A newer buffer checked in at the back stays young while the old
        // ones keep going.
        VideoBufferManager::Checkin(VideoBufferManager::Checkout(10), 10);
        VideoBufferManager::EvictBuffers();
        // How many of the eight go in this pass is left open; at least one must, since they are
        // now found at age 3.
        EXPECT_LT(VideoBufferManager::GetListSize(1), 8u);
        EXPECT_EQ(VideoBufferManager::GetListSize(0), 1u);
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(),
                  int32_t(VideoBufferManager::GetListSize(0) + VideoBufferManager::GetListSize(1)));
    }

    TEST(VideoBufferManager, TheRealTimerAgesThePoolOnItsOwn)
    {
        {
            Manual clean;  // starts from an empty pool
        }
        VideoBufferManager::Checkin(VideoBufferManager::Checkout(10), 10);
        EXPECT_TRUE(VideoBufferManager::IsEvictionTimerRunning());
        // The timer fires at once: the buffer ages without any call here.
        for (int i = 0; i < 2000 && VideoBufferManager::GetBufferAge(0, 0) < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The timer may fire again between the loop and this line, so an exact age cannot be
        // expected.
        EXPECT_GE(VideoBufferManager::GetBufferAge(0, 0), 1);
        VideoBufferManager::FreeAllForTesting();
        EXPECT_FALSE(VideoBufferManager::IsEvictionTimerRunning());
        EXPECT_EQ(VideoBufferManager::GetUnusedBufferCount(), 0);
    }
}
