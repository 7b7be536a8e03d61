// End-of-frame callbacks: a next-frame callback waits one whole frame, also
// when its enqueue races with the drains; same-frame callbacks enqueued from
// a drain run in it; destruction runs whatever is pending.
#include "Runtime/Misc/EndOfFrameCallbacks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace EndOfFrameCallbacksTestsFile
{

namespace EndOfFrameCallbacksTests
{
    std::vector<std::string>& Ran()
    {
        static std::vector<std::string> s_Ran;
        return s_Ran;
    }

    class Named : public EndOfFrameCallback
    {
    public:
        explicit Named(std::string name) : m_Name(std::move(name)) {}
        void operator()() override
        {
            Ran().push_back(m_Name);
            delete this;
        }

    private:
        std::string m_Name;
    };

    // Enqueues another callback onto the queue being drained when it runs.
    class Chaining : public EndOfFrameCallback
    {
    public:
        Chaining(EndOfFrameCallbacks& queue, bool nextFrame) : m_Queue(queue), m_NextFrame(nextFrame) {}
        void operator()() override
        {
            Ran().push_back("chain");
            m_Queue.Enqueue(new Named("chained"), m_NextFrame);
            delete this;
        }

    private:
        EndOfFrameCallbacks& m_Queue;
        bool m_NextFrame;
    };

    class EndOfFrameCallbacksTest : public ::testing::Test
    {
    protected:
        void SetUp() override { Ran().clear(); }
        void TearDown() override { Ran().clear(); }
    };

    TEST_F(EndOfFrameCallbacksTest, ANextFrameCallbackRunsAtTheSecondDrain)
    {
        EndOfFrameCallbacks queue;
        queue.Enqueue(new Named("next"), true);
        queue.Enqueue(new Named("same"), false);
        queue.DequeAll();
        EXPECT_EQ(Ran(), std::vector<std::string>{"same"});
        queue.DequeAll();
        EXPECT_EQ(Ran(), (std::vector<std::string>{"same", "next"}));
        queue.DequeAll();
        EXPECT_EQ(2u, Ran().size());
        EXPECT_EQ(3u, queue.GetEpoch());
        EXPECT_EQ(1, queue.GetCurrentIndex());
    }

    TEST_F(EndOfFrameCallbacksTest, EnqueuesFromADrainRunInItOrInTheNextPerTheirFrame)
    {
        EndOfFrameCallbacks queue;
        queue.Enqueue(new Chaining(queue, false), false);
        queue.DequeAll();
        EXPECT_EQ(Ran(), (std::vector<std::string>{"chain", "chained"}));

        Ran().clear();
        queue.Enqueue(new Chaining(queue, true), false);
        queue.DequeAll();
        EXPECT_EQ(Ran(), std::vector<std::string>{"chain"});
        queue.DequeAll();
        EXPECT_EQ(Ran(), (std::vector<std::string>{"chain", "chained"}));
    }

    TEST_F(EndOfFrameCallbacksTest, DestructionRunsEveryPendingCallbackOnce)
    {
        {
            EndOfFrameCallbacks queue;
            queue.Enqueue(new Named("a"), true);
            queue.Enqueue(new Named("b"), false);
            queue.Enqueue(new Chaining(queue, true), true);
            queue.Enqueue(nullptr, true);
        }
        ASSERT_EQ(4u, Ran().size());
        EXPECT_EQ(1, std::count(Ran().begin(), Ran().end(), "chained"));
    }

    // A producer enqueues next-frame callbacks while the main thread drains.
    // Each remembers the drain count it saw before enqueueing; it must run in
    // a later drain than the one that ends the frame it was enqueued in.
    struct Stamped : public EndOfFrameCallback
    {
        Stamped(EndOfFrameCallbacks& q, uint64_t s, std::atomic<int>& r, std::atomic<int>& e) : queue(q), seen(s), ran(r), early(e) {}
        void operator()() override
        {
            if (queue.GetEpoch() < seen + 1)
                early.fetch_add(1);
            ran.fetch_add(1);
            delete this;
        }
        EndOfFrameCallbacks& queue;
        uint64_t seen;
        std::atomic<int>& ran;
        std::atomic<int>& early;
    };

    TEST_F(EndOfFrameCallbacksTest, ANextFrameCallbackRacingWithDrainsNeverRunsEarly)
    {
        constexpr int kCount = 20000;
        EndOfFrameCallbacks queue;
        std::atomic<int> ran{0}, early{0};
        std::thread producer([&] {
            for (int i = 0; i < kCount; ++i)
                queue.Enqueue(new Stamped(queue, queue.GetEpoch(), ran, early), true);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (ran.load() < kCount && std::chrono::steady_clock::now() < deadline)
            queue.DequeAll();
        producer.join();
        queue.DequeAll();
        queue.DequeAll();
        EXPECT_EQ(kCount, ran.load());
        EXPECT_EQ(0, early.load());
    }
}
} // namespace EndOfFrameCallbacksTestsFile
