// The cache under concurrent use: threads fetching the same uncached classes
// at once all receive one record per class, and a replaced table outlives
// every reader that may still see it. Run under ThreadSanitizer as well.
#include "Runtime/Mono/SerializationBackend_DirectMemoryAccess/Tests/SerializationTestFixture.h"

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace SerializationCacheThreadTestsFile
{

using namespace serializationtest;

TEST_F(ScriptSerializationTest, ThreadsFetchingTheSameClassesAtOnceShareOneRecordEach)
{
    const char* const names[] = {"AllRows", "FieldRules", "Nesting", "Receiver", "CycleRoot", "Item", "Linked",
                                 "DerivedBehaviour", "BaseBehaviour", "PrivateVariables", "Empty", "CycleA", "CycleB", "Middle"};
    std::vector<ScriptingClassPtr> classes;
    for (const char* name : names)
        classes.push_back(Class(name));
    constexpr int kThreads = 4;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round)
    {
        std::vector<std::vector<SerializationCache::Data*>> seen(kThreads, std::vector<SerializationCache::Data*>(classes.size()));
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                scripting_thread_attach(scripting_domain_get());
                std::vector<size_t> order(classes.size());
                for (size_t i = 0; i < order.size(); ++i)
                    order[i] = i;
                std::shuffle(order.begin(), order.end(), std::mt19937(round * kThreads + t));
                ready.fetch_add(1);
                while (ready.load() < kThreads)
                    std::this_thread::yield();
                for (int pass = 0; pass < 3; ++pass)
                    for (size_t i : order)
                    {
                        SerializationCache::Data* data = SerializationCache::FetchData(classes[i]);
                        if (pass == 0)
                            seen[t][i] = data;
                        else if (seen[t][i] != data)
                            seen[t][i] = nullptr;  // a record must never change
                    }
            });
        for (std::thread& thread : threads)
            thread.join();
        for (size_t i = 0; i < classes.size(); ++i)
        {
            SerializationCache::Data* expected = SerializationCache::FetchData(classes[i]);
            ASSERT_NE(expected, nullptr);
            for (int t = 0; t < kThreads; ++t)
                EXPECT_EQ(seen[t][i], expected) << names[i] << " thread " << t << " round " << round;
        }
        EXPECT_EQ(SerializationCache::GetCachedClassCount(), classes.size());
        // Nothing reads now: the reset frees every replaced table.
        SerializationCache::Reset();
        EXPECT_EQ(SerializationCache::GetRetiredTableCount(), 0u);
    }
}

TEST_F(ScriptSerializationTest, AReplacedTableLivesUntilItsLastReaderLeaves)
{
    SerializationCache::FetchData(Class("Item"));
    {
        SerializationCache::TableReadScope reader;
        // Two inserts replace the table twice while the reader may hold it.
        SerializationCache::FetchData(Class("Linked"));
        SerializationCache::FetchData(Class("Empty"));
        EXPECT_EQ(SerializationCache::GetRetiredTableCount(), 2u);
        EXPECT_EQ(SerializationCache::GetCachedClassCount(), 3u);
    }
    // The last reader out freed them.
    EXPECT_EQ(SerializationCache::GetRetiredTableCount(), 0u);
    // With no reader, an insert frees the table it replaces at once.
    SerializationCache::FetchData(Class("Receiver"));
    EXPECT_EQ(SerializationCache::GetRetiredTableCount(), 0u);
}
} // namespace SerializationCacheThreadTestsFile
