#include "Runtime/Threads/AtomicList.h"
#include "Runtime/Threads/Tests/ThreadTestUtilities.h"
#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace AtomicListTestsFile
{

TEST(AtomicList, InitLoadAndPeek)
{
    AtomicList list;
    list.Init();
    int64_t tag = -1;
    EXPECT_EQ(nullptr, list.Load(tag));
    EXPECT_EQ(0, tag);
    EXPECT_EQ(0, list.Tag());
    EXPECT_EQ(nullptr, list.Peek());
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(&list) % 16);
}

TEST(AtomicList, ClearOnlyMatchesTheExactPair)
{
    AtomicNode node = {};
    AtomicList list;
    list.Reset(&node, 4);
    EXPECT_EQ(&node, list.Clear(&node, 4));
    int64_t tag;
    EXPECT_EQ(nullptr, list.Load(tag));
    EXPECT_EQ(5, tag);

    list.Reset(&node, 5);
    EXPECT_EQ(nullptr, list.Clear(&node, 4));
    EXPECT_EQ(&node, list.Load(tag));
    EXPECT_EQ(5, tag);
}

TEST(AtomicList, AddPrependsOnlyUnderTheCurrentTag)
{
    AtomicNode a = {}, b = {}, c = {};
    AtomicList list;
    list.Reset(nullptr, 7);
    EXPECT_TRUE(list.Add(&a, &a, 7));
    b.Link(&c);
    EXPECT_TRUE(list.Add(&b, &c, 7));
    EXPECT_EQ(&b, list.Peek());
    EXPECT_EQ(&c, b.Next());
    EXPECT_EQ(&a, c.Next());
    EXPECT_EQ(7, list.Tag());

    AtomicNode stale = {};
    EXPECT_FALSE(list.Add(&stale, &stale, 6));
    EXPECT_EQ(&b, list.Peek());

    EXPECT_EQ(&b, list.Touch(9));
    int64_t tag;
    EXPECT_EQ(nullptr, list.Load(tag));
    EXPECT_EQ(9, tag);
}

TEST(AtomicList, ConcurrentAddsAgainstTagChangesLoseNothing)
{
    // Adders push their own nodes under the tag they read; a collector
    // repeatedly takes the whole list under a new tag. Every node must end up
    // either collected exactly once or refused (and kept by its adder).
    const int kAdders = 4, kNodesPerAdder = 2000;
    AtomicList list;
    std::vector<std::vector<AtomicNode>> nodes(kAdders, std::vector<AtomicNode>(kNodesPerAdder));
    std::vector<std::atomic<int>> placed(kAdders * kNodesPerAdder);
    for (auto& p : placed)
        p = 0;

    std::atomic<int> addersDone{0};
    std::vector<std::thread> threads;
    for (int a = 0; a < kAdders; ++a)
        threads.emplace_back([&, a] {
            for (int i = 0; i < kNodesPerAdder; ++i)
            {
                AtomicNode& node = nodes[a][i];
                node.SetData(0, reinterpret_cast<void*>(uintptr_t(a * kNodesPerAdder + i)));
                // Retry under the fresh tag until the node is in.
                for (;;)
                {
                    int64_t tag;
                    list.Load(tag);
                    if (list.Add(&node, &node, tag))
                        break;
                }
            }
            addersDone.fetch_add(1);
        });

    auto collect = [&](AtomicNode* chain) {
        for (AtomicNode* node = chain; node != nullptr; node = node->Next())
            placed[reinterpret_cast<uintptr_t>(node->GetData(0))].fetch_add(1);
    };
    int64_t nextTag = 1;
    while (addersDone.load() < kAdders)
        collect(list.Touch(nextTag++));
    for (std::thread& t : threads)
        t.join();
    collect(list.Touch(nextTag++));

    for (size_t i = 0; i < placed.size(); ++i)
        ASSERT_EQ(1, placed[i].load()) << "node " << i;
}
} // namespace AtomicListTestsFile
