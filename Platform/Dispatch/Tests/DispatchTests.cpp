/*
 * Checks the dispatch layer through its public calls, using real threads and short sleeps. The
 * loop tests set a pool width, run dispatch_apply and count iterations in variables they read once
 * it has returned, so they also depend on the caller being held until the last iteration ends. The
 * width is shared by the whole process, so these tests use a fixture that resets it. The once,
 * semaphore and time tests do without the fixture.
 */
#include "Platform/Dispatch/Dispatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace DispatchTestsFile
{

namespace
{
    // Restores the default pool width after each test.
    class DispatchTest : public ::testing::Test
    {
    protected:
        // Runs after a failed ASSERT too, so a width set by one test does not leak into the next.
        void TearDown() override { dispatch::setWorkerCount(0); }
        dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
    };

    class DispatchWidthTest : public DispatchTest, public ::testing::WithParamInterface<unsigned>
    {
    };
}

TEST_P(DispatchWidthTest, EveryIterationRunsExactlyOnceBeforeApplyReturns)
{
    dispatch::setWorkerCount(GetParam());
    EXPECT_EQ(dispatch::workerCount(), GetParam());
    // 0 must return without a call, 1 stays on the caller at every width, 2 is the smallest count
    // that can reach the workers, and 1000 gives them enough to compete for.
    for (std::size_t n : {0u, 1u, 2u, 3u, 1000u})
    {
        std::vector<std::atomic<int>> runs(n);
        dispatch_apply(n, queue, [&](std::size_t i) {
            // A little work so that several threads really overlap.
            if (i % 7 == 0)
                std::this_thread::yield();
            // Relaxed is enough: the atomic add loses no count, and the reads below come after
            // apply has seen the iterations finish.
            runs[i].fetch_add(1, std::memory_order_relaxed);
        });
        for (std::size_t i = 0; i < n; ++i)
            ASSERT_EQ(runs[i].load(), 1) << "iteration " << i << " of " << n;
    }
}

TEST_P(DispatchWidthTest, CallerWaitsForSlowIterations)
{
    dispatch::setWorkerCount(GetParam());
    std::atomic<int> finished{0};
    dispatch_apply(4, queue, [&](std::size_t i) {
        // Iteration 3 outlasts the others, so at width 4 the caller can run out of work while it
        // still sleeps; returning then would leave finished at 3.
        std::this_thread::sleep_for(std::chrono::milliseconds(i == 3 ? 30 : 5));
        finished.fetch_add(1);
    });
    EXPECT_EQ(finished.load(), 4);
}

TEST_P(DispatchWidthTest, FirstExceptionReachesCallerAfterEveryIterationRan)
{
    dispatch::setWorkerCount(GetParam());
    std::atomic<int> runs{0};
    EXPECT_THROW(dispatch_apply(100, queue,
                                [&](std::size_t i) {
                                    // Counted before the throw, so a total of 100 shows that no
                                    // iteration was skipped.
                                    runs.fetch_add(1);
                                    // Ten iterations throw (3, 13, up to 93), so several
                                    // exceptions can compete although just one may come out.
                                    if (i % 10 == 3)
                                        throw std::runtime_error("slot failed");
                                }),
                 std::runtime_error);
    EXPECT_EQ(runs.load(), 100);
    // The pool is not stuck: the next loop runs normally.
    std::atomic<int> after{0};
    dispatch_apply(50, queue, [&](std::size_t) { after.fetch_add(1); });
    EXPECT_EQ(after.load(), 50);
}

TEST_P(DispatchWidthTest, NestedApplyRunsWithoutDeadlock)
{
    dispatch::setWorkerCount(GetParam());
    // One cell per pair: outer 7 and inner 15 land in cell 7 * 16 + 15 = 127, the last of 128.
    std::vector<std::atomic<int>> cells(8 * 16);
    dispatch_apply(8, queue, [&](std::size_t outer) {
        dispatch_apply(16, queue, [&](std::size_t inner) { cells[outer * 16 + inner].fetch_add(1); });
    });
    for (auto& c : cells)
        EXPECT_EQ(c.load(), 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, DispatchWidthTest, ::testing::Values(1u, 2u, 4u));

TEST_F(DispatchTest, WidthOneRunsOnTheCaller)
{
    dispatch::setWorkerCount(1);
    const auto caller = std::this_thread::get_id();
    bool elsewhere = false;
    dispatch_apply(20, queue, [&](std::size_t) { elsewhere |= std::this_thread::get_id() != caller; });
    EXPECT_FALSE(elsewhere);
}

TEST_F(DispatchTest, WidthTwoUsesASecondThread)
{
    dispatch::setWorkerCount(2);
    const auto caller = std::this_thread::get_id();
    std::atomic<bool> elsewhere{false};
    // Both iterations block until both have started, which needs two threads.
    std::atomic<int> started{0};
    dispatch_apply(2, queue, [&](std::size_t) {
        started.fetch_add(1);
        // The deadline turns a missing second thread into a failed check instead of a hang.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (started.load() < 2 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        if (std::this_thread::get_id() != caller)
            elsewhere = true;
    });
    // Would hold even if the caller ran both iterations in turn; the check after it is the one
    // that needs a second thread.
    EXPECT_EQ(started.load(), 2);
    EXPECT_TRUE(elsewhere.load());
}

TEST_F(DispatchTest, ConcurrentCallersShareThePool)
{
    dispatch::setWorkerCount(3);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                dispatch_apply(10, queue, [&](std::size_t) { total.fetch_add(1); });
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 4 * 50 * 10);
}

TEST_F(DispatchTest, ContextFunctionFormAndBadArguments)
{
    std::atomic<int> sum{0};
    dispatch_apply_f(5, queue, &sum,
                     [](void* context, std::size_t i) { static_cast<std::atomic<int>*>(context)->fetch_add(int(i)); });
    EXPECT_EQ(sum.load(), 0 + 1 + 2 + 3 + 4);
    EXPECT_THROW(dispatch_apply(3, nullptr, [](std::size_t) {}), std::invalid_argument);
    EXPECT_EQ(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH, 0), queue);
}

TEST_F(DispatchTest, ResizingFromInsideAnIterationIsRefused)
{
    dispatch::setWorkerCount(2);
    // The logic_error starts inside an iteration and travels out through apply; the width must
    // still be 2 afterwards.
    EXPECT_THROW(dispatch_apply(2, queue, [](std::size_t) { dispatch::setWorkerCount(3); }), std::logic_error);
    EXPECT_EQ(dispatch::workerCount(), 2u);
}

TEST(DispatchOnce, RunsOnceUnderContention)
{
    dispatch_once_t guard{};
    std::atomic<int> calls{0};
    std::atomic<int> sawDone{0};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            // Holds the threads back until the go signal, so they reach the guard close together.
            while (!go.load())
                std::this_thread::yield();
            dispatch_once(&guard, [&] {
                // Sleeping before the count goes up widens the window: a thread let through early
                // would read 0 and not add to sawDone.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                calls.fetch_add(1);
            });
            // Nobody returns before the one call has finished.
            if (calls.load() == 1)
                sawDone.fetch_add(1);
        });
    go = true;
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(sawDone.load(), 8);
}

TEST(DispatchOnce, ThrowingCallLeavesTheGuardOpen)
{
    dispatch_once_t guard{};
    EXPECT_THROW(dispatch_once(&guard, [] { throw std::runtime_error("first"); }), std::runtime_error);
    int calls = 0;
    // The throw left the guard open, so this call runs and the next one finds it done, which
    // leaves calls at 1.
    dispatch_once(&guard, [&] { ++calls; });
    dispatch_once(&guard, [&] { ++calls; });
    EXPECT_EQ(calls, 1);
}

TEST(DispatchSemaphore, WaitTimesOutThenSucceedsAfterSignal)
{
    dispatch_semaphore_t sem = dispatch_semaphore_create(0);
    ASSERT_NE(sem, nullptr);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(dispatch_semaphore_wait(sem, dispatch_time(DISPATCH_TIME_NOW, 20 * NSEC_PER_MSEC)), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
    // A timeout of now only polls: the count is still 0, so the wait fails without blocking.
    EXPECT_NE(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);

    std::thread signaller([sem] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        dispatch_semaphore_signal(sem);
    });
    EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_FOREVER), 0);
    // Joined before the semaphore is released below, since it must outlive the signal call.
    signaller.join();

    // A signal with nobody waiting is kept for the next wait.
    EXPECT_EQ(dispatch_semaphore_signal(sem), 0);
    EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
    dispatch_release(sem);
}

TEST(DispatchSemaphore, InitialCountAndBadArguments)
{
    EXPECT_EQ(dispatch_semaphore_create(-1), nullptr);
    dispatch_semaphore_t sem = dispatch_semaphore_create(2);
    EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
    EXPECT_EQ(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
    EXPECT_NE(dispatch_semaphore_wait(sem, DISPATCH_TIME_NOW), 0);
    // A far deadline waits like forever instead of overflowing the clock.
    std::thread signaller([sem] { dispatch_semaphore_signal(sem); });
    // Either order works: a signal that comes before the wait is kept in the count.
    EXPECT_EQ(dispatch_semaphore_wait(sem, dispatch_time(DISPATCH_TIME_NOW, INT64_MAX)), 0);
    signaller.join();
    dispatch_release(sem);
    dispatch_release(nullptr);
    EXPECT_THROW(dispatch_semaphore_signal(nullptr), std::invalid_argument);
}

TEST(DispatchTime, SaturatesAndKeepsForever)
{
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER, -5), DISPATCH_TIME_FOREVER);
    EXPECT_EQ(dispatch_time(1000, 500), 1500u);
    // The floor is 1, since 0 would read as DISPATCH_TIME_NOW.
    EXPECT_EQ(dispatch_time(1000, INT64_MIN), 1u);
    // A finite time stops one short of DISPATCH_TIME_FOREVER, so a large delta cannot turn a
    // deadline into an endless wait.
    EXPECT_EQ(dispatch_time(DISPATCH_TIME_FOREVER - 10, INT64_MAX), DISPATCH_TIME_FOREVER - 1);
}
} // namespace DispatchTestsFile
