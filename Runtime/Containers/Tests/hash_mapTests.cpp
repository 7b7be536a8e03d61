#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <string>

// Its own namespace: test files share translation units in unity builds.
namespace hash_mapTestsFile
{

namespace
{
    // Every key hashes alike, so probes and equality decide everything.
    struct CollidingHash
    {
        uint32_t operator()(const core::string&) const { return 0x12345678u; }
    };
}

TEST(HashFunctions, KnownValues)
{
    // Jenkins' integer hash of 0 and 1.
    EXPECT_EQ(core::HashInteger32(0), 0x6B4ED927u);
    EXPECT_EQ(core::hash<int>()(1), core::HashInteger32(1u));
    // The string hash is XXH32 with the engine seed: reproduce the empty text
    // from the published algorithm (seed + PRIME32_5, then the avalanche).
    uint32_t h = core::kStringHashSeed + 374761393u;
    h ^= h >> 15; h *= 2246822519u; h ^= h >> 13; h *= 3266489917u; h ^= h >> 16;
    EXPECT_EQ(core::hash<core::string>()(core::string()), h);
    EXPECT_EQ(core::hash<core::string>()(core::string("abc")), core::hash<core::string>()("abc"));
    EXPECT_NE(core::hash<core::string>()(core::string("abc")), core::hash<core::string>()(core::string("abd")));
}

TEST(HashMap, EmptyContainerOwnsNothingAndFindsNothing)
{
    core::hash_map<int, int> m;
    EXPECT_EQ(m.bucket_count(), 0u);
    EXPECT_EQ(m.size(), 0u);
    EXPECT_TRUE(m.find(5) == m.end());
    EXPECT_FALSE(m.erase(5));
    EXPECT_TRUE(m.begin() == m.end());
    EXPECT_EQ(m.get_memory_label(), kMemHashMap);
}

TEST(HashMap, GrowthAtTwoThirdsLoad)
{
    core::hash_map<int, int> m(kMemTempAlloc);
    m.insert(0, 0);
    EXPECT_EQ(m.bucket_count(), 64u);
    EXPECT_EQ(m.free_slots(), 41u);
    for (int i = 1; i < 42; ++i)
        m.insert(i, i);
    EXPECT_EQ(m.bucket_count(), 64u);
    EXPECT_EQ(m.free_slots(), 0u);
    m.insert(42, 42); // the 43rd distinct key
    EXPECT_EQ(m.bucket_count(), 128u);
    EXPECT_EQ(m.free_slots(), 85u - 43u);
    for (int i = 0; i < 43; ++i)
    {
        auto it = m.find(i);
        ASSERT_TRUE(it != m.end());
        EXPECT_EQ(it->second, i);
    }
}

TEST(HashMap, ExistingKeyKeepsItsValue)
{
    core::hash_map<core::string, int> m;
    auto first = m.insert(core::string("key"), 1);
    EXPECT_TRUE(first.second);
    auto second = m.insert(core::string("key"), 2);
    EXPECT_FALSE(second.second);
    EXPECT_TRUE(first.first == second.first);
    EXPECT_EQ(second.first->second, 1);
    EXPECT_EQ(m.size(), 1u);
    m[core::string("key")] = 5;
    EXPECT_EQ(m.find(core::string("key"))->second, 5);
    EXPECT_EQ(m[core::string("other")], 0);
}

TEST(HashMap, EraseLeavesTombstonesThatProbesCross)
{
    core::hash_map<core::string, int, CollidingHash> m;
    const char* keys[] = { "alpha", "beta", "gamma", "delta", "epsilon" };
    for (int i = 0; i < 5; ++i)
        m.insert(core::string(keys[i]), i);
    // All share one probe sequence: erasing the middle must not cut it.
    EXPECT_TRUE(m.erase(core::string("beta")));
    EXPECT_FALSE(m.erase(core::string("beta")));
    EXPECT_EQ(m.size(), 4u);
    EXPECT_EQ(m.find(core::string("epsilon"))->second, 4);
    EXPECT_TRUE(m.find(core::string("beta")) == m.end());
    const uint32_t freeSlots = m.free_slots();
    // A new key reuses the first tombstone on its way.
    m.insert(core::string("zeta"), 6);
    EXPECT_EQ(m.free_slots(), freeSlots);
    EXPECT_EQ(m.find(core::string("zeta"))->second, 6);
}

TEST(HashMap, SameHashDifferentTextBothLive)
{
    core::hash_set<core::string, CollidingHash> s;
    EXPECT_TRUE(s.insert(core::string("one")).second);
    EXPECT_TRUE(s.insert(core::string("two")).second);
    EXPECT_FALSE(s.insert(core::string("one")).second);
    EXPECT_EQ(s.size(), 2u);
    EXPECT_TRUE(s.contains(core::string("one")));
    EXPECT_TRUE(s.contains(core::string("two")));
    EXPECT_FALSE(s.contains(core::string("three")));
}

TEST(HashMap, ChurnAtConstantCountRebuildsInPlace)
{
    core::hash_set<int> s;
    for (int i = 0; i < 20; ++i)
        s.insert(i);
    EXPECT_EQ(s.bucket_count(), 64u);
    // Each new key either takes a tombstone or a never-used bucket; when the
    // latter run out the table is rebuilt at the same size.
    for (int i = 20; i < 5000; ++i)
    {
        s.insert(i);
        ASSERT_TRUE(s.erase(i - 20));
        ASSERT_EQ(s.size(), 20u);
    }
    EXPECT_EQ(s.bucket_count(), 64u);
    for (int i = 4980; i < 5000; ++i)
        EXPECT_TRUE(s.contains(i));
}

TEST(HashMap, ReserveCountsTombstonesAgainstTheRoom)
{
    // A registry-like churn: keys that never come back, erased in batches,
    // so the table fills with tombstones at a size already large enough.
    struct Case
    {
        int live;      // entries kept when the batch arrives
        int churned;   // entries inserted and erased before
        int batch;     // entries reserved for, then inserted
    };
    const Case cases[] = {
        { 50, 1000, 600 },  // mostly tombstones in the way
        { 300, 800, 600 },  // live entries and tombstones
        { 100, 1200, 60 },  // few to come: they fit as it is
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.churned);
        core::hash_map<int, int> m;
        m.reserve(1300);
        const uint32_t buckets = m.bucket_count();
        int next = 0;
        for (int i = 0; i < c.churned; ++i, ++next)
            m.insert(next, next);
        for (int i = 0; i < c.churned; ++i)
            ASSERT_TRUE(m.erase(i));
        for (int i = 0; i < c.live; ++i, ++next)
            m.insert(next, next);
        const int anchor = next - 1;
        m.reserve(uint32_t(m.size() + c.batch));
        EXPECT_EQ(m.bucket_count(), buckets);
        // Nothing moves while the batch goes in: no rebuild on the way.
        const auto* before = &*m.find(anchor);
        for (int i = 0; i < c.batch; ++i, ++next)
            ASSERT_TRUE(m.insert(next, next).second);
        EXPECT_EQ(&*m.find(anchor), before);
        EXPECT_EQ(m.bucket_count(), buckets);
        EXPECT_EQ(m.size(), uint32_t(c.live + c.batch));
        for (int k = c.churned; k < next; ++k)
            ASSERT_EQ(m.find(k)->second, k);
        for (int k = 0; k < c.churned; ++k)
            ASSERT_TRUE(m.find(k) == m.end());
    }
}

TEST(HashMap, MatchesReferenceUnderRandomOperations)
{
    std::mt19937 rng(1234);
    core::hash_map<int, int> m;
    std::map<int, int> reference;
    for (int step = 0; step < 20000; ++step)
    {
        const int key = static_cast<int>(rng() % 700);
        switch (rng() % 3)
        {
            case 0:
            {
                const bool inserted = m.insert(key, step).second;
                ASSERT_EQ(inserted, reference.emplace(key, step).second);
                break;
            }
            case 1:
                ASSERT_EQ(m.erase(key), reference.erase(key) == 1);
                break;
            default:
            {
                auto it = m.find(key);
                auto ref = reference.find(key);
                ASSERT_EQ(it == m.end(), ref == reference.end());
                if (ref != reference.end())
                {
                    ASSERT_EQ(it->second, ref->second);
                }
            }
        }
        ASSERT_EQ(m.size(), reference.size());
    }
    size_t visited = 0;
    for (const auto& entry : m)
    {
        ASSERT_EQ(reference.at(entry.first), entry.second);
        ++visited;
    }
    EXPECT_EQ(visited, reference.size());
}

TEST(HashMap, StringKeysAreCopiedUnderTheContainerLabel)
{
    core::hash_map<core::string, int> m(kMemTempAlloc);
    core::string key(std::string(40, 'k').c_str(), kMemString);
    m.insert(key, 1);
    EXPECT_EQ(m.begin()->first.get_memory_label(), kMemTempAlloc);
    EXPECT_NE(m.begin()->first.c_str(), key.c_str());
}

TEST(HashMap, CopyMoveClearAndIteratorErase)
{
    core::hash_map<core::string, core::string> m;
    for (int i = 0; i < 100; ++i)
        m.insert(core::string(std::to_string(i).c_str()), core::string(std::string(30, char('a' + i % 26)).c_str()));
    core::hash_map<core::string, core::string> copy(m);
    EXPECT_EQ(copy.size(), 100u);
    EXPECT_EQ(copy.find(core::string("42"))->second, m.find(core::string("42"))->second);
    core::hash_map<core::string, core::string> moved(std::move(copy));
    EXPECT_EQ(moved.size(), 100u);
    EXPECT_EQ(copy.size(), 0u);
    moved.erase(moved.find(core::string("7")));
    EXPECT_EQ(moved.size(), 99u);
    moved.clear();
    EXPECT_EQ(moved.size(), 0u);
    EXPECT_TRUE(moved.begin() == moved.end());
    moved.clear_dealloc();
    EXPECT_EQ(moved.bucket_count(), 0u);
}

TEST(HashMap, ReserveMakesRoomWithoutGrowingOnTheWay)
{
    core::hash_set<int> s;
    s.reserve(1000);
    const uint32_t buckets = s.bucket_count();
    EXPECT_EQ(buckets, 2048u); // two thirds of 1024 is 682, of 2048 is 1365
    for (int i = 0; i < 1000; ++i)
        s.insert(i);
    EXPECT_EQ(s.bucket_count(), buckets);
    // A count no table can hold is refused with an error, not a hang.
    s.reserve(0xFFFFFFFFu);
    EXPECT_EQ(s.bucket_count(), buckets);
    EXPECT_EQ(s.size(), 1000u);
}
} // namespace hash_mapTestsFile
