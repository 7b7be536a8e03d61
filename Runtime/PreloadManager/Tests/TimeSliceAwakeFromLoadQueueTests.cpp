/*
 * Exercises the growable ring buffer, the queue that awakens loaded objects within a time budget,
 * and the load operation that feeds it. The ring tests work on bare storage: a caller asks for
 * slots, uses what was granted, then commits. The queue tests add ids through AddSync or the
 * progress callback, drain them with IntegrateTimeSliced, and compare the order recorded by the
 * fake services with the order queued. One test drives a whole load through PreloadManager with a
 * real loading thread, and the last checks the progress arithmetic alone.
 */
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/PreloadManager/LoadOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/PreloadManager/Tests/FakePreloadObjectServices.h"
#include <gtest/gtest.h>
#include <chrono>
#include <thread>

// Its own namespace: test files share translation units in unity builds.
namespace TimeSliceAwakeFromLoadQueueTestsFile
{

namespace
{
    typedef dynamic_ringbuffer_base<SyncCommand> SyncRing;

    // Returns false when the ring grants no slot, which lets a test tell a full ring from a
    // successful write.
    bool WriteOne(SyncRing& ring, int32_t id)
    {
        // The count is both request and answer: write_ptr overwrites it with the number of slots
        // granted, so the slot may be touched only after the zero check.
        size_t count = 1;
        SyncCommand* slot = ring.write_ptr(count);
        if (count == 0)
            return false;
        slot->instanceID = id;
        // The commit has to follow the store, since it hands the slot over to the reader.
        ring.write_commit(1);
        return true;
    }

    // On an empty ring it returns false and leaves id as it was.
    bool ReadOne(SyncRing& ring, int32_t& id)
    {
        size_t count = 1;
        SyncCommand* slot = ring.read_ptr(count);
        if (count == 0)
            return false;
        id = slot->instanceID;
        ring.read_commit(1);
        return true;
    }
}

TEST(DynamicRingbuffer, NodeKeepsItsCountersOnSeparateCacheLines)
{
    // 192 bytes are three 64-byte lines. With write starting at offset 64, a thread updating it
    // does not invalidate the line holding the fields before it.
    EXPECT_EQ(sizeof(SyncRing::node), 192u);
    EXPECT_EQ(alignof(SyncRing::node), 64u);
    EXPECT_EQ(offsetof(SyncRing::node, write), 64u);
    EXPECT_EQ(sizeof(AsyncInstance), 24u);
}

// The 1025th write finds the 1024-slot node full, so a node of twice the size is linked behind it:
// 1024 + 2048 = 3072 slots in total.
TEST(DynamicRingbuffer, OverflowGrowsASecondNodeAndReadsContinueInOrder)
{
    SyncRing ring(1024, 4294967295u, kMemSerialization);
    for (int32_t i = 0; i < 1025; ++i)
        ASSERT_TRUE(WriteOne(ring, i));
    EXPECT_EQ(ring.total_capacity(), 1024u + 2048u);

    // Asks for more than the ring holds, so the grant is cut by the node boundary and not by the
    // request.
    size_t count = 4096;
    SyncCommand* first = ring.read_ptr(count);
    ASSERT_EQ(count, 1024u) << "a grant never spans two nodes";
    for (int32_t i = 0; i < 1024; ++i)
        EXPECT_EQ(first[i].instanceID, i);
    ring.read_commit(1024);

    int32_t id = -1;
    // Entry 1024 sits alone in the second node. Reading it makes the reader step over the drained
    // first node, which is when the capacity drops from 3072 to 2048.
    ASSERT_TRUE(ReadOne(ring, id));
    EXPECT_EQ(id, 1024);
    EXPECT_EQ(ring.total_capacity(), 2048u) << "the exhausted first node is freed";
    EXPECT_FALSE(ReadOne(ring, id));
}

TEST(DynamicRingbuffer, GrantsStopAtTheEndOfTheNodeAndWrapAround)
{
    SyncRing ring(8, 4294967295u, kMemSerialization);
    // Writing and reading six entries leaves the ring empty but moves both positions to 6, so the
    // next write starts near the end of the node.
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(WriteOne(ring, i));
    int32_t id;
    for (int32_t i = 0; i < 6; ++i)
        ASSERT_TRUE(ReadOne(ring, id));

    // Write position 6 of 8: two slots to the end, then the rest from slot 0.
    size_t count = 5;
    SyncCommand* slots = ring.write_ptr(count);
    ASSERT_EQ(count, 2u);
    slots[0].instanceID = 100;
    slots[1].instanceID = 101;
    ring.write_commit(2);
    // The previous call lowered count to 2, so the request must be set again. Slots 0 to 4 are
    // free by now, and all five are granted.
    count = 5;
    slots = ring.write_ptr(count);
    ASSERT_EQ(count, 5u);
    for (int i = 0; i < 5; ++i)
        slots[i].instanceID = 102 + i;
    ring.write_commit(5);
    EXPECT_EQ(ring.total_capacity(), 8u) << "7 of 8 slots used: no growth";

    for (int32_t expected = 100; expected < 107; ++expected)
    {
        ASSERT_TRUE(ReadOne(ring, id));
        EXPECT_EQ(id, expected);
    }
}

// The second constructor argument caps the total capacity. With start and cap both 4, a fifth
// write cannot link another node and is refused until a read frees a slot.
TEST(DynamicRingbuffer, FullRingAtItsMaximumGrantsNothing)
{
    SyncRing ring(4, 4, kMemSerialization);
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_TRUE(WriteOne(ring, i));
    EXPECT_FALSE(WriteOne(ring, 4));
    EXPECT_EQ(ring.total_capacity(), 4u);
    int32_t id;
    ASSERT_TRUE(ReadOne(ring, id));
    EXPECT_EQ(id, 0);
    EXPECT_TRUE(WriteOne(ring, 4)) << "room again once the reader moved on";
}

TEST(DynamicRingbuffer, TwoThreadStressKeepsEveryEntryInOrder)
{
    // A tiny first node makes the writer link many nodes while the reader
    // frees them behind it.
    const int32_t kEntries = 200000;
    SyncRing ring(2, 4294967295u, kMemSerialization);
    std::thread writer([&] {
        int32_t next = 0;
        while (next < kEntries)
        {
            // Batches run from 1 to 7 slots here and from 1 to 5 in the reader, so the two sides
            // keep meeting node ends and wrap points at different offsets.
            size_t count = static_cast<size_t>(1 + next % 7);
            SyncCommand* slots = ring.write_ptr(count);
            if (count == 0)
            {
                std::this_thread::yield();
                continue;
            }
            size_t n = 0;
            for (; n < count && next < kEntries; ++n)
                slots[n].instanceID = next++;
            // Commits n rather than count, because the last batch may be granted more slots than
            // there are entries left to write.
            ring.write_commit(n);
        }
    });

    int32_t expected = 0;
    bool inOrder = true;
    while (expected < kEntries)
    {
        size_t count = static_cast<size_t>(1 + expected % 5);
        SyncCommand* slots = ring.read_ptr(count);
        if (count == 0)
        {
            std::this_thread::yield();
            continue;
        }
        for (size_t n = 0; n < count; ++n)
            inOrder = inOrder && slots[n].instanceID == expected++;
        ring.read_commit(count);
    }
    // After the join no write can still be on its way, so the failed read below proves the ring is
    // empty.
    writer.join();
    EXPECT_TRUE(inOrder);
    int32_t id;
    EXPECT_FALSE(ReadOne(ring, id));
}

// Each test gets a new fixture. The queue is declared last and therefore destroyed first, while
// both fakes still exist.
class TimeSliceAwakeQueueTest : public ::testing::Test
{
protected:
    FakePreloadObjectServices services;
    FakeAsyncUploadManager uploads;
    TimeSliceAwakeFromLoadQueue queue;
};

TEST_F(TimeSliceAwakeQueueTest, EmptyQueueIsDoneWithoutTakingTheIntegrationMutex)
{
    EXPECT_TRUE(queue.IntegrateTimeSliced(4));
    EXPECT_EQ(services.tryLockCalls.load(), 0);
}

// The texture waits on fence 9 and the mesh is ready, yet the mesh may not overtake it. Completing
// the fence releases both in one call, texture first.
TEST_F(TimeSliceAwakeQueueTest, PendingUploadAtTheHeadHoldsBackReadyObjects)
{
    FakeObject& texture = services.Add(2, true, 9);
    FakeObject& mesh = services.Add(4, true);
    AddToTimeSliceAwakeFromLoadQueueProgressCallback(AsObject(texture), &queue);
    AddToTimeSliceAwakeFromLoadQueueProgressCallback(AsObject(mesh), &queue);

    EXPECT_FALSE(queue.IntegrateTimeSliced(4));
    EXPECT_TRUE(services.integrationOrder.empty());

    uploads.Complete(9);
    EXPECT_TRUE(queue.IntegrateTimeSliced(4));
    EXPECT_EQ(services.integrationOrder, (std::vector<int32_t>{ 2, 4 }));
}

TEST_F(TimeSliceAwakeQueueTest, ProgressCallbackRoutesObjectsByUploadAndType)
{
    const struct { bool timeSlicable; uint64_t fence; bool async; bool sync; } cases[] = {
        { true, 5, true, false },   // texture uploading: waits for its fence
        { true, 0, false, true },   // texture without upload, mesh, clip
        { false, 0, false, false }, // material: left to the load's own awake path
    };
    int32_t id = 2;
    for (const auto& c : cases)
    {
        // A separate queue for each case keeps entries of earlier cases out of the counts.
        TimeSliceAwakeFromLoadQueue local;
        FakeObject& object = services.Add(id, c.timeSlicable, c.fence);
        AddToTimeSliceAwakeFromLoadQueueProgressCallback(AsObject(object), &local);
        size_t count = 1;
        // Reading without a commit only peeks: count stays 1 if an entry is waiting and becomes 0
        // if not.
        local.GetAsyncRing()->read_ptr(count);
        EXPECT_EQ(count == 1, c.async) << "object " << id;
        count = 1;
        local.GetSyncRing()->read_ptr(count);
        EXPECT_EQ(count == 1, c.sync) << "object " << id;
        id += 2;
    }
}

// A zero or negative budget returns false and keeps the object queued, as the later call with 1 ms
// shows by finishing it.
TEST_F(TimeSliceAwakeQueueTest, NoBudgetIntegratesNothing)
{
    queue.AddSync(2);
    EXPECT_FALSE(queue.IntegrateTimeSliced(0));
    EXPECT_FALSE(queue.IntegrateTimeSliced(-3));
    EXPECT_TRUE(services.integrationOrder.empty());
    EXPECT_TRUE(queue.IntegrateTimeSliced(1));
}

// The clock is not read for every object, yet the budget holds: costly
// objects stop a slice about one object past it, while a slice of cheap
// objects gets through many of them.
TEST_F(TimeSliceAwakeQueueTest, ABudgetStopsCostlyObjectsAboutOneObjectPastIt)
{
    constexpr int kObjects = 64;
    for (int32_t id = 2; id <= 2 * kObjects; id += 2)
        queue.AddSync(id);
    services.integrationCost = std::chrono::microseconds(2000);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(queue.IntegrateTimeSliced(8));
    const double spentMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const size_t first = services.integrationOrder.size();
    // 8 ms of 2 ms objects: 4 fit (fewer when the machine stretches the
    // sleeps); reading the clock only every eighth object would have let 7
    // or more through whatever the time.
    EXPECT_GE(first, 1u);
    EXPECT_LE(first, 5u) << spentMs << " ms";
    // With the cost removed, the second call drains the rest. A total of exactly 64 shows that the
    // interrupted slice neither dropped nor repeated an object.
    services.integrationCost = std::chrono::microseconds(0);
    EXPECT_TRUE(queue.IntegrateTimeSliced(8));
    EXPECT_EQ(services.integrationOrder.size(), size_t(kObjects));
}

// When the mutex cannot be taken the call returns false with both ids still queued, so a later
// frame picks them up in the same order.
TEST_F(TimeSliceAwakeQueueTest, BusyIntegrationMutexPostponesWithoutLosingObjects)
{
    queue.AddSync(2);
    queue.AddSync(4);
    services.integrationBusy = true;
    EXPECT_FALSE(queue.IntegrateTimeSliced(4));
    services.integrationBusy = false;
    EXPECT_TRUE(queue.IntegrateTimeSliced(4));
    EXPECT_EQ(services.integrationOrder, (std::vector<int32_t>{ 2, 4 }));
}

// Clear releases both rings, so the second Clear, AddSync and IntegrateTimeSliced must all cope
// with null rings. A cleared queue counts as done.
TEST_F(TimeSliceAwakeQueueTest, ClearTwiceLeavesAnEmptyQueue)
{
    queue.AddSync(2);
    queue.Clear();
    queue.Clear();
    EXPECT_EQ(queue.GetSyncRing(), nullptr);
    EXPECT_EQ(queue.GetAsyncRing(), nullptr);
    queue.AddSync(4); // dropped
    EXPECT_TRUE(queue.IntegrateTimeSliced(4));
    EXPECT_TRUE(services.integrationOrder.empty());
}

TEST_F(TimeSliceAwakeQueueTest, LoadingThreadFeedsWhileMainThreadDrains)
{
    const int32_t kObjects = 20000;
    std::thread loader([&] {
        for (int32_t i = 1; i <= kObjects; ++i)
            queue.AddSync(2 * i);
    });
    std::vector<int32_t> expected;
    for (int32_t i = 1; i <= kObjects; ++i)
        expected.push_back(2 * i);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The return value is ignored because true only means the queue was empty at that moment,
    // while the loader may still be adding. The deadline turns a lost object into a failed
    // comparison instead of an endless loop.
    while (services.integrationOrder.size() < expected.size() && std::chrono::steady_clock::now() < deadline)
        queue.IntegrateTimeSliced(1);
    loader.join();
    EXPECT_EQ(services.integrationOrder, expected);
}

TEST_F(TimeSliceAwakeQueueTest, LoadOperationAwakensEveryReadObjectOnceAcrossFrames)
{
    // Textures without upload and meshes go to the sync ring as read, an
    // uploading texture waits for its fence, materials come last through the
    // final extraction.
    PreloadManager manager;
    LoadOperation* op = ZELTO_NEW(LoadOperation, kMemSerialization)(kMemSerialization);
    services.Add(2, true);
    services.Add(4, false);    // material
    services.Add(6, true, 31); // uploading texture
    services.Add(8, true);
    op->GetInstanceIDs() = dynamic_array<int32_t>({ 2, 4, 6, 8, 10 /* missing from its file */ }, kMemSerialization);
    manager.AddToQueue(op);
    // The loading thread reads every object before the first frame, so the
    // order below does not depend on how the two threads happen to interleave.
    manager.LaunchLoadingThreadIfNeeded(false);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (op->GetStatus() != PreloadManagerOperation::kPerformed && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(op->GetStatus(), PreloadManagerOperation::kPerformed);

    // Fence 31 is still pending, so 50 frames must pass without finishing the operation or
    // integrating anything, even though 2 and 8 are ready.
    for (int frame = 0; frame < 50 && !op->IsDone(); ++frame)
    {
        manager.UpdatePreloading();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(op->IsDone()) << "the pending upload holds the operation";
    EXPECT_TRUE(services.integrationOrder.empty());

    uploads.Complete(31);
    for (int frame = 0; frame < 1000 && !op->IsDone(); ++frame)
        manager.UpdatePreloading();
    ASSERT_TRUE(op->IsDone());
    // Object 6 leads from the async ring, 2 and 8 follow from the sync ring in read order, and
    // material 4 comes last. Id 10 was never added to the services, so it is skipped without
    // blocking completion.
    EXPECT_EQ(services.integrationOrder, (std::vector<int32_t>{ 6, 2, 8, 4 }));
    EXPECT_FLOAT_EQ(op->GetProgress(), 1.0f);
    EXPECT_FALSE(services.loadFlagSeen) << "the operation passes the negation of its flag";
    EXPECT_EQ(services.lockFlagsSeen, 0);
    EXPECT_TRUE(op->GetInstanceIDs().empty());
    EXPECT_EQ(op->GetAwakeQueue().GetSyncRing(), nullptr) << "integration clears the queue";
    // The checks above still read the operation after it is done, so the test gives up its
    // reference only here.
    op->Release();
    manager.Stop();
}

TEST(LoadProgress, AdvancesToTheCeilingAndReportsDoneForNothingToRead)
{
    std::atomic<float> progress{ 0.0f };
    LoadProgress four(&progress, 0.9f, 4.0f);
    four.AdvanceBeforeObject();
    // One object of four under a ceiling of 0.9 gives 0.9 * 1 / 4 = 0.225.
    EXPECT_FLOAT_EQ(progress.load(), 0.225f);
    // Seven calls in total for four objects: the surplus must not push progress past the ceiling.
    for (int i = 0; i < 6; ++i)
        four.AdvanceBeforeObject();
    EXPECT_FLOAT_EQ(four.read, 4.0f) << "capped at the total";
    EXPECT_FLOAT_EQ(progress.load(), 0.9f);

    // A total of zero would mean dividing by zero, so progress goes straight to 1.0, past the 0.9
    // ceiling.
    LoadProgress none(&progress, 0.9f, 0.0f);
    none.AdvanceBeforeObject();
    EXPECT_FLOAT_EQ(progress.load(), 1.0f);
}
} // namespace TimeSliceAwakeFromLoadQueueTestsFile
