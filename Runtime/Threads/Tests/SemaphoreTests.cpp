/*
 * Tests two counting semaphores and a simple lock. A semaphore's count is signed: above zero it is
 * the number of banked signals, below zero the number of waiting threads, so the tests poll
 * GetCount to learn when waiters have registered. Semaphore limits how far repeated signals can
 * push the count, while CappedSemaphore takes a cap and returns how much each Signal really added.
 * SimpleLock is checked by counting under contention.
 */
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/SimpleLock.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SemaphoreTestsFile
{

using threadtest::WaitUntil;

TEST(Semaphore, BanksSignalsThatNobodyWaitsFor)
{
    Semaphore semaphore;
    semaphore.Signal(3);
    EXPECT_EQ(3, semaphore.GetCount());
    for (int i = 0; i < 3; ++i)
        semaphore.WaitForSignal();  // none of these may block
    EXPECT_EQ(0, semaphore.GetCount());
}

TEST(Semaphore, SignalCountIsTakenModulo65536)
{
    struct Case { int signal; int32_t expected; };
    // 65537 leaves 1 after the modulo and 65536 leaves 0. A negative argument adds nothing rather
    // than wrapping round, which for -5 would give 65531.
    const Case cases[] = { { 65536, 0 }, { 65537, 1 }, { 0, 0 }, { -5, 0 }, { 65535, 65535 } };
    for (const Case& c : cases)
    {
        Semaphore semaphore;
        semaphore.Signal(c.signal);
        EXPECT_EQ(c.expected, semaphore.GetCount()) << "Signal(" << c.signal << ")";
    }
}

TEST(Semaphore, SignalWakesSleepersAndBanksTheRest)
{
    Semaphore semaphore;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] { semaphore.WaitForSignal(); woken.fetch_add(1); });
    // At -2 both threads are registered as waiters, so the signal below meets waiters instead of
    // being banked first.
    ASSERT_TRUE(WaitUntil([&] { return semaphore.GetCount() == -2; }));

    semaphore.Signal(3);
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(2, woken.load());
    // From -2, three signals lead to 1: two wake the sleepers and one stays banked.
    EXPECT_EQ(1, semaphore.GetCount());
}

TEST(Semaphore, RepeatedOverSignallingIsPulledBackNear65535)
{
    Semaphore semaphore;
    for (int i = 0; i < 4; ++i)
        semaphore.Signal(65535);
    // Without a limit the count would be 4 * 65535 = 262140.
    EXPECT_EQ(65535, semaphore.GetCount());
    for (int i = 0; i < 100; ++i)
        semaphore.Signal(65535);
    // The exact value is left open; the count only has to stay positive and at or below 196605,
    // however many signals follow.
    EXPECT_LE(semaphore.GetCount(), 3 * 65535);
    EXPECT_GT(semaphore.GetCount(), 0);
}

TEST(Semaphore, EverySignalReachesExactlyOneWait)
{
    // Producers and consumers race across zero many times; every signal must
    // be consumed once and nobody may be left sleeping.
    Semaphore semaphore;
    // Three producers and three consumers each do 20000 rounds, so signals and waits match at
    // 60000. One lost signal would leave a consumer asleep and the joins below would not return.
    const int kPerThread = 20000;
    std::atomic<int> consumed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; ++i)
    {
        threads.emplace_back([&] { for (int n = 0; n < kPerThread; ++n) semaphore.Signal(1); });
        threads.emplace_back([&] { for (int n = 0; n < kPerThread; ++n) { semaphore.WaitForSignal(); consumed.fetch_add(1, std::memory_order_relaxed); } });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(3 * kPerThread, consumed.load());
    EXPECT_EQ(0, semaphore.GetCount());
}

TEST(SimpleLock, ExcludesUnderContention)
{
    SimpleLock lock;
    int64_t counter = 0;  // deliberately not atomic: the lock must protect it
    const int kThreads = 4, kIterations = 20000;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            for (int n = 0; n < kIterations; ++n)
            {
                SimpleLock::AutoLock guard(lock);
                ++counter;
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(int64_t(kThreads) * kIterations, counter);
}

TEST(CappedSemaphore, SignalNeverRaisesTheCountAboveTheCap)
{
    CappedSemaphore semaphore(4);
    EXPECT_EQ(3, semaphore.Signal(3));
    // The count is 3 and the cap 4, so only one of the five signals fits.
    EXPECT_EQ(1, semaphore.Signal(5));
    EXPECT_EQ(4, semaphore.GetCount());
    EXPECT_EQ(0, semaphore.Signal(1));
    // A negative argument neither adds anything nor lowers the count.
    EXPECT_EQ(0, semaphore.Signal(-3));
    EXPECT_EQ(4, semaphore.GetCount());
}

TEST(CappedSemaphore, SignalWakesOnlyAsManyWaitersAsItAdds)
{
    CappedSemaphore semaphore(4);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] { semaphore.WaitForSignal(); woken.fetch_add(1); });
    ASSERT_TRUE(WaitUntil([&] { return semaphore.GetCount() == -2; }));

    EXPECT_EQ(1, semaphore.Signal(1));
    ASSERT_TRUE(WaitUntil([&] { return woken.load() == 1; }));
    // Gives a wrongly woken second waiter time to show itself before woken is read again.
    threadtest::GiveTimeToBlock();
    EXPECT_EQ(1, woken.load());
    EXPECT_EQ(-1, semaphore.GetCount());

    // From -1 the count rises to the cap: one waiter woken, five added.
    EXPECT_EQ(5, semaphore.Signal(10));
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(2, woken.load());
    EXPECT_EQ(4, semaphore.GetCount());
}
} // namespace SemaphoreTestsFile
