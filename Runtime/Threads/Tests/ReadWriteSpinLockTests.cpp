/*
 * Tests a spinning reader-writer lock through its counter, which is 0 when free, the number of
 * readers while read-locked, and one large fixed value while write-locked. Two readers meeting
 * inside the lock show that it is shared, and a pair of plain integers changed together shows that
 * writers are exclusive.
 */
#include "Runtime/Threads/ReadWriteSpinLock.h"
#include <gtest/gtest.h>
#include <atomic>
#include <barrier>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ReadWriteSpinLockTestsFile
{

TEST(ReadWriteSpinLock, CounterShowsReadersAndTheWriter)
{
    ReadWriteSpinLock lock;
    lock.ReadLock();
    lock.ReadLock();
    EXPECT_EQ(2, lock.GetCounter());
    lock.ReadUnlock();
    lock.ReadUnlock();
    EXPECT_EQ(0, lock.GetCounter());
    lock.WriteLock();
    // This is beyond the signed 32-bit range, hence the ll suffix; GetCounter must report it as a
    // positive number.
    EXPECT_EQ(4294967281ll, lock.GetCounter());
    lock.WriteUnlock();
    EXPECT_EQ(0, lock.GetCounter());
}

TEST(ReadWriteSpinLock, ReadersShareTheLock)
{
    ReadWriteSpinLock lock;
    // Neither reader gets past the barrier alone, so a lock that did not share would hang the
    // test.
    std::barrier both(2);
    auto reader = [&] {
        lock.ReadLock();
        both.arrive_and_wait();
        lock.ReadUnlock();
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(0, lock.GetCounter());
}

TEST(ReadWriteSpinLock, ExcludesUnderContention)
{
    // More threads than this machine may have cores: a preempted holder must
    // still get to run (the spinners give their time slice away).
    ReadWriteSpinLock lock;
    // Only the lock protects these two, so they are equal whenever no writer is inside.
    int64_t a = 0, b = 0;
    std::atomic<bool> torn{false};
    const int kWriters = 4, kReaders = 4, kIterations = 10000;
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
        threads.emplace_back([&] {
            for (int n = 0; n < kIterations; ++n)
            {
                lock.WriteLock();
                ++a;
                ++b;
                lock.WriteUnlock();
            }
        });
    for (int r = 0; r < kReaders; ++r)
        threads.emplace_back([&] {
            for (int n = 0; n < kIterations; ++n)
            {
                lock.ReadLock();
                if (a != b)
                    torn = true;
                lock.ReadUnlock();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(torn.load());
    // Four writers of 10000 rounds make 40000.
    EXPECT_EQ(int64_t(kWriters) * kIterations, a);
    EXPECT_EQ(0, lock.GetCounter());
}
} // namespace ReadWriteSpinLockTestsFile
