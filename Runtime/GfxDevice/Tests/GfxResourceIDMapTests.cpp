// Resource ids and the id maps: hand-out and reuse order, refused frees, range
// errors, page creation, the versioned texture chains, and the maps under
// concurrent use.
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/TextureIdMap.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxResourceIDMapTestsFile
{

// ---- generator ---------------------------------------------------------------------------------

TEST(GfxResourceIDGenerator, HandsOutFromTheBaseAndReusesOnlyAfterTheDelay)
{
    // Ids start at 11, and a freed id waits until more than 1024 freed ids are queued.
    GfxResourceIDGenerator generator(11, 1024);
    EXPECT_EQ(11u, generator.CreateID());
    EXPECT_EQ(12u, generator.CreateID());
    EXPECT_TRUE(generator.FreeID(11));
    EXPECT_EQ(13u, generator.CreateID()) << "a freed id is not reused at once";

    // Free 1025 ids in all: now more than 1024 wait and the oldest (11) comes back.
    std::vector<uint32_t> ids;
    // Only 11 is waiting during this loop, which is far from the delay, so all 1024 ids are new:
    // 14 to 1037.
    for (int i = 0; i < 1024; ++i)
        ids.push_back(generator.CreateID());
    for (uint32_t id : ids)
        ASSERT_TRUE(generator.FreeID(id));
    EXPECT_EQ(11u, generator.CreateID());
    // That left exactly 1024 waiting: not more than the delay, so a new id.
    EXPECT_EQ(ids.back() + 1, generator.CreateID());
    // Freeing 1038 brings the queue back to 1025. The oldest entry, 14, comes out and not the id
    // just freed, so reuse is first in, first out.
    EXPECT_TRUE(generator.FreeID(ids.back() + 1));
    EXPECT_EQ(ids[0], generator.CreateID());
}

// A refused free returns false and logs, and it must leave the queue of waiting ids as it was.
TEST(GfxResourceIDGenerator, RefusesFreesOfIdsNotHandedOut)
{
    // With a delay of 0 a single waiting id is already more than the delay, so a freed id comes
    // back at the next creation. That makes a wrongly queued id show up at once.
    GfxResourceIDGenerator generator(11, 0);
    const uint32_t a = generator.CreateID();
    ScopedLogCapture log;
    EXPECT_FALSE(generator.FreeID(0)) << "0 is never an id";
    EXPECT_FALSE(generator.FreeID(5)) << "below the base";
    EXPECT_FALSE(generator.FreeID(500)) << "never handed out";
    EXPECT_TRUE(generator.FreeID(a));
    // If this second free were accepted, the id would be queued twice and handed to two owners.
    EXPECT_FALSE(generator.FreeID(a)) << "freed twice";
    EXPECT_TRUE(log.Contains("not in use"));
    // With no delay the freed id comes back once, and only once.
    EXPECT_EQ(a, generator.CreateID());
    // The queue is empty again after one reuse, so this creation has to give a fresh id.
    EXPECT_NE(a, generator.CreateID());
}

// 11 and 12 are still handed out when the generator is cleared, and 11 comes out again regardless.
// Ids from before the call can therefore collide with later ones, so their holders have to drop
// them.
TEST(GfxResourceIDGenerator, ClearHandlesStartsOverAtTheBase)
{
    GfxResourceIDGenerator generator(11, 1024);
    generator.CreateID();
    generator.CreateID();
    generator.ClearHandles();
    EXPECT_EQ(11u, generator.CreateID());
}

// Both calls reach the same generator, which other code in the process may have used already. The
// test therefore checks only the lower bound, not an exact id, and gives its id back.
TEST(GfxResourceIDGenerator, TextureIdsNeverStartBelowEleven)
{
    const uint32_t id = GetTextureIDGenerator().CreateID();
    EXPECT_GE(id, 11u);
    EXPECT_TRUE(GetTextureIDGenerator().FreeID(id));
}

// ---- map ------------------------------------------------------------------------------------------

TEST(GfxResourceIDMap, StoresAndReadsAcrossPages)
{
    GfxResourceIDMap map;
    // A page holds 1024 slots, so the page is id / 1024: 1023 is the last slot of page 0, 1024 the
    // first of page 1, 5000 falls in page 4, and 1048575 is the last slot of the last page. The
    // stored value id * 3 + 1 is never 0, so it can't be mistaken for an unwritten slot.
    const uint32_t ids[] = { 0, 1, 1023, 1024, 5000, 1048575 };
    for (uint32_t id : ids)
        map.SetResource(id, static_cast<intptr_t>(id) * 3 + 1);
    for (uint32_t id : ids)
        EXPECT_EQ(static_cast<intptr_t>(id) * 3 + 1, map.GetResource(id)) << id;
    EXPECT_EQ(0, map.GetResource(2)) << "a slot never written in an existing page";
    EXPECT_EQ(4u, map.GetPageCountInUse()) << "pages 0, 1, 4 and 1023";
}

// A lookup of an unknown id answers 0 without allocating, so probing for ids costs no memory. Only
// writes make pages.
TEST(GfxResourceIDMap, ReadingAMissingPageCreatesNothing)
{
    GfxResourceIDMap map;
    EXPECT_EQ(0, map.GetResource(1048575));
    EXPECT_EQ(0u, map.GetPageCountInUse());
}

TEST(GfxResourceIDMap, OutOfRangeIdsAreReportedAndIgnored)
{
    GfxResourceIDMap map;
    ScopedLogCapture log;
    // 1048576 is 1024 * 1024, the first id past the end, so this catches a limit that is off by
    // one. The page count of 0 at the end shows that neither the write nor the read made a page
    // for it.
    map.SetResource(1048576, 7);
    EXPECT_TRUE(log.Contains("Resource ID out of range in SetResource: 1048576 (max is 1048575)"));
    EXPECT_EQ(0, map.GetResource(1048576));
    EXPECT_TRUE(log.Contains("Resource ID out of range in GetResource: 1048576 (max is 1048575)"));
    EXPECT_EQ(0u, map.GetPageCountInUse());
}

TEST(GfxResourceIDMap, SwapMovesAValueAndLeavesZeroBehind)
{
    GfxResourceIDMap map;
    map.SetResource(12, 0x1234);
    // Id 12 lies in page 0 and id 3000 in page 2, which doesn't exist yet. The swap has to make
    // that page for the value and treat its empty slot as 0, which then lands in slot 12.
    map.SwapResources(12, 3000);
    EXPECT_EQ(0, map.GetResource(12));
    EXPECT_EQ(0x1234, map.GetResource(3000));
}

// The texture lookup goes through the same range check as the plain map, hence the GetResource
// wording in the message.
TEST(TextureIdMap, QueryOfAnOutOfRangeIdLogsAndGivesNothing)
{
    ScopedLogCapture log;
    EXPECT_EQ(0, TextureIdMap::QueryNativeTexture(TextureID(2000000)));
    EXPECT_TRUE(log.Contains("Resource ID out of range in GetResource: 2000000 (max is 1048575)"));
}

// ---- concurrency --------------------------------------------------------------------------------------

TEST(GfxResourceIDConcurrency, IdsCreatedAndFreedOnManyThreadsStayUnique)
{
    // The short delay of 16 makes ids come back often during the run, so reuse is raced as well as
    // first hand-out.
    GfxResourceIDGenerator generator(11, 16);
    constexpr int kThreads = 6, kRounds = 2000;
    // Sized before the threads start, and each thread touches only its own live[t], so the lists
    // need no lock.
    std::vector<std::vector<uint32_t>> live(kThreads);
    std::atomic<bool> go{ false };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Threads spin here until all of them exist. Without the gate the first could finish
            // before the last has started, and little would overlap.
            while (!go.load())
                std::this_thread::yield();
            for (int i = 0; i < kRounds; ++i)
            {
                live[t].push_back(generator.CreateID());
                // Every third round gives back the thread's oldest id. Over 2000 rounds that is
                // 666 frees, so each thread ends up holding 1334 ids.
                if (i % 3 == 2)
                {
                    EXPECT_TRUE(generator.FreeID(live[t].front()));
                    live[t].erase(live[t].begin());
                }
            }
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    // The set drops duplicates, so it is smaller than the plain count if two threads hold the same
    // id. Six threads with 1334 ids each should give 8004 in both.
    std::set<uint32_t> all;
    size_t count = 0;
    for (const auto& ids : live)
    {
        count += ids.size();
        all.insert(ids.begin(), ids.end());
    }
    EXPECT_EQ(count, all.size()) << "an id held by two owners";
}

// Two threads that find a page missing at the same moment must end up with one page. If each
// installed its own, the writes that went to the replaced page would be gone.
TEST(GfxResourceIDConcurrency, PagesMetByManyThreadsAreMadeOnce)
{
    GfxResourceIDMap map;
    constexpr int kThreads = 6;
    std::atomic<bool> go{ false };
    std::vector<std::thread> threads;
    // Every thread writes its own slots in the same 64 pages at once.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load())
                std::this_thread::yield();
            // All threads walk the pages in the same order, so they tend to meet at the first
            // write to each one. Thread 2 in page 3 writes id 3074 with the value 3075; the added
            // 1 keeps id 0 from storing 0, which would look unwritten.
            for (uint32_t page = 0; page < 64; ++page)
                map.SetResource(page * 1024 + t, static_cast<intptr_t>(page * 1024 + t + 1));
        });
    go = true;
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(64u, map.GetPageCountInUse());
    for (uint32_t page = 0; page < 64; ++page)
        for (int t = 0; t < kThreads; ++t)
            ASSERT_EQ(static_cast<intptr_t>(page * 1024 + t + 1), map.GetResource(page * 1024 + t)) << "a write lost to a second page";
}

namespace
{
    // The second field is the complement of the first, so an object seen before both fields were
    // written fails the comparison. Even all-zero memory fails for id 0, as its check must be ~0.
    struct NativeObject
    {
        uint32_t id;
        uint32_t check;
    };
}

// Readers follow pointers out of the map without any lock while the writer is still filling it.
// This holds only if SetResource publishes the object's contents along with its pointer.
TEST(GfxResourceIDConcurrency, ReadersSeePublishedObjectsWhole)
{
    GfxResourceIDMap map;
    constexpr uint32_t kCount = 4096;
    // Owns the objects until the readers have been joined. Nothing is replaced or freed while they
    // run, so a pointer read from the map stays valid.
    std::vector<std::unique_ptr<NativeObject>> objects(kCount);
    std::atomic<bool> done{ false };
    std::atomic<int> torn{ 0 };
    std::atomic<uint32_t> seen{ 0 };
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r)
        readers.emplace_back([&] {
            while (!done.load(std::memory_order_acquire))
            {
                for (uint32_t id = 0; id < kCount; id += 7)
                {
                    const NativeObject* object = reinterpret_cast<const NativeObject*>(map.GetResource(id));
                    // Null only means that the writer has not reached this id yet, which is no
                    // error.
                    if (object == nullptr)
                        continue;
                    seen.fetch_add(1, std::memory_order_relaxed);
                    if (object->id != id || object->check != ~id)
                        torn.fetch_add(1);
                }
            }
        });
    // The writer makes each object, then publishes it.
    for (uint32_t id = 0; id < kCount; ++id)
    {
        // The object must be complete before its pointer goes into the map. In the other order a
        // reader could follow the pointer to unfinished fields.
        objects[id] = std::make_unique<NativeObject>(NativeObject{ id, ~id });
        map.SetResource(id, reinterpret_cast<intptr_t>(objects[id].get()));
    }
    done.store(true, std::memory_order_release);
    for (std::thread& r : readers)
        r.join();
    EXPECT_EQ(0, torn.load());
    for (uint32_t id = 0; id < kCount; ++id)
        ASSERT_EQ(objects[id].get(), reinterpret_cast<NativeObject*>(map.GetResource(id)));
}

// ---- versioned map ----------------------------------------------------------------------------------------

namespace
{
    // The versioned map is static and outlives each test, so TearDown empties it to keep chains
    // from leaking into the next one. TearDown runs before m_Textures is destroyed, so the map is
    // cleared while the textures it points to still exist.
    class VersionedTextureIdMapTest : public ::testing::Test
    {
    protected:
        void TearDown() override { VersionedTextureIdMap::Cleanup(); }

        // Returns the last of the n textures made, or null when n is 0. The fixture keeps
        // ownership, so tests don't delete what FrameCleanup hands back.
        GfxTexture* Make(int n = 1)
        {
            GfxTexture* last = nullptr;
            for (int i = 0; i < n; ++i)
            {
                m_Textures.push_back(std::make_unique<GfxTexture>());
                last = m_Textures.back().get();
            }
            return last;
        }

        // Held by pointer so that the addresses linked into version chains stay the same when the
        // vector grows.
        std::vector<std::unique_ptr<GfxTexture>> m_Textures;
    };
}

TEST_F(VersionedTextureIdMapTest, ANewVersionChainsTheOlderOne)
{
    const TextureID id(40);
    GfxTexture* v5 = Make();
    GfxTexture* v8 = Make();
    VersionedTextureIdMap::UpdateTexture(id, v5, 5);
    EXPECT_FALSE(VersionedTextureIdMap::HasOlderVersions(id));
    VersionedTextureIdMap::UpdateTexture(id, v8, 8);
    EXPECT_EQ(v8, VersionedTextureIdMap::GetNewestTexture(id));
    EXPECT_TRUE(VersionedTextureIdMap::HasOlderVersions(id));
    EXPECT_EQ(v5, v8->olderVersion);
    EXPECT_TRUE(VersionedTextureIdMap::IsFrameVersioned(id));

    dynamic_array<GfxTexture*> destroy(kMemTempAlloc);
    // Neither 5 nor 8 is at or below 4, so nothing may go yet.
    VersionedTextureIdMap::FrameCleanup(4, destroy);
    EXPECT_TRUE(destroy.empty());
    EXPECT_TRUE(VersionedTextureIdMap::IsFrameVersioned(id));

    // Version 5 goes as soon as 5 is safe, because a newer version exists. With one version left
    // the id is no longer tracked as frame versioned.
    VersionedTextureIdMap::FrameCleanup(5, destroy);
    ASSERT_EQ(1u, destroy.size());
    EXPECT_EQ(v5, destroy[0]);
    EXPECT_EQ(nullptr, v8->olderVersion);
    EXPECT_FALSE(VersionedTextureIdMap::HasOlderVersions(id));
    EXPECT_FALSE(VersionedTextureIdMap::IsFrameVersioned(id));
    EXPECT_EQ(v8, VersionedTextureIdMap::GetNewestTexture(id));
}

// The chain runs 9, 6, 4, 2 from newest to oldest. With 5 safe, 4 is the first version at or below
// it, so the chain is cut there and 4 and everything behind it are handed back, newest first.
TEST_F(VersionedTextureIdMapTest, CleanupCutsAtTheFirstSafeVersionAndKeepsNewerOnes)
{
    const TextureID id(41);
    GfxTexture* v[4] = { Make(), Make(), Make(), Make() };
    const uint64_t versions[4] = { 2, 4, 6, 9 };
    for (int i = 0; i < 4; ++i)
        VersionedTextureIdMap::UpdateTexture(id, v[i], versions[i]);
    dynamic_array<GfxTexture*> destroy(kMemTempAlloc);
    VersionedTextureIdMap::FrameCleanup(5, destroy);
    ASSERT_EQ(2u, destroy.size());
    EXPECT_EQ(v[1], destroy[0]);
    EXPECT_EQ(v[0], destroy[1]);
    EXPECT_EQ(nullptr, destroy[0]->olderVersion) << "handed-back versions are unlinked";
    EXPECT_EQ(v[2], v[3]->olderVersion);
    EXPECT_EQ(nullptr, v[2]->olderVersion);
    EXPECT_TRUE(VersionedTextureIdMap::HasOlderVersions(id));
    EXPECT_TRUE(VersionedTextureIdMap::IsFrameVersioned(id));
}

// Deletion is only a mark: the newest version stays reachable until its own number is safe. At 7
// version 3 goes and 8 stays; at 8 the last one goes, and the id and its mark are cleared.
TEST_F(VersionedTextureIdMapTest, ADeletedTextureWaitsUntilItsNewestVersionIsSafe)
{
    const TextureID id(42);
    GfxTexture* v3 = Make();
    GfxTexture* v8 = Make();
    VersionedTextureIdMap::UpdateTexture(id, v3, 3);
    VersionedTextureIdMap::UpdateTexture(id, v8, 8);
    VersionedTextureIdMap::DelayDeleteTexture(id);
    ASSERT_TRUE(VersionedTextureIdMap::IsDelayDeleted(id));

    dynamic_array<GfxTexture*> destroy(kMemTempAlloc);
    VersionedTextureIdMap::FrameCleanup(7, destroy);
    ASSERT_EQ(1u, destroy.size());
    EXPECT_EQ(v3, destroy[0]);
    EXPECT_EQ(v8, VersionedTextureIdMap::GetNewestTexture(id));
    EXPECT_TRUE(VersionedTextureIdMap::IsDelayDeleted(id));

    // Emptied so that the count below covers the second pass alone.
    destroy.clear();
    VersionedTextureIdMap::FrameCleanup(8, destroy);
    ASSERT_EQ(1u, destroy.size());
    EXPECT_EQ(v8, destroy[0]);
    EXPECT_EQ(nullptr, VersionedTextureIdMap::GetNewestTexture(id));
    EXPECT_FALSE(VersionedTextureIdMap::IsDelayDeleted(id));
}

TEST_F(VersionedTextureIdMapTest, ATextureMadeAgainCancelsItsDeletion)
{
    const TextureID id(43);
    VersionedTextureIdMap::UpdateTexture(id, Make(), 8);
    VersionedTextureIdMap::DelayDeleteTexture(id);
    GfxTexture* again = Make();
    VersionedTextureIdMap::UpdateTexture(id, again, 9);
    EXPECT_FALSE(VersionedTextureIdMap::IsDelayDeleted(id));
    dynamic_array<GfxTexture*> destroy(kMemTempAlloc);
    // 100 makes both 8 and 9 safe, yet the newest version of a live id is kept. Had the deletion
    // mark survived the update, both textures would be handed back.
    VersionedTextureIdMap::FrameCleanup(100, destroy);
    ASSERT_EQ(1u, destroy.size()) << "only the older version goes";
    EXPECT_EQ(again, VersionedTextureIdMap::GetNewestTexture(id));
}

// The moved texture takes the version passed in, 6, instead of its own 2, and the destination's
// former texture is chained behind it. The source is cleared so that the texture isn't reachable
// through two ids.
TEST_F(VersionedTextureIdMapTest, TransferMovesTheNewestVersionAndClearsTheSource)
{
    const TextureID destination(44), source(45);
    GfxTexture* old = Make();
    GfxTexture* moved = Make();
    VersionedTextureIdMap::UpdateTexture(destination, old, 1);
    VersionedTextureIdMap::UpdateTexture(source, moved, 2);
    ASSERT_TRUE(VersionedTextureIdMap::TransferTexture(destination, source, 6));
    EXPECT_EQ(moved, VersionedTextureIdMap::GetNewestTexture(destination));
    EXPECT_EQ(old, moved->olderVersion);
    EXPECT_EQ(6u, moved->version);
    EXPECT_EQ(nullptr, VersionedTextureIdMap::GetNewestTexture(source));
    EXPECT_TRUE(VersionedTextureIdMap::IsFrameVersioned(destination));
}

// Neither an id without a texture nor a default-made id can be a source. The refusal comes before
// any change: the destination keeps its texture, and its version stays 1 instead of becoming 3.
TEST_F(VersionedTextureIdMapTest, TransferFromAnEmptyIdIsRefused)
{
    const TextureID destination(46);
    GfxTexture* kept = Make();
    VersionedTextureIdMap::UpdateTexture(destination, kept, 1);
    ScopedLogCapture log;
    EXPECT_FALSE(VersionedTextureIdMap::TransferTexture(destination, TextureID(47), 3));
    EXPECT_FALSE(VersionedTextureIdMap::TransferTexture(destination, TextureID(), 3));
    EXPECT_TRUE(log.Contains("TransferTexture"));
    EXPECT_EQ(kept, VersionedTextureIdMap::GetNewestTexture(destination));
    EXPECT_EQ(1u, kept->version);
}
} // namespace GfxResourceIDMapTestsFile
