// Version lists and the version manager: lookup by frame version, collection
// of older versions, same-version replacement while a reader holds the old
// entry, reference counting through the collection queue, and lookups racing
// with additions and collections.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxVersionList.h"
#include "Runtime/GfxDevice/GfxVersionManager.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace GfxVersionListTestsFile
{

namespace
{
    // As a safe version this counts every frame as finished; as a lookup frame it finds the newest
    // entry.
    const unsigned long long kAll = std::numeric_limits<unsigned long long>::max();

    struct Counters
    {
        std::atomic<int> disposed{0};
        std::atomic<int> shutDown{0};
    };

    // Reports its disposal and its list's release through counters it doesn't own, so these must
    // outlive the entry. The payload follows from the version, 22 for version 7, and is zeroed on
    // disposal, so a reader still holding a disposed entry can notice it.
    class TestEntry : public GfxVersionList::Entry
    {
    public:
        TestEntry(uint64_t version, Counters* counters)
            : Entry(version), m_Counters(counters), m_Payload(version * 3 + 1) {}
        void Dispose() override
        {
            m_Counters->disposed.fetch_add(1);
            m_Payload = 0;
            // Comes last, so that the entry's own members are done with before the base disposes
            // of it.
            Entry::Dispose();
        }
        void OnListShutDown() override { m_Counters->shutDown.fetch_add(1); }
        uint64_t Payload() const { return m_Payload; }

    private:
        Counters* m_Counters;
        uint64_t m_Payload;
    };

    // The result is handed to a list, which from then on disposes of it, even when it refuses the
    // entry.
    TestEntry* MakeEntry(uint64_t version, Counters& counters)
    {
        return ZELTO_NEW(TestEntry, kMemGfxDevice)(version, &counters);
    }

    // Gives a missing entry a value that no test uses as a version, so null can stand in the same
    // tables as real versions.
    uint64_t VersionOf(const GfxVersionList::Entry* entry) { return entry == nullptr ? ~0ull : entry->GetVersion(); }

    // Every test leaves the process's manager with an empty queue.
    class GfxVersionListTest : public ::testing::Test
    {
    protected:
        // Runs after the test's own lists are gone but before the counters member is destroyed, so
        // entries disposed here still find their counters.
        void TearDown() override { GfxVersionManager::Instance()->GarbageCollect(kAll); }
        Counters counters;
    };
}

TEST_F(GfxVersionListTest, LookupFindsTheNewestVersionNotNewerThanTheFrame)
{
    GfxVersionList list;
    EXPECT_EQ(nullptr, list.GetVersion(5));
    list.AddVersion(MakeEntry(10, counters));
    EXPECT_EQ(10u, VersionOf(list.GetVersion(3))) << "a single entry answers every frame";
    list.AddVersion(MakeEntry(20, counters));
    list.AddVersion(MakeEntry(30, counters));

    // With three entries the shortcut for a single one no longer applies, so frame 5, before the
    // oldest version, finds nothing. Frames between two versions get the lower one: 29 gives 20.
    const struct { unsigned long long frame; uint64_t expected; } cases[] = {
        {5, ~0ull}, {10, 10}, {15, 10}, {20, 20}, {29, 20}, {30, 30}, {kAll, 30},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, VersionOf(list.GetVersion(c.frame))) << "frame " << c.frame;
}

// Collection keeps the newest version not newer than the safe frame, because that frame still
// looks it up, and drops those before it. The result is true once no more than one entry is left,
// as nothing more can be dropped then.
TEST_F(GfxVersionListTest, CollectionDropsOnlyVersionsNoFrameCanStillUse)
{
    GfxVersionList list;
    GfxVersionList::Impl* impl = list.GetImpl();
    EXPECT_TRUE(impl->GarbageCollect(100)) << "an empty list has nothing to wait for";
    for (uint64_t v : {10, 20, 30})
        list.AddVersion(MakeEntry(v, counters));

    EXPECT_FALSE(impl->GarbageCollect(5)) << "no entry is that old: nothing dropped";
    EXPECT_EQ(0, counters.disposed.load());
    EXPECT_FALSE(impl->GarbageCollect(25));
    EXPECT_EQ(1, counters.disposed.load()) << "only 10 is older than 20, the newest usable at 25";
    EXPECT_EQ(20u, VersionOf(list.GetVersion(25)));
    EXPECT_EQ(~0ull, VersionOf(list.GetVersion(15))) << "10 is gone";
    // At 30 the newest usable version is 30 itself, so 20 goes and one entry remains.
    EXPECT_TRUE(impl->GarbageCollect(30));
    EXPECT_EQ(2, counters.disposed.load());
    EXPECT_EQ(30u, VersionOf(list.GetVersion(0))) << "the single remaining entry answers every frame";
}

// A replaced entry is out of reach for new lookups, but a reader in the same frame may still hold
// its pointer. It therefore waits in the list until its own version is safe.
TEST_F(GfxVersionListTest, SameVersionReplacementKeepsTheReplacedEntryUntilCollected)
{
    GfxVersionList list;
    list.AddVersion(MakeEntry(7, counters));
    TestEntry* held = static_cast<TestEntry*>(list.GetVersion(7));  // a reader holds it
    list.AddVersion(MakeEntry(7, counters));

    EXPECT_NE(held, list.GetVersion(7)) << "the new entry answers";
    EXPECT_EQ(0, counters.disposed.load()) << "the replaced entry may still be in use";
    // 22 is still there; disposal would have left 0.
    EXPECT_EQ(7u * 3 + 1, held->Payload());

    GfxVersionManager::Instance()->GarbageCollect(6);
    EXPECT_EQ(0, counters.disposed.load()) << "frame 7 is not finished";
    GfxVersionManager::Instance()->GarbageCollect(7);
    EXPECT_EQ(1, counters.disposed.load()) << "frame 7 finished: the replaced entry goes";
    EXPECT_EQ(7u, VersionOf(list.GetVersion(7)));
}

// Versions may only stay equal or grow. A refused entry is disposed of at once, since no reader
// can have seen it, and a null entry is ignored.
TEST_F(GfxVersionListTest, AnOlderVersionIsRefused)
{
    GfxVersionList list;
    list.AddVersion(MakeEntry(20, counters));
    ScopedLogCapture capture;
    list.AddVersion(MakeEntry(10, counters));
    EXPECT_EQ(1, counters.disposed.load());
    EXPECT_EQ(20u, VersionOf(list.GetVersion(kAll)));
    EXPECT_TRUE(capture.Contains("older than the newest"));
    list.AddVersion(nullptr);
    EXPECT_EQ(20u, VersionOf(list.GetVersion(kAll)));
}

// Releasing the list only notifies its entries and leaves the freeing to the manager. Safe version
// 0 finishes none of 1, 2 and 3, yet all go, because no lookup can come through a released list.
TEST_F(GfxVersionListTest, ReleaseTellsEntriesAndTheManagerFreesEverything)
{
    {
        GfxVersionList list;
        for (uint64_t v : {1, 2, 3})
            list.AddVersion(MakeEntry(v, counters));
    }
    EXPECT_EQ(3, counters.shutDown.load());
    EXPECT_EQ(0, counters.disposed.load()) << "released lists wait for the next collection";
    GfxVersionManager::Instance()->GarbageCollect(0);
    EXPECT_EQ(3, counters.disposed.load()) << "a released list is freed whatever the safe version";
}

// Each queue node holds its own reference to the list, next to the one held by the handle. A list
// may thus sit in two managers' queues, or twice in one, and is freed only when the last reference
// goes.
TEST_F(GfxVersionListTest, AListQueuedTwiceIsFreedAfterBothNodes)
{
    GfxVersionManager manager;
    auto list = std::make_unique<GfxVersionList>();
    GfxVersionList::Impl* impl = list->GetImpl();
    impl->AddVersion(MakeEntry(1, counters));
    manager.AddToGCQueue(impl, false);
    manager.AddToGCQueue(impl, false);
    // One reference from the handle and one from each of the two nodes. The first version did not
    // queue the list by itself.
    EXPECT_EQ(3, impl->GetReferenceCount());
    manager.GarbageCollect(0);
    EXPECT_EQ(1, impl->GetReferenceCount()) << "a single entry leaves the queue, both references dropped";

    impl->AddVersion(MakeEntry(2, counters));  // queued on the process's manager
    manager.AddToGCQueue(impl, false);
    // The handle, the process's queue and the local manager's node.
    EXPECT_EQ(3, impl->GetReferenceCount());
    manager.GarbageCollect(1);
    EXPECT_EQ(3, impl->GetReferenceCount()) << "frame 2 not finished: still queued";
    manager.GarbageCollect(2);
    // Version 1 is dropped and the local node released, which leaves the handle and the process's
    // queue.
    EXPECT_EQ(2, impl->GetReferenceCount());
    list.reset();  // handle's reference moves to the process's queue
    EXPECT_EQ(1, counters.disposed.load());
    GfxVersionManager::Instance()->GarbageCollect(kAll);
    EXPECT_EQ(2, counters.disposed.load());
    manager.GarbageCollect(kAll);  // an empty queue: nothing happens
}

TEST_F(GfxVersionListTest, UnfinishedListsKeepTheirQueueOrder)
{
    // Each list disposes into its own counter; collecting at 1 leaves all
    // three queued, collecting at 2 then frees them in the queued order.
    GfxVersionManager manager;
    Counters perList[3];
    std::vector<std::unique_ptr<GfxVersionList>> lists;
    for (int i = 0; i < 3; ++i)
    {
        lists.push_back(std::make_unique<GfxVersionList>());
        lists.back()->AddVersion(MakeEntry(1, perList[i]));
        lists.back()->AddVersion(MakeEntry(2, perList[i]));
        manager.AddToGCQueue(lists.back()->GetImpl(), false);
    }
    // At 1, version 1 is the newest usable entry of each list, so nothing can be dropped.
    manager.GarbageCollect(1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(0, perList[i].disposed.load());
    manager.GarbageCollect(2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(1, perList[i].disposed.load());
    // Releasing the handles passes the lists to the process's manager. The collection can't be
    // left to TearDown, because perList is local and would be gone by then.
    lists.clear();
    GfxVersionManager::Instance()->GarbageCollect(kAll);  // before the counters go
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(2, perList[i].disposed.load());
}

TEST_F(GfxVersionListTest, ReadersRaceWithAdditionsReplacementsAndCollections)
{
    // Readers announce the frame they look up (monotonic, like frames in
    // flight); the writer only ever collects up to the oldest announced
    // frame, which is the contract the lock-free lookup relies on.
    constexpr int kReaders = 3;
    // Every fifth version is added twice, so the run makes 3000 + 600 entries.
    constexpr uint64_t kVersions = 3000;
    GfxVersionList list;
    // 0 means that no version has been published yet; readers skip the lookup until it changes.
    std::atomic<uint64_t> latest{0};
    std::atomic<uint64_t> announced[kReaders];
    for (auto& a : announced)
        a.store(0);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r)
        readers.emplace_back([&, r] {
            while (!done.load())
            {
                const uint64_t frame = latest.load();
                // The frame is announced before the lookup. In the other order the writer could
                // collect the entry while it is being read.
                announced[r].store(frame);
                if (frame == 0)
                    continue;
                const TestEntry* entry = static_cast<const TestEntry*>(list.GetVersion(frame));
                // Catches a missing entry, one from a later frame, and one already disposed of,
                // whose payload no longer matches its version.
                if (entry == nullptr || entry->GetVersion() > frame || entry->Payload() != entry->GetVersion() * 3 + 1)
                    bad.fetch_add(1);
            }
        });

    for (uint64_t v = 1; v <= kVersions; ++v)
    {
        list.AddVersion(MakeEntry(v, counters));
        if (v % 5 == 0)
            list.AddVersion(MakeEntry(v, counters));  // rewritten within the frame
        // Published only after the version and its rewrite are in the list, so a reader given
        // frame v finds its final entry, and the replaced one was never current for that frame.
        latest.store(v);
        // The slowest reader sets the limit: with announcements 7, 9 and 4, only up to 4 is
        // collected. The writer doesn't wait for it; old versions just stay longer.
        uint64_t safe = v;
        for (auto& a : announced)
            safe = std::min(safe, a.load());
        GfxVersionManager::Instance()->GarbageCollect(safe);
    }
    done.store(true);
    for (auto& t : readers)
        t.join();
    EXPECT_EQ(0, bad.load());
    // The readers are joined, so every frame counts as finished and a single entry remains.
    EXPECT_TRUE(list.GetImpl()->GarbageCollect(kAll));
    // 600 + 3000 - 1 = 3599 disposals; a lower count would mean an entry was lost, a higher one
    // that an entry was disposed of twice.
    EXPECT_EQ(kVersions / 5 + kVersions - 1, uint64_t(counters.disposed.load())) << "all but the newest entry";
}
} // namespace GfxVersionListTestsFile
