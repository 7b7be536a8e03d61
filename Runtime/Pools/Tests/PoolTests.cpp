/*
 * Checks the pool allocators through their public calls, each test building its own instances and
 * comparing returned addresses, handles or counters with hand-worked values. The steps inside a
 * test depend on one another: later expectations count the blocks, handles or pages still live
 * from earlier lines, so inserting or removing a call can shift the numbers after it. Where logged
 * text is checked, a ScopedLogCapture is declared before the call that logs it.
 */
#include "Runtime/Pools/BatchAllocator.h"
#include "Runtime/Pools/HandleManager.h"
#include "Runtime/Pools/MemoryPool.h"
#include "Runtime/Pools/PageAllocator.h"
#include "Runtime/Pools/QueueAllocator.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace PoolTestsFile
{

TEST(MemoryPool, SizesBlocksAndBubblesAndReusesLastFreedFirst)
{
    MemoryPool pool(kMemPoolAlloc, false, "test", 4, 5000);
    // The request for 4-byte blocks is expected to become 8, and 5000 bytes per bubble to become
    // 8192, which gives 8192 / 8 = 1024 blocks.
    EXPECT_EQ(pool.GetBlockSize(), 8);
    EXPECT_EQ(pool.GetBubbleSize(), 8192);
    EXPECT_EQ(pool.GetBlocksPerBubble(), 1024);

    void* a = pool.Allocate();
    void* b = pool.Allocate();
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8) << "blocks come in address order";
    pool.Deallocate(a);
    pool.Deallocate(b);
    EXPECT_EQ(pool.Allocate(), b);
    EXPECT_EQ(pool.Allocate(), a);

    std::set<void*> seen;
    for (int i = 0; i < 3000; ++i)
        EXPECT_TRUE(seen.insert(pool.Allocate()).second);
    // a and b are live again, so 3002 blocks are out; two bubbles hold 2048 and three hold 3072.
    EXPECT_EQ(pool.GetBubbleCount(), 3u);

    ScopedLogCapture capture(true);
    EXPECT_EQ(pool.Allocate(9), nullptr);
    EXPECT_TRUE(capture.Contains("requested larger amount than block size! requested: 9, blocksize: 8"));
    pool.DeallocateAll();
    EXPECT_EQ(pool.GetBubbleCount(), 0u);
    EXPECT_NE(pool.Allocate(), nullptr);
}

TEST(AtomicPageAllocator, HandsOutPagesFromManyThreadsUpToTheLimit)
{
    AtomicPageAllocator shared("Test", kMemTest);
    std::vector<std::thread> threads;
    std::atomic<int> got{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            PerThreadPageAllocator local(shared);
            if (local.GetPage()) ++got;
            for (int i = 0; i < 99; ++i)
                if (local.AcquireNewPage(256)) ++got;
        });
    for (std::thread& t : threads)
        t.join();
    // One GetPage and 99 AcquireNewPage calls make 100 pages per thread, times four threads.
    EXPECT_EQ(got.load(), 400);
    EXPECT_EQ(shared.GetPageCount(), 400u);

    shared.Clear();
    EXPECT_EQ(shared.GetPageCount(), 0u);
    // Starting from zero pages, kMaxPages small allocations must all succeed; the ASSERT form ends
    // the test at the first failure.
    for (int i = 0; i < AtomicPageAllocator::kMaxPages; ++i)
        ASSERT_NE(shared.AllocatePage(16), nullptr);
    ScopedLogCapture capture(true);
    EXPECT_EQ(shared.AllocatePage(16), nullptr);
    EXPECT_EQ(shared.AllocatePage(16), nullptr);
    EXPECT_TRUE(capture.Contains("Test Page Allocator out of memory. Maximum allowed memory: 256.0 MB"));
    EXPECT_EQ(capture.GetTrapCount(), 2);
    // The count ran past the table; clearing must free only recorded pages.
    shared.Clear();
    EXPECT_NE(shared.AllocatePage(16), nullptr);
}

TEST(QueueAllocator, ReclaimsFromTheOldestEndAndWraps)
{
    QueueAllocator queue(64, kMemTest);
    void* first = queue.Alloc(16);
    void* second = queue.Alloc(16);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(queue.Alloc(16), nullptr) << "64 bytes hold two 24-byte blocks";
    queue.Free(second);
    EXPECT_EQ(queue.Alloc(16), nullptr) << "a freed block behind a live one is not reclaimed";
    queue.Free(first);
    void* third = queue.Alloc(16);
    EXPECT_EQ(third, first) << "both freed: the queue empties and starts over";

    QueueAllocator ring(64, kMemTest);
    void* a = ring.Alloc(16);
    void* b = ring.Alloc(16);
    ring.Free(a);
    // Block a is reclaimed first, leaving b at offset 24 and ending at 48. The tail has 16 bytes,
    // less than the 24 needed, but the 24 bytes before b fit exactly.
    void* c = ring.Alloc(16);
    EXPECT_EQ(c, a) << "placed at the buffer start";
    EXPECT_TRUE(ring.HasWrapFlag(b));
    // One byte needs a 12-byte block, but c ends at 24, just where b begins, so the gap is 0.
    EXPECT_EQ(ring.Alloc(1), nullptr) << "the gap up to the oldest block is too small";
    ring.Free(b);
    ring.Free(c);
    EXPECT_TRUE(ring.ReleasePendingFreedBlocks());
    // 65 bytes need 76 with the header, more than the capacity, while 56 need exactly 64.
    EXPECT_EQ(ring.Alloc(65), nullptr);
    EXPECT_NE(ring.Alloc(56), nullptr);
    ring.Free(reinterpret_cast<void*>(&ring));  // not ours: reported, ignored
}

TEST(BatchAllocator, ServesEverySubAllocationFromOneBlock)
{
    struct Header { int count; float* values; };
    Header* header = nullptr;
    double* doubles = nullptr;
    BatchAllocator batch;
    int32_t h = batch.Allocate(header);
    // The target is given as an offset within sub-allocation h, since header has no address before
    // Commit; the checks below expect header->values to be filled in by then.
    batch.AllocateInternal(reinterpret_cast<void**>(offsetof(Header, values)), h, sizeof(float), 10, alignof(float));
    batch.Allocate(doubles, 3);
    void* block = batch.Commit(kMemTest);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<void*>(header), block);
    EXPECT_GE(reinterpret_cast<char*>(header->values), reinterpret_cast<char*>(header) + sizeof(Header));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(doubles) % alignof(double), 0u);
    for (int i = 0; i < 10; ++i)
        header->values[i] = float(i);
    doubles[2] = 1.0;
    EXPECT_LE(reinterpret_cast<char*>(doubles + 3), static_cast<char*>(block) + batch.GetTotalSize());
    ZELTO_FREE(kMemTest, block);

    int original[3] = { 1, 2, 3 };
    int* moved = original;
    BatchAllocator copying;
    // moved is both the source and the pointer to update: Commit is expected to redirect it to the
    // new block, with the three ints copied there.
    copying.SetCopyBytes(copying.Allocate(moved, 3), sizeof(original));
    void* copyBlock = copying.Commit(kMemTest);
    EXPECT_NE(moved, original);
    EXPECT_EQ(moved[2], 3);
    ZELTO_FREE(kMemTest, copyBlock);
}

TEST(HandleManager, ReuseDelayAndAttachedData)
{
    HandleManager handles;
    handles.SetReuseDelay(2);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(handles.Allocate(), uint32_t(i));
    handles.Free(5);
    handles.Free(6);
    EXPECT_EQ(handles.Allocate(), 8u) << "two waiting handles do not exceed the delay";
    handles.Free(7);
    // A third waiting handle exceeds the delay of 2, so the oldest, 5, comes back; that leaves two
    // waiting, and the next call yields the new handle 9.
    EXPECT_EQ(handles.Allocate(), 5u);
    EXPECT_EQ(handles.Allocate(), 9u);
    handles.Free(8);
    EXPECT_EQ(handles.Allocate(), 6u);

    HandleManager immediate;
    uint32_t* bits = nullptr;
    uint32_t setCount = 0;
    bool newValue = true;
    int* values = nullptr;
    int fresh = 7, freed = -1;
    immediate.AttachBitSet(&bits, &setCount, &newValue);
    immediate.AttachArray(sizeof(int), reinterpret_cast<void**>(&values), &fresh, &freed);
    for (int i = 0; i < 40; ++i)
        immediate.Allocate();
    EXPECT_EQ(immediate.GetCapacity(), 64u);
    EXPECT_EQ(setCount, 40u);
    EXPECT_EQ(values[39], 7);
    immediate.Free(33);
    EXPECT_EQ(setCount, 39u);
    EXPECT_EQ(values[33], -1);
    // Handle 33 is bit 1 of word 1, as 33 = 32 + 1.
    EXPECT_EQ(bits[1] & (1u << 1), 0u);
    EXPECT_EQ(immediate.Allocate(), 33u) << "without a delay the last freed handle comes back";
    EXPECT_EQ(values[33], 7);
    EXPECT_EQ(setCount, 40u);
    immediate.Free(1000);  // never handed out: ignored
    immediate.ClearHandles();
    EXPECT_EQ(immediate.Allocate(), 0u);
}

TEST(UniqueIDGenerator, VersionsIndicesAndFailsCleanlyAfterCleanup)
{
    UniqueIDGenerator ids(kMemTest);
    UniqueSmallID a = ids.CreateID();
    UniqueSmallID b = ids.CreateID();
    EXPECT_EQ(a & UniqueIDGenerator::kIndexMask, 1u);
    EXPECT_EQ(b & UniqueIDGenerator::kIndexMask, 2u);
    ids.DestroyPureIndex(1);
    UniqueSmallID again = ids.CreateID();
    EXPECT_EQ(again & UniqueIDGenerator::kIndexMask, 1u);
    EXPECT_EQ(again >> 24, (a >> 24) + 1);
    UniqueSmallID last = again;
    // The version sits above the 24 index bits and has 256 values, so 256 destroy-and-create pairs
    // lead back to the same ID.
    for (int i = 0; i < 256; ++i)
    {
        ids.DestroyPureIndex(1);
        last = ids.CreateID();
    }
    EXPECT_EQ(last, again) << "the version wraps after 256 reuses";
    ids.DestroyPureIndex(0);
    ids.DestroyPureIndex(12345);
    // Getting index 3 shows that destroying 0 and 12345 put neither up for reuse.
    EXPECT_EQ(ids.CreatePureIndex(), 3u);
    ids.Cleanup();
    EXPECT_EQ(ids.CreateID(), 0u);
    ids.DestroyPureIndex(1);
}
} // namespace PoolTestsFile
