/*
 * Exercises the transport core from the bottom up: the message queue alone and across two threads,
 * the random generator, the reactor thread, a connection's reset, and the manager's life through
 * VORNManager. The tests share process-wide state, namely the generator and VORNManager's static
 * pointer, so those that touch it put it back or leave it null. Waits on other threads carry a
 * deadline, so that a lost signal or message shows as a failed expectation.
 */
#include "Modules/VORN/Core/MessageQueue.h"
#include "Modules/VORN/Core/NetLibraryManager.h"
#include "Modules/VORN/Core/VORNTime.h"
#include "Modules/VORN/VORNManager.h"
#include "Runtime/Core/GlobalCallbacks.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

namespace VORNTestsFile
{
TEST(VORNMessageQueue, ReusesConsumedNodesAndAllocatesOnlyWhenNoneIsFree)
{
    std::atomic<int32_t> counter{0};
    VORN::MessageQueue<int> queue(&counter);
    int a = 1, b = 2, c = 3;
    EXPECT_EQ(queue.ConsumerPopFront(), nullptr);
    // The queue owns one node before anything is pushed, so two pushes bring the total to 1 + 2 =
    // 3.
    EXPECT_EQ(queue.AllocatedNodes(), 1u);
    // Every free node is still at or before the consumer: new nodes.
    ASSERT_TRUE(queue.ProducerPushBack(&a));
    ASSERT_TRUE(queue.ProducerPushBack(&b));
    EXPECT_EQ(queue.AllocatedNodes(), 3u);
    // The counter holds messages pushed and not yet popped: 2 here, and 0 once both are out.
    EXPECT_EQ(counter.load(), 2);
    EXPECT_EQ(queue.ConsumerPopFront(), &a);
    EXPECT_EQ(queue.ConsumerPopFront(), &b);
    EXPECT_EQ(queue.ConsumerPopFront(), nullptr);
    EXPECT_EQ(counter.load(), 0);
    // After the pops the next pushes reuse passed nodes.
    ASSERT_TRUE(queue.ProducerPushBack(&c));
    ASSERT_TRUE(queue.ProducerPushBack(&a));
    EXPECT_EQ(queue.AllocatedNodes(), 3u);
    EXPECT_EQ(queue.ConsumerPopFront(), &c);
    EXPECT_EQ(queue.ConsumerPopFront(), &a);
}

TEST(VORNMessageQueue, OneProducerAndOneConsumerKeepOrder)
{
    std::atomic<int32_t> counter{0};
    VORN::MessageQueue<int> queue(&counter);
    constexpr int kCount = 20000;
    std::vector<int> values(kCount);
    std::thread producer([&] {
        for (int i = 0; i < kCount; ++i)
        {
            // Written before the push, because the consumer may read through the pointer as soon
            // as it is queued.
            values[i] = i;
            queue.ProducerPushBack(&values[i]);
        }
    });
    int next = 0;
    // The deadline ends the loop if a message goes missing; next then falls short of kCount and
    // the test fails instead of hanging.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next < kCount && std::chrono::steady_clock::now() < end)
        if (int* v = queue.ConsumerPopFront())
        {
            ASSERT_EQ(*v, next);
            ++next;
        }
    producer.join();
    EXPECT_EQ(next, kCount);
    EXPECT_EQ(counter.load(), 0);
    // Far fewer nodes than messages: consumed ones were reused.
    EXPECT_LT(queue.AllocatedNodes(), uint32_t(kCount));
}

TEST(VORNRand, FollowsTheXorshiftForm)
{
    // The runtime may have started the generator already; then it stays.
    const bool started = VORN::GetRandState() != nullptr;
    if (!started)
        VORN::InitVORNRand();
    VORN::RandState* state = VORN::GetRandState();
    ASSERT_NE(state, nullptr);
    // GetRand draws from this very state, so the test can plant known words in it and must restore
    // the old ones for whoever draws next.
    const VORN::RandState saved = *state;
    *state = {1, 2, 3, 4};
    uint32_t x = 1, y = 2, z = 3, w = 4;
    for (int i = 0; i < 5; ++i)
    {
        // First round from 1, 2, 3, 4: t = 1 ^ 2048 = 2049, and w = 4 ^ 0 ^ 2049 ^ 8 = 2061.
        const uint32_t t = x ^ (x << 11);
        x = y;
        y = z;
        z = w;
        w = w ^ (w >> 19) ^ t ^ (t >> 8);
        EXPECT_EQ(VORN::GetRand(), w);
    }
    *state = saved;
    if (!started)
    {
        VORN::CleanupVORNRand();
        EXPECT_EQ(VORN::GetRandState(), nullptr);
    }
}

TEST(VORNReactor, StopEndsItsThreadAndResumeWakesIt)
{
    VORN::Reactor reactor;
    reactor.Resume();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (reactor.Wakeups() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::yield();
    // One Resume gives one signal and so one counted wake-up. The wake caused by Stop returns from
    // the loop before the count is raised.
    EXPECT_EQ(reactor.Wakeups(), 1u);
    EXPECT_TRUE(reactor.IsRunning());
    reactor.Stop();
    EXPECT_FALSE(reactor.IsRunning());
    // The thread is no longer joinable, so a second Stop returns at once.
    reactor.Stop();
}

TEST(VORNConnection, ResetGivesAFreshConnection)
{
    struct Case
    {
        // Settings 0 and 9 lie outside 1 to 4 and take the default size of 6.
        uint8_t setting;
        uint16_t size;
    } cases[] = {{1, 12}, {2, 16}, {3, 20}, {4, 24}, {0, 6}, {9, 6}};
    for (const Case& c : cases)
    {
        VORN::NetConnection connection;
        uint8_t status = 7;
        connection.status = &status;
        // These fields get values that a reset must change; otherwise the member defaults alone
        // would satisfy several of the checks below.
        connection.sequence = 9;
        connection.replayPosition = 5;
        connection.receivedAcks[3] = 0xAA;
        connection.lock.store(1);
        connection.ackWindowSetting = c.setting;
        connection.Reset();
        EXPECT_EQ(connection.perConnectionSize, c.size);
        EXPECT_EQ(connection.sequence, 0);
        // Compared with created rather than with the clock, so the check holds whenever the test
        // runs, even if the subtraction wraps.
        EXPECT_EQ(connection.lastSent, connection.created - 1500);
        // The last of the eight words shows that the fill reached the end of the array.
        EXPECT_EQ(connection.replayWindow[7], ~uint64_t(0));
        EXPECT_EQ(connection.replayPosition, 0);
        EXPECT_EQ(connection.receivedAcks[3], 0);
        EXPECT_EQ(connection.receivedAckBits, 256u);
        EXPECT_EQ(status, 255);
        EXPECT_EQ(connection.state, 3);
        EXPECT_EQ(connection.lock.load(), 0u);
    }
}

TEST(VORNManagerTeardown, CleanupFreesTheLibraryOnceAndPauseLogsOnlyWhileSetUp)
{
    // The static pointer must start null, or the silent Suspend below would log.
    ASSERT_EQ(VORNManager::gMgrPtr, nullptr);
    {
        ScopedLogCapture log;
        VORNManager::Suspend(true);
        EXPECT_FALSE(log.Contains("Network layer will still work"));
    }
    VORNManager::Adopt(ZELTO_NEW(VORN::NetLibraryManager, kMemVorn)());
    EXPECT_TRUE(GlobalCallbacks::Get().playerPaused.IsRegistered(&VORNManager::Suspend));
    {
        ScopedLogCapture log;
        GlobalCallbacks::Get().playerPaused.Invoke(true);
        EXPECT_TRUE(log.Contains("Network layer will still work after application suspends"));
    }
    VORNManager::Cleanup();
    EXPECT_EQ(VORNManager::gMgrPtr, nullptr);
    EXPECT_FALSE(GlobalCallbacks::Get().playerPaused.IsRegistered(&VORNManager::Suspend));
    // With the pointer already null this returns at its first check and frees nothing again.
    VORNManager::Cleanup();
    EXPECT_EQ(VORNManager::gMgrPtr, nullptr);
}

TEST(VORNManagerTeardown, ALibraryInTheCallersReactorModeKeepsItsReactorRunning)
{
    // Mode 2: the reactor is the caller's to stop; the library only frees it.
    auto* manager = ZELTO_NEW(VORN::NetLibraryManager, kMemVorn)(2, 4);
    EXPECT_TRUE(manager->IsSetUp());
    EXPECT_EQ(manager->GetHosts()->Count(), 4u);
    VORN::MemoryBuffer* message = manager->Bus(0).NewMessage();
    ASSERT_TRUE(manager->Bus(0).ToUser().ProducerPushBack(message));
    EXPECT_EQ(manager->Bus(0).InFlight(), 1);
    // Popping lowers the in-flight count but passes on no ownership: the message stays in the
    // bus's pool and is freed with the manager below.
    EXPECT_EQ(manager->Bus(0).ToUser().ConsumerPopFront(), message);
    ZELTO_DELETE(manager, kMemVorn);
}
} // namespace VORNTestsFile
