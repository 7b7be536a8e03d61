#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <chrono>
#if defined(__x86_64__)
#include <cpuid.h>
#endif
#include <cstdint>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AtomicStackTestsFile
{

#if defined(__x86_64__)
TEST(AtomicStack, ProcessorHasTheSixteenByteCompareAndSwap)
{
    // The build already refuses to compile without it; this checks that the
    // machine running the tests can execute what was built.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    ASSERT_TRUE(__get_cpuid(1, &eax, &ebx, &ecx, &edx));
    EXPECT_NE(0u, ecx & bit_CMPXCHG16B);
}
#endif

TEST(AtomicStack, PushAllThenPopReturnsTheChainInOrder)
{
    AtomicStack* stack = CreateAtomicStack();
    ASSERT_NE(nullptr, stack);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(stack) % 64);
    EXPECT_TRUE(stack->IsEmpty());
    EXPECT_EQ(nullptr, stack->PopAll());
    EXPECT_EQ(nullptr, stack->Pop());

    AtomicNode nodes[3] = {};
    nodes[0].Link(&nodes[1]);
    nodes[1].Link(&nodes[2]);
    stack->PushAll(&nodes[0], &nodes[2]);
    EXPECT_FALSE(stack->IsEmpty());
    EXPECT_EQ(&nodes[0], stack->Pop());
    EXPECT_EQ(&nodes[1], stack->Pop());
    EXPECT_EQ(&nodes[2], stack->Pop());
    EXPECT_EQ(nullptr, stack->Pop());
    DestroyAtomicStack(stack);
    DestroyAtomicStack(nullptr);
}

TEST(AtomicStack, PopAllTakesEverythingTopFirst)
{
    AtomicStack stack;
    AtomicNode nodes[3] = {};
    for (AtomicNode& node : nodes)
        stack.Push(&node);
    AtomicNode* chain = stack.PopAll();
    EXPECT_TRUE(stack.IsEmpty());
    ASSERT_EQ(&nodes[2], chain);
    EXPECT_EQ(&nodes[1], chain->Next());
    EXPECT_EQ(&nodes[0], chain->Next()->Next());
    EXPECT_EQ(nullptr, chain->Next()->Next()->Next());
}

TEST(AtomicStack, ConcurrentPushAndPopLoseAndDuplicateNothing)
{
    // Every thread pops nodes and pushes them straight back, so the same few
    // nodes leave and re-enter the top constantly: the pattern in which a
    // stack without a modification counter installs a stale link.
    const int kNodes = 16, kThreads = 6;
    AtomicStack stack;
    std::vector<AtomicNode> nodes(kNodes);
    for (int i = 0; i < kNodes; ++i)
    {
        nodes[i].SetData(0, reinterpret_cast<void*>(uintptr_t(i)));
        stack.Push(&nodes[i]);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> operations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            AtomicNode* held[4];
            int64_t done = 0;
            while (!stop.load(std::memory_order_relaxed))
            {
                const int take = 1 + (t + int(done)) % 4;
                int got = 0;
                while (got < take && (held[got] = stack.Pop()) != nullptr)
                    ++got;
                for (int i = 0; i < got; ++i)
                    stack.Push(held[i]);
                done += got;
            }
            operations.fetch_add(done);
        });
    threadtest::StopAfterStressDuration(stop, threads);
    EXPECT_GT(operations.load(), 0);

    std::vector<int> seen(kNodes, 0);
    int count = 0;
    for (AtomicNode* node = stack.PopAll(); node != nullptr && count <= kNodes; node = node->Next(), ++count)
        ++seen[reinterpret_cast<uintptr_t>(node->GetData(0))];
    EXPECT_EQ(kNodes, count);
    for (int i = 0; i < kNodes; ++i)
        EXPECT_EQ(1, seen[i]) << "node " << i;
}

TEST(AtomicStack, TakenNodesBelongToOneThreadWhileOthersStillPop)
{
    // The job pools' pattern: a thread pops a record, rewrites its link and
    // payload while other threads are still popping (and may be reading that
    // very node from a stale top), then pushes it back. Each owner stamps the
    // node with its own mark and checks the mark survives until it gives the
    // node back: a node handed to two threads at once (a stale link installed)
    // shows up as a foreign mark. Under ThreadSanitizer the same loop checks
    // that the owners' writes and the losing poppers' reads are all atomic.
    const int kNodes = 8, kThreads = 6;
    AtomicStack stack;
    std::vector<AtomicNode> nodes(kNodes);
    for (AtomicNode& node : nodes)
    {
        node.Reset();
        stack.Push(&node);
    }

    std::atomic<bool> stop{false};
    std::atomic<int64_t> taken{0};
    std::atomic<int> sharedNodes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            void* const mark = reinterpret_cast<void*>(uintptr_t(t + 1));
            int64_t done = 0;
            while (!stop.load(std::memory_order_relaxed))
            {
                AtomicNode* node = stack.Pop();
                if (node == nullptr)
                    continue;
                node->SetNext(nullptr);
                for (int i = 0; i < 3; ++i)
                    node->SetData(i, mark);
                std::this_thread::yield();
                for (int i = 0; i < 3; ++i)
                    if (node->GetData(i) != mark || node->Next() != nullptr)
                    {
                        sharedNodes.fetch_add(1);
                        break;
                    }
                node->Reset();
                stack.Push(node);
                ++done;
            }
            taken.fetch_add(done);
        });
    threadtest::StopAfterStressDuration(stop, threads);
    EXPECT_GT(taken.load(), 0);
    EXPECT_EQ(0, sharedNodes.load());

    int count = 0;
    for (AtomicNode* node = stack.PopAll(); node != nullptr && count <= kNodes; node = node->Next())
        ++count;
    EXPECT_EQ(kNodes, count);
}
} // namespace AtomicStackTestsFile
