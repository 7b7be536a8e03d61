/*
 * Tests a reader-writer lock for shared reading, exclusive writing and the queueing of late
 * readers behind a waiting writer. Where order matters, the test polls the counts decoded from
 * GetState until a thread is known to be inside or waiting, and only then starts the next one.
 * Each test ends by expecting the state to be 0 again, so no reader or writer may be left
 * registered.
 */
#include "Runtime/Threads/ReadWriteLock.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <barrier>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace ReadWriteLockTestsFile
{

using threadtest::WaitUntil;

namespace
{
    // Records which party got the lock, in order.
    class Journal
    {
    public:
        void Add(const std::string& entry)
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            m_Entries.push_back(entry);
        }
        // Returns a copy made under the mutex, so the caller can examine it while other threads
        // keep adding.
        std::vector<std::string> Entries()
        {
            std::lock_guard<std::mutex> guard(m_Mutex);
            return m_Entries;
        }
        // Relies on the locking inside Entries; taking m_Mutex here as well would deadlock, since
        // std::mutex is not recursive.
        size_t Size() { return Entries().size(); }
    private:
        std::mutex m_Mutex;
        std::vector<std::string> m_Entries;
    };
}

TEST(ReadWriteLock, ReadersShareTheLock)
{
    ReadWriteLock lock;
    // If the lock admitted one reader at a time, the first would wait here for good, so a failure
    // shows up as a hang.
    std::barrier both(2);
    auto reader = [&] {
        ReadWriteLockAutoReadLock guard(lock);
        both.arrive_and_wait();  // passes only if both readers are inside
    };
    std::thread a(reader), b(reader);
    a.join();
    b.join();
    EXPECT_EQ(0u, lock.GetState());
}

TEST(ReadWriteLock, ReaderArrivingBehindAWaitingWriterQueuesBehindIt)
{
    ReadWriteLock lock;
    Journal journal;
    std::atomic<bool> releaseFirstReader{false};
    std::barrier queuedReadersTogether(2);

    std::thread firstReader([&] {
        lock.ReadLock();
        journal.Add("R1");
        WaitUntil([&] { return releaseFirstReader.load(); });
        lock.ReadUnlock();
    });
    // R1 must be inside before the writer starts, or the writer could get the lock first and
    // nothing would queue.
    ASSERT_TRUE(WaitUntil([&] { return ReadWriteLock::ActiveReaders(lock.GetState()) == 1; }));

    std::thread writer([&] {
        lock.WriteLock();
        journal.Add("W");
        lock.WriteUnlock();
    });
    // The count includes a writer that is still blocked, as R1 holds the lock at this point.
    ASSERT_TRUE(WaitUntil([&] { return ReadWriteLock::Writers(lock.GetState()) == 1; }));

    auto queuedReader = [&](const char* name) {
        lock.ReadLock();
        journal.Add(name);
        // Both queued readers must hold the lock at the same time.
        queuedReadersTogether.arrive_and_wait();
        lock.ReadUnlock();
    };
    std::thread secondReader(queuedReader, "R2");
    std::thread thirdReader(queuedReader, "R3");
    // Both late readers have to wait although only a reader holds the lock, because the writer
    // came before them.
    ASSERT_TRUE(WaitUntil([&] { return ReadWriteLock::WaitingReaders(lock.GetState()) == 2; }));

    // Readers that arrived after the writer must not slip in ahead of it.
    threadtest::GiveTimeToBlock();
    EXPECT_EQ(1u, journal.Size());

    releaseFirstReader = true;
    firstReader.join();
    writer.join();
    secondReader.join();
    thirdReader.join();

    const std::vector<std::string> entries = journal.Entries();
    // R2 and R3 may enter in either order, so only the first two entries are compared.
    ASSERT_EQ(4u, entries.size());
    EXPECT_EQ("R1", entries[0]);
    EXPECT_EQ("W", entries[1]);
    EXPECT_EQ(0u, lock.GetState());
}

TEST(ReadWriteLock, WritersExcludeEveryoneUnderContention)
{
    ReadWriteLock lock;
    int64_t a = 0, b = 0;  // written together under the write lock
    std::atomic<bool> torn{false};
    std::vector<std::thread> threads;
    const int kWrites = 5000;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&] {
            for (int n = 0; n < kWrites; ++n)
            {
                ReadWriteLockAutoWriteLock guard(lock);
                ++a;
                ++b;
            }
        });
    for (int r = 0; r < 3; ++r)
        threads.emplace_back([&] {
            for (int n = 0; n < kWrites; ++n)
            {
                ReadWriteLockAutoReadLock guard(lock);
                // A reader let in between the two increments would see, for example, a = 1 and b =
                // 0.
                if (a != b)
                    torn = true;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(torn.load());
    // Two writers of 5000 rounds make 10000; a smaller total means overlapping writers lost
    // increments.
    EXPECT_EQ(2 * kWrites, a);
    EXPECT_EQ(0u, lock.GetState());
}
} // namespace ReadWriteLockTestsFile
