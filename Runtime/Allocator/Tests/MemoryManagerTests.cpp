/*
 * Checks how the memory manager routes labels to allocators, what it does when an allocator
 * refuses, and how it counts, resizes, frees and reports. Most tests allocate under a label and
 * then ask the manager which allocator owns the block, since the route and the real owner differ
 * once a fallback is taken. They share the process-wide manager, so custom labels, log sinks and
 * blocks must be given back before a test ends. Scenarios that stop and restart the manager run as
 * functions in a child process, whose exit code tells which step failed.
 */
#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/AllocationCounts.h"
#include "Runtime/Allocator/Tests/AllocationCounter.h"
#include "Runtime/Allocator/DebugAllocator.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/TLSAllocator.h"
#include "Runtime/Misc/ProcessArguments.h"
#include "Runtime/Misc/SystemInfo.h"
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace MemoryManagerTestsFile
{

namespace
{
    class MemoryManagerTest : public LabelledAllocatorTest {};

    std::string RoutedName(MemLabelIdentifier id)
    {
        BaseAllocator* allocator = GetMemoryManager().GetAllocator(MemLabelId(id));
        return allocator ? allocator->GetName() : "<none>";
    }

    // Runs `body` on a fresh thread; the thread gets a temp stack first when
    // tempSize is not 0.
    template<class F>
    void OnOtherThread(size_t tempSize, F body)
    {
        // The temporary thread object is joined in the same statement, so references captured by
        // the body stay valid for as long as the thread runs.
        std::thread([&] {
            if (tempSize)
                MemoryManager::ThreadInitialize(tempSize);
            body();
            // Cleanup runs on the thread itself, and also when no temp stack was set up.
            MemoryManager::ThreadCleanup();
        }).join();
    }
}

TEST(MemoryLabels, NamesFollowTheLabelTable)
{
    EXPECT_STREQ(GetMemLabelName(kMemTempLabels), "TempLabels");
    EXPECT_STREQ(GetMemLabelName(kMemNewDelete), "NewDelete");
    EXPECT_STREQ(GetMemLabelName(kMemTempOverflow), "TempOverflow");
    EXPECT_STREQ(GetMemLabelName(kMemInvalidLabel), "InvalidLabel");
    EXPECT_STREQ(GetMemLabelName(kMemCachingManager), "CachingManager");
    // Identifiers outside the static table, negative ones included, share one name instead of
    // indexing past the table.
    EXPECT_STREQ(GetMemLabelName(MemLabelId(159)), "Custom");
    EXPECT_STREQ(GetMemLabelName(MemLabelId(-3)), "Custom");
    EXPECT_TRUE(IsTempLabel(kMemTempJobAsync));
    EXPECT_FALSE(IsTempLabel(kMemRegularLabels));
}

TEST_F(MemoryManagerTest, EveryStaticLabelIsRoutedToItsAllocator)
{
    MemoryManager& m = Manager();
    ASSERT_TRUE(m.AreLabelledAllocatorsActive());
    for (MemLabelIdentifier id = 0; id < kMemLabelCount; ++id)
    {
        // Labels without a case below are expected on the default allocator, so a newly added
        // label that is routed elsewhere fails here until it gets a case.
        std::string expected = "ALLOC_DEFAULT";
        switch (id)
        {
            case kMemTempAllocId: expected = "ALLOC_TEMP_THREAD"; break;
            case kMemTempJob1FrameId: expected = "ALLOC_TEMP_JOB_1_FRAME"; break;
            case kMemTempJob2FrameId: expected = "ALLOC_TEMP_JOB_2_FRAMES"; break;
            case kMemTempJobAllocId:
            case kMemTempJob4FrameId: expected = "ALLOC_TEMP_JOB_4_FRAMES"; break;
            case kMemTempBackgroundJobAllocId:
            case kMemTempJobAsyncId: expected = "ALLOC_TEMP_JOB_ASYNC"; break;
            // Two different allocators carry this name, so the name check cannot tell them apart;
            // the pointer checks after the loop do.
            case kMemNewDeleteId:
            case kMemBootstrapId: expected = "IOS new_delete"; break;
            case kMemBaseObjectId: expected = "ALLOC_GAMEOBJECT"; break;
            case kMemDynamicGeometryId:
            case kMemVertexDataId:
            case kMemImmediateGeometryId:
            case kMemGeometryId:
            case kMemBatchedGeometryId:
            case kMemTextureId: expected = "ALLOC_GFX"; break;
        }
        EXPECT_EQ(RoutedName(id), expected) << "label " << id << " " << GetMemLabelName(MemLabelId(id));
    }
    // "NewDelete" has its own system-heap allocator; "Bootstrap" keeps the
    // fallback that served everything before start-up.
    EXPECT_NE(m.GetAllocator(kMemNewDelete), m.GetFallbackAllocator());
    EXPECT_EQ(m.GetAllocator(kMemBootstrap), m.GetFallbackAllocator());
}

TEST_F(MemoryManagerTest, BlocksAreOwnedByTheAllocatorTheirLabelNames)
{
    // Covers the temp stack, the job allocators, the default allocator, the system heap and the
    // separate object and graphics allocators.
    for (MemLabelIdentifier id : {kMemTempAllocId, kMemTempJob1FrameId, kMemTempJob2FrameId, kMemTempJobAllocId, kMemTempJobAsyncId,
                                  kMemDefaultId, kMemNewDeleteId, kMemBaseObjectId, kMemTextureId, kMemBootstrapId, kMemStringId})
    {
        void* p = malloc_internal(48, 16, MemLabelId(id), kAllocateOptionNone, __FILE__, __LINE__);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(OwnerName(p), RoutedName(id)) << GetMemLabelName(MemLabelId(id));
        std::memset(p, 0x5A, 48);
        // Freed under the same label it was allocated with, before the next label is tried, so no
        // temp block outlives its turn.
        free_alloc_internal(p, MemLabelId(id), __FILE__, __LINE__);
    }
}

// Each request counts once under its label, however it is served and even
// when its block is freed at once; temp labels count as temp.
TEST_F(MemoryManagerTest, EveryRequestCountsOnceUnderItsLabel)
{
    struct Case
    {
        const char* what;
        MemLabelId label;
        // A plain function pointer is enough because the lambdas in the table capture nothing; the
        // label comes in as the argument.
        void (*request)(MemLabelId label);
    };
    const Case cases[] = {
        {"small block", kMemCachingManager, [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC(l, 40)); }},
        {"large block", kMemCachingManager, [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC(l, 1 << 20)); }},
        {"over-aligned block", kMemCachingManager, [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC_ALIGNED(l, 40, 256)); }},
        {"labelled new", kMemCachingManager, [](MemLabelId l) {
             int* p = ZELTO_NEW(int, l)(3);
             ZELTO_DELETE(p, l);
         }},
        {"temp stack", kMemTempAlloc, [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC(l, 40)); }},
        {"frame job allocator", kMemTempJob1Frame, [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC(l, 40)); }},
        {"custom label", MemLabelId(100000), [](MemLabelId l) { ZELTO_FREE(l, ZELTO_MALLOC(l, 40)); }},
    };
    for (const Case& c : cases)
    {
        // The trace is set up before the counts are read, so whatever it allocates for its text is
        // not part of the differences.
        SCOPED_TRACE(c.what);
        const uint64_t label = allocation_counts::ForLabel(c.label);
        const uint64_t total = allocation_counts::Total();
        const uint64_t temp = allocation_counts::TempTotal();
        c.request(c.label);
        // Exactly one, although some of these requests may pass through more than one allocator
        // and each block is already freed.
        EXPECT_EQ(allocation_counts::ForLabel(c.label) - label, 1u);
        // The total covers all labels and threads, so other requests may add to it; just a lower
        // bound can be checked.
        EXPECT_GE(allocation_counts::Total() - total, 1u);
        EXPECT_EQ(allocation_counts::TempTotal() - temp, IsTempLabel(c.label) ? 1u : 0u);
    }
    // 100000 lies far beyond the custom slots and still reads the same count as the first custom
    // label.
    EXPECT_EQ(allocation_counts::ForLabel(MemLabelId(100000)), allocation_counts::ForLabel(MemLabelId(kFirstCustomMemLabel)))
        << "custom labels share one count";
}

TEST_F(MemoryManagerTest, AReallocationCountsOnceWhetherOrNotTheBlockMoves)
{
    void* p = ZELTO_MALLOC(kMemCachingManager, 40);
    // Read after the first allocation, so the difference holds the two reallocations alone.
    const uint64_t before = allocation_counts::ForLabel(kMemCachingManager);
    p = ZELTO_REALLOC_(kMemCachingManager, p, 44);
    // Growing from 44 bytes to 1 MiB is the case where a move is to be expected; the copy's own
    // allocation must not add a second count.
    p = ZELTO_REALLOC_(kMemCachingManager, p, 1 << 20);
    EXPECT_EQ(allocation_counts::ForLabel(kMemCachingManager) - before, 2u);
    ZELTO_FREE(kMemCachingManager, p);
    EXPECT_EQ(allocation_counts::ForLabel(kMemCachingManager) - before, 2u) << "frees do not count";
}

// A thread's counts stay in the totals after it ends, its first request
// (which claims its statistics stripe) included.
TEST_F(MemoryManagerTest, CountsOfEndedThreadsStay)
{
    // Three threads with five requests each give 15. What std::thread allocates for itself is not
    // charged to this label.
    const uint64_t before = allocation_counts::ForLabel(kMemCachingManager);
    for (int t = 0; t < 3; ++t)
        OnOtherThread(0, [] {
            for (int i = 0; i < 5; ++i)
                ZELTO_FREE(kMemCachingManager, ZELTO_MALLOC(kMemCachingManager, 24));
        });
    EXPECT_EQ(allocation_counts::ForLabel(kMemCachingManager) - before, 15u);
}

TEST_F(MemoryManagerTest, PlainNewCountsUnderNewDelete)
{
    TAVRIN_SKIP_WHEN_SANITIZED("plain new/delete are the sanitizer's in this build");
    allocationcountertest::AllocationCounter counter;
    const uint64_t before = allocation_counts::ForLabel(kMemNewDelete);
    // A small, a medium and a 1 MiB array, with the single int below, make four requests.
    for (size_t size : {size_t(8), size_t(300), size_t(1) << 20})
        delete[] new char[size];
    delete new int(1);
    EXPECT_EQ(allocation_counts::ForLabel(kMemNewDelete) - before, 4u);
    EXPECT_EQ(counter.EngineRequests(), 4u);
}

// Under AddressSanitizer the test counter also sees the heap calls that
// bypass the manager.
TEST(AllocationCounter, SeesPlainMallocUnderTheSanitizer)
{
    allocationcountertest::AllocationCounter counter;
    if (!counter.HeapCallsCounted())
        GTEST_SKIP() << "heap calls are counted under AddressSanitizer only";
    // The volatile pointer keeps the compiler from removing the malloc and free as an unused pair.
    void* volatile p = std::malloc(100);
    std::free(p);
    // Plain malloc does not pass through the manager, so its count stays at zero while the
    // sanitizer's hook sees the one block.
    EXPECT_EQ(counter.EngineRequests(), 0u);
    EXPECT_EQ(counter.HeapCalls(), 1u);
}

TEST_F(MemoryManagerTest, TempAllocCorrespondsToTheJobLabelOnOtherThreads)
{
    // The temp stack belongs to one thread, so a block meant for other threads needs a job label
    // instead. Labels without that limit come back unchanged.
    EXPECT_EQ(Manager().GetCorrespondingThreadLabel(kMemTempAlloc), kMemTempJobAlloc);
    EXPECT_EQ(Manager().GetCorrespondingThreadLabel(kMemDefault), kMemDefault);
    EXPECT_EQ(Manager().GetCorrespondingThreadLabel(MemLabelId(300)), MemLabelId(300));
}

TEST_F(MemoryManagerTest, SizeZeroAndAlignment)
{
    void* a = malloc_internal(0, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__);
    void* b = malloc_internal(0, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__);
    ASSERT_NE(a, nullptr);
    // Both blocks are still live here, so equal pointers would mean that two owners share one
    // block.
    EXPECT_NE(a, b);
    // A request for 0 bytes is served as a block of at least one byte.
    EXPECT_GE(Manager().GetAllocator(kMemDefault)->GetPtrSize(a), 1u);
    for (size_t align : {size_t(1), size_t(4), size_t(8), size_t(16)})
    {
        void* p = malloc_internal(24, align, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__);
        // Smaller alignments are raised to 16, so a request for 1 still gives an address divisible
        // by 16.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u) << align;
        ZELTO_FREE(kMemDefault, p);
    }
    // One label for each kind of allocator: default, system heap, temp stack and job allocator.
    for (MemLabelId label : {kMemDefault, kMemNewDelete, kMemTempAlloc, kMemTempJob1Frame})
    {
        void* p = ZELTO_MALLOC_ALIGNED(label, 100, 64);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 64, 0u) << GetMemLabelName(label);
        ZELTO_FREE(label, p);
    }
    ZELTO_FREE(kMemDefault, b);
    ZELTO_FREE(kMemDefault, a);
}

TEST_F(MemoryManagerTest, FullTempStackOnTheMainThreadFallsBackToTheOneFrameJobAllocator)
{
    // Larger than the main thread's reservable stack (twice 1 MiB).
    const size_t size = 3 * 1024 * 1024;
    void* p = ZELTO_MALLOC(kMemTempAlloc, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OwnerName(p), "ALLOC_TEMP_JOB_1_FRAME");
    // Writes all 3 MiB, so a block whose later pages were not usable would fault here.
    std::memset(p, 1, size);
    // The free names the label used for the request, not the allocator that ended up serving it;
    // the manager has to find the real owner.
    ZELTO_FREE(kMemTempAlloc, p);
}

TEST_F(MemoryManagerTest, FullTempStackOnOtherThreadsFallsBackToTheAsyncJobAllocator)
{
    OnOtherThread(64 * 1024, [&] {
        // 512 KiB is eight times the stack this thread was given, so the stack refuses it. Off the
        // main thread the next stop is the async allocator, not the one-frame one.
        void* p = ZELTO_MALLOC(kMemTempAlloc, 512 * 1024);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(OwnerName(p), "ALLOC_TEMP_JOB_ASYNC");
        ZELTO_FREE(kMemTempAlloc, p);
    });
}

TEST_F(MemoryManagerTest, WhenTheJobAllocatorsAreFullTempOverflowIsServedByTheDefaultAllocator)
{
    // More than eight job blocks: refused by every linear allocator.
    const size_t size = 12 * 1024 * 1024;
    void* p = ZELTO_MALLOC(kMemTempAlloc, size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OwnerName(p), "ALLOC_DEFAULT");
    ZELTO_FREE(kMemTempAlloc, p);
    // The same size under a frame job label on another thread must also end at the default
    // allocator.
    OnOtherThread(64 * 1024, [&] {
        void* q = ZELTO_MALLOC(kMemTempJob2Frame, size);
        EXPECT_EQ(OwnerName(q), "ALLOC_DEFAULT");
        ZELTO_FREE(kMemTempJob2Frame, q);
    });
}

TEST_F(MemoryManagerTest, AThreadWithoutATempStackIsServedByTheAsyncJobAllocator)
{
    // A size of 0 makes OnOtherThread skip ThreadInitialize, so the thread has no temp stack to
    // try first.
    OnOtherThread(0, [&] {
        void* p = ZELTO_MALLOC(kMemTempAlloc, 100);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(OwnerName(p), "ALLOC_TEMP_JOB_ASYNC");
        ZELTO_FREE(kMemTempAlloc, p);
    });
}

TEST_F(MemoryManagerTest, TempAllocFreedOnAnotherThreadIsRefusedAndStaysAllocated)
{
    CapturedAllocatorMessages messages;
    char* p = static_cast<char*>(ZELTO_MALLOC(kMemTempAlloc, 64));
    ASSERT_EQ(OwnerName(p), "ALLOC_TEMP_THREAD");
    std::memset(p, 7, 64);
    // One thread has no temp stack and the other has one of its own. Neither owns p, so each free
    // is refused with one message, which gives the two expected below.
    for (size_t tempSize : {size_t(0), size_t(64 * 1024)})
        OnOtherThread(tempSize, [&] { ZELTO_FREE(kMemTempAlloc, p); });
    EXPECT_EQ(messages.Count("Calling Deallocate on pointer, that can not be deallocated by allocator ALLOC_TEMP_THREAD"), 2);
    // The refusal is a warning and not fatal, so this test needs no trap counter.
    EXPECT_EQ(messages.FlagsOf("Calling Deallocate"), kAllocatorWarningFlags);
    // Still the main thread's block: its contents are intact and it frees here.
    EXPECT_EQ(p[63], 7);
    EXPECT_TRUE(Manager().GetTLSAllocator()->Contains(p));
    // Cleared so that the last check sees just what the owning thread's free reports, which must
    // be nothing.
    messages.Clear();
    ZELTO_FREE(kMemTempAlloc, p);
    EXPECT_EQ(messages.All().size(), 0u);
}

TEST_F(MemoryManagerTest, ReallocateEdgeCases)
{
    // A null block makes the call behave as a plain allocation under the label.
    char* p = static_cast<char*>(ZELTO_REALLOC_(kMemDefault, nullptr, 32));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(OwnerName(p), "ALLOC_DEFAULT");
    for (int i = 0; i < 32; ++i)
        p[i] = char(i);
    p = static_cast<char*>(ZELTO_REALLOC_(kMemDefault, p, 100000));
    // The growth must carry the old 32 bytes over; the bytes after them have no defined value and
    // are not checked.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(p[i], char(i));
    // A new size of 0 gives null, so the old pointer must not be used after this line.
    EXPECT_EQ(ZELTO_REALLOC_(kMemDefault, p, 0), nullptr);

    // A block moves between allocators of a temp chain with its contents.
    char* t = static_cast<char*>(ZELTO_MALLOC(kMemTempAlloc, 16));
    // Fifteen letters and the terminator fill the 16 bytes, so the later string comparison covers
    // the whole old block.
    std::memcpy(t, "temporary-block", 16);
    // 3 MiB does not fit the main thread's temp stack, so the block has to move to the next
    // allocator in the chain.
    t = static_cast<char*>(ZELTO_REALLOC_(kMemTempAlloc, t, 3 * 1024 * 1024));
    EXPECT_EQ(OwnerName(t), "ALLOC_TEMP_JOB_1_FRAME");
    EXPECT_STREQ(t, "temporary-block");
    ZELTO_FREE(kMemTempAlloc, t);
}

// A block of another allocator reallocated under "Default": the default
// allocator must not be asked to resize a block it does not own (it would
// read a foreign header as its own and hand a wrong pointer to the heap).
TEST_F(MemoryManagerTest, ReallocatingAForeignBlockMovesItToTheLabelsAllocator)
{
    CapturedAllocatorMessages messages;
    // The old block has 100 bytes: 8 shrinks it, 200 grows it a little and 300000 grows it to a
    // large block.
    for (size_t newSize : {size_t(8), size_t(200), size_t(300000)})
    {
        char* p = static_cast<char*>(ZELTO_MALLOC(kMemNewDelete, 100));
        ASSERT_EQ(OwnerName(p), "IOS new_delete");
        for (int i = 0; i < 100; ++i)
            p[i] = char(i + 3);
        char* q = static_cast<char*>(ZELTO_REALLOC_(kMemDefault, p, newSize));
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(OwnerName(q), "ALLOC_DEFAULT");
        // Checks the smaller of the two sizes: 8 bytes for the shrink and the old 100 for both
        // growths.
        for (size_t i = 0; i < (newSize < 100 ? newSize : 100); ++i)
            ASSERT_EQ(q[i], char(i + 3)) << newSize;
        ZELTO_FREE(kMemDefault, q);
    }
    // An unknown or refused pointer would have left a message, so silence shows that the old
    // blocks were released by their owner.
    EXPECT_EQ(messages.All().size(), 0u);
}

// Eight threads allocate under "Default" and "NewDelete" and hand every
// other block to the next thread, which checks and frees it: ownership
// answers and frees stay right when blocks cross threads (run under
// ThreadSanitizer too).
TEST_F(MemoryManagerTest, BlocksHandedBetweenEightThreadsAreOwnedAndFreedCorrectly)
{
    CapturedAllocatorMessages messages;
    constexpr int kThreads = 8;
    // 4000 rounds for each thread, or 500 under a sanitizer, where kStressScale is 8.
    const int rounds = 4000 / kStressScale;
    struct Mailbox
    {
        std::mutex mutex;
        std::vector<std::pair<char*, MemLabelId>> blocks;
    };
    // Built at its full size, because a mutex cannot be moved and the threads keep using these
    // elements by index.
    std::vector<Mailbox> mailboxes(kThreads);
    // The threads count mistakes in atomics, and the main thread checks the totals after the
    // joins.
    std::atomic<int> wrongOwner{0};
    std::atomic<int> wrongContents{0};
    MemoryManager& m = Manager();
    BaseAllocator* defaultAllocator = m.GetAllocator(kMemDefault);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            MemoryManager::ThreadInitialize(64 * 1024);
            std::vector<std::pair<char*, MemLabelId>> mine;
            for (int i = 0; i < rounds; ++i)
            {
                const MemLabelId label = (i & 1) ? kMemNewDelete : kMemDefault;
                // Sizes run from 8 to 707 bytes: i = 0 gives 8 and i = 1 gives 45. With at least 8
                // bytes, the first and last byte are different ones.
                const size_t size = size_t(8 + (i * 37) % 700);
                char* p = static_cast<char*>(ZELTO_MALLOC(label, size));
                // The block is filled with the writer's number plus one, so a block of zeros
                // matches no thread.
                std::memset(p, t + 1, size);
                p[size - 1] = char(size & 0x7F);
                if (label == kMemDefault && !defaultAllocator->Contains(p))
                    ++wrongOwner;
                // The label follows the same parity, so the blocks passed on are the "Default"
                // ones and those kept are the "NewDelete" ones.
                if (i % 2 == 0)
                {
                    // The last thread wraps round: thread 7 hands its blocks to mailbox 0.
                    Mailbox& next = mailboxes[size_t((t + 1) % kThreads)];
                    std::lock_guard<std::mutex> lock(next.mutex);
                    next.blocks.emplace_back(p, label);
                }
                else
                    mine.emplace_back(p, label);
                std::vector<std::pair<char*, MemLabelId>> received;
                {
                    std::lock_guard<std::mutex> lock(mailboxes[size_t(t)].mutex);
                    // Swapping the list out keeps the lock short; the checks and frees below run
                    // without holding it.
                    received.swap(mailboxes[size_t(t)].blocks);
                }
                for (auto& [block, blockLabel] : received)
                {
                    if (blockLabel == kMemDefault && !defaultAllocator->Contains(block))
                        ++wrongOwner;
                    const char writer = block[0];
                    // Mailbox t is filled by the thread before it. For t = 0 that is (0 + 7) % 8 =
                    // 7, which writes 8.
                    if (writer != char(((t + kThreads - 1) % kThreads) + 1))
                        ++wrongContents;
                    ZELTO_FREE(blockLabel, block);
                }
                // About 64 of its own blocks stay live in each thread and the oldest goes first,
                // so frees mix with newer allocations.
                if (mine.size() > 64)
                {
                    ZELTO_FREE(mine.front().second, mine.front().first);
                    mine.erase(mine.begin());
                }
            }
            for (auto& [block, blockLabel] : mine)
                ZELTO_FREE(blockLabel, block);
            MemoryManager::ThreadCleanup();
        });
    for (auto& thread : threads)
        thread.join();
    // A neighbour may post blocks after the receiving thread's last look. They are freed here, and
    // no lock is needed because all threads have been joined.
    for (Mailbox& box : mailboxes)
        for (auto& [block, blockLabel] : box.blocks)
            ZELTO_FREE(blockLabel, block);
    EXPECT_EQ(wrongOwner.load(), 0);
    EXPECT_EQ(wrongContents.load(), 0);
    EXPECT_EQ(messages.All().size(), 0u);
}

TEST_F(MemoryManagerTest, OverflowIsReportedAndReturnsNullWithoutTheOutOfMemoryReport)
{
    ScopedTrapCounter traps;
    CapturedAllocatorMessages messages;
    // The size leaves 9 bytes below the largest value, so adding room for alignment or bookkeeping
    // would wrap round to a tiny request.
    EXPECT_EQ(malloc_internal(SIZE_MAX - 9, 16, kMemDefault, kAllocateOptionNone, __FILE__, __LINE__), nullptr);
    EXPECT_EQ(messages.FlagsOf("Overflow in memory allocator."), kAllocatorFatalFlags);
    messages.Clear();
    EXPECT_EQ(malloc_internal(SIZE_MAX - 9, 16, kMemDefault, kAllocateMayFail, __FILE__, __LINE__), nullptr);
    // The same failure with kAllocateMayFail is reported as a warning, so the caller can handle
    // null without a trap.
    EXPECT_EQ(messages.FlagsOf("Overflow in memory allocator."), kAllocatorWarningFlags);
    void* p = ZELTO_MALLOC(kMemDefault, 8);
    EXPECT_EQ(realloc_internal(p, SIZE_MAX - 9, 16, kMemDefault, kAllocateMayFail, __FILE__, __LINE__), nullptr);
    // A failed reallocation leaves the old block allocated, so the caller still has to free it.
    ZELTO_FREE(kMemDefault, p);
    // An overflow is turned down before the allocators are tried, so the out-of-memory report must
    // not appear as well.
    EXPECT_EQ(messages.Count("Could not allocate memory"), 0);
    // The two arguments are multiplied: three times half the largest value does not fit in size_t.
    EXPECT_EQ(MemoryManager::LowLevelCAllocate(SIZE_MAX / 2, 3), nullptr);
    // Counted since the Clear: the allocation that may fail, the reallocation and the low-level
    // call.
    EXPECT_EQ(messages.Count("Overflow in memory allocator."), 3);
    // The log sink raises the debug trap for the two without "may fail".
    EXPECT_EQ(traps.Count(), 2);
}

TEST_F(MemoryManagerTest, CustomLabelsRouteToTheirAllocatorAndFollowTheirFallback)
{
    RefusingAllocator refusing;
    // The second argument names the label to try when this allocator returns null.
    // RefusingAllocator returns null for each request, so the fallback is taken every time.
    const MemLabelId toDefault = Manager().AddCustomAllocator(&refusing, kMemDefault);
    ASSERT_TRUE(IsCustomLabel(toDefault));
    EXPECT_EQ(Manager().GetAllocator(toDefault), &refusing);
    void* p = ZELTO_MALLOC(toDefault, 40);
    EXPECT_EQ(OwnerName(p), "ALLOC_DEFAULT");
    // Freed under the custom label although the default allocator owns it, so the free cannot rely
    // on the label's own allocator.
    ZELTO_FREE(toDefault, p);

    // A label whose slot holds no allocator is served, not a crash.
    Manager().RemoveCustomAllocator(toDefault);
    // From here on the label has no allocator at all, which is a different case from an allocator
    // that refuses.
    EXPECT_EQ(Manager().GetAllocator(toDefault), nullptr);
    void* q = ZELTO_MALLOC(toDefault, 40);
    EXPECT_NE(q, nullptr);
    ZELTO_FREE(toDefault, q);
    // An identifier far beyond the custom slots must be served too, without reading past the slot
    // table.
    void* r = ZELTO_MALLOC(MemLabelId(100000), 8);
    EXPECT_NE(r, nullptr);
    ZELTO_FREE(MemLabelId(100000), r);
}

TEST_F(MemoryManagerTest, CustomLabelSlotsAreReusedAndRunOut)
{
    RefusingAllocator refusing;
    std::vector<MemLabelId> labels;
    for (;;)
    {
        const MemLabelId label = Manager().AddCustomAllocator(&refusing);
        // A full table is signalled by the invalid label, which ends the loop.
        if (label == kMemInvalidLabel)
            break;
        labels.push_back(label);
    }
    EXPECT_LE(labels.size(), size_t(kCustomMemLabelCount));
    EXPECT_GT(labels.size(), size_t(kCustomMemLabelCount) - 8);  // other tests may hold a few
    Manager().RemoveCustomAllocator(labels[3]);
    // All other slots are taken, so the one just freed is the only one the manager can hand out,
    // and the label must come back equal.
    EXPECT_EQ(Manager().AddCustomAllocator(&refusing), labels[3]);
    // labels[3] is in use again after the check above, so the list once more names exactly the
    // slots this test holds.
    for (MemLabelId label : labels)
        Manager().RemoveCustomAllocator(label);
}

TEST_F(MemoryManagerTest, AChainEndingWithoutFallbackWritesTheOutOfMemoryReport)
{
    ScopedTrapCounter traps;
    CapturedAllocatorMessages messages;
    RefusingAllocator refusing;
    // No fallback label is given, so the chain ends at the refusing allocator and null is the
    // final answer.
    const MemLabelId label = Manager().AddCustomAllocator(&refusing);

    // This form of the macro accepts failure: it gives null with no report and no trap.
    EXPECT_EQ(ZELTO_MALLOC_NULL(label, 100), nullptr);
    EXPECT_EQ(messages.All().size(), 0u);
    EXPECT_EQ(traps.Count(), 0);

    // Holds the number of the line directly below, where the call must stay. A line put between
    // the two would make the expected report text wrong.
    const int line = __LINE__ + 1;
    EXPECT_EQ(malloc_internal(100, 8, label, kAllocateOptionNone, "SomeFile.cpp", line), nullptr);
    const auto all = messages.All();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].flags, kAllocatorOutOfMemoryFlags);
    EXPECT_TRUE(all[0].flags & kAllocatorFatalBit);
    // The call asks for an alignment of 8 and the report says 16, because smaller alignments are
    // raised before the request is made.
    const std::string expected = "Could not allocate memory: System out of memory!\nTrying to allocate: 100B with 16 alignment. MemoryLabel: Custom\n"
                                 "Allocation happened at: Line:" + std::to_string(line) + " in SomeFile.cpp\n";
    // Just the start is compared, since the memory overview that follows holds figures that depend
    // on earlier tests.
    EXPECT_EQ(all[0].text.substr(0, expected.size()), expected);
    EXPECT_NE(all[0].text.find("Memory overview\n\n"), std::string::npos);
    EXPECT_NE(all[0].text.find("[ ALLOC_DEFAULT ] used: "), std::string::npos);
    // The custom allocator is still registered at this point, so it has a line of its own in the
    // overview, with all figures at zero.
    EXPECT_NE(all[0].text.find("[ TEST_REFUSING ] used: 0B | peak: 0B | reserved: 0B \n"), std::string::npos);
    EXPECT_EQ(traps.Count(), 1);
    // The allocator is a local object, so its slot must be emptied before it goes out of scope.
    Manager().RemoveCustomAllocator(label);
}

// Without the log's sink (before the log is loaded) a message still reaches
// the observer and standard error, and a fatal one still raises the trap.
TEST(AllocatorMessages, WithoutTheLogSinkMessagesGoToStandardErrorAndTrap)
{
    CapturedAllocatorMessages messages;
    ScopedTrapCounter traps;
    // The old sink is kept so that it can be put back; without it the later tests would run
    // without the log.
    const AllocatorLogSink* sink = SetAllocatorLogSink(nullptr);
    ASSERT_NE(sink, nullptr) << "the log installs its sink when the library loads";
    testing::internal::CaptureStderr();
    ALLOCATOR_MESSAGE(kAllocatorWarningFlags, "a warning %d", 1);
    ALLOCATOR_MESSAGE(kAllocatorFatalFlags, "a fatal %s", "message");
    const std::string written = testing::internal::GetCapturedStderr();
    // Put back before the checks, so a failed check does not leave the process without its sink.
    SetAllocatorLogSink(sink);
    EXPECT_NE(written.find("a warning 1"), std::string::npos);
    EXPECT_NE(written.find("a fatal message"), std::string::npos);
    // Of the two messages just the fatal one raises the trap.
    EXPECT_EQ(traps.Count(), 1);
    EXPECT_EQ(messages.FlagsOf("a fatal message"), kAllocatorFatalFlags);
}

TEST_F(MemoryManagerTest, AnUnknownPointerIsReportedAndNotHandedToTheSystem)
{
    CapturedAllocatorMessages messages;
    // Static storage that no allocator handed out. The offsets 16 and 32 keep the usual alignment
    // and leave readable bytes in front, should an allocator look there for a header.
    alignas(16) static char notFromAnAllocator[64];
    free_alloc_internal(notFromAnAllocator + 16, kMemDefault, __FILE__, __LINE__);
    // The manager's own Deallocate is a second way in, and it must report an unknown pointer just
    // as the labelled free does.
    Manager().Deallocate(notFromAnAllocator + 32);
    EXPECT_EQ(messages.Count("no allocator owns"), 2);
}

TEST_F(MemoryManagerTest, GetAllocatorAtIndexListsTheAllocatorsThenTheCustomSlots)
{
    MemoryManager& m = Manager();
    ASSERT_GE(m.GetAllocatorCount(), 9);
    // The order of the list is part of what is checked: the temp stack first, then the job
    // allocators, with the default allocator at index 5.
    EXPECT_STREQ(m.GetAllocatorAtIndex(0)->GetName(), "ALLOC_TEMP_THREAD");
    EXPECT_STREQ(m.GetAllocatorAtIndex(1)->GetName(), "ALLOC_TEMP_JOB_1_FRAME");
    EXPECT_STREQ(m.GetAllocatorAtIndex(5)->GetName(), "ALLOC_DEFAULT");
    RefusingAllocator refusing;
    const MemLabelId label = m.AddCustomAllocator(&refusing);
    // Custom slots follow the built-in allocators. With 9 of those, the first custom label sits at
    // index 9 and the next at 10.
    EXPECT_EQ(m.GetAllocatorAtIndex(m.GetAllocatorCount() + (label.identifier - kFirstCustomMemLabel)), &refusing);
    m.RemoveCustomAllocator(label);
    // One past the last custom slot gives null, so a caller can walk the list until it ends.
    EXPECT_EQ(m.GetAllocatorAtIndex(m.GetAllocatorCount() + kCustomMemLabelCount), nullptr);
}

TEST_F(MemoryManagerTest, FrameMaintenanceReachesTheJobAllocators)
{
    void* p = ZELTO_MALLOC(kMemTempJob4Frame, 32);
    CapturedAllocatorMessages messages;
    // Six frames take the block past its lifetime of four, so at least one of these passes has to
    // report it.
    for (int i = 0; i < 6; ++i)
        MemoryManager::FrameMaintenance(false);
    EXPECT_GE(messages.Count("JobTempAlloc has allocations that are more than 4 frames old"), 1);
    // The late free still goes through, and it is reported separately from the leftover found by
    // frame maintenance.
    ZELTO_FREE(kMemTempJob4Frame, p);
    EXPECT_GE(messages.Count("older than its permitted lifetime of 4 frames"), 1);
}

// State-changing scenarios run in a child process so that the rest of the
// suite keeps the allocators it started with. Each returns the exit status.
namespace
{
    // Makes a block while the system heap serves everything, starts the labelled allocators and
    // then frees it. Results 2 to 5 tell which step failed.
    int FreeBlockFromBeforeStartUp()
    {
        // Starting up and cleaning up at once gives a known state without labelled allocators,
        // whether or not the process was started before.
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        if (m.AreLabelledAllocatorsActive())
            return 2;
        const size_t size = 100000;
        // "NewDelete" is one of the labels that stay on the fallback until start-up, so the
        // request does not set up the default allocators.
        void* early = malloc_internal(size, 16, kMemNewDelete, kAllocateOptionNone, __FILE__, __LINE__);
        if (m.GetAllocatorContainingPtr(early) != m.GetFallbackAllocator())
            return 3;
        MemoryManager::StaticInitialize();
        if (!m.AreLabelledAllocatorsActive())
            return 4;
        const size_t before = SystemHeapBytesInUse();
        // The label now leads to another allocator than the one that made the block, so the free
        // has to go by the pointer's owner.
        free_alloc_internal(early, kMemNewDelete, __FILE__, __LINE__);
        const size_t after = SystemHeapBytesInUse();
        // System heap use must fall by at least the 100000 bytes of the block; a smaller drop
        // means it was not given back.
        return before >= after + size ? 0 : 5;
    }

    // A block of the system-heap phase ("NewDelete" stays there until
    // start-up) reallocated under "Default" after start-up: copied over to
    // that label's allocator, and the system-heap block released.
    int ReallocateBlockFromBeforeStartUp()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        char* early = static_cast<char*>(ZELTO_MALLOC(kMemNewDelete, 64));
        // Twenty characters and the terminator make 21 bytes.
        std::memcpy(early, "from before start-up", 21);
        if (m.GetAllocatorContainingPtr(early) != m.GetFallbackAllocator())
            return 2;
        MemoryManager::StaticInitialize();
        char* moved = static_cast<char*>(ZELTO_REALLOC_(kMemDefault, early, 4096));
        if (!moved || std::strcmp(moved, "from before start-up") != 0)
            return 3;
        BaseAllocator* owner = m.GetAllocatorContainingPtr(moved);
        // The owner is tested for null first, because an unknown pointer has no allocator to name.
        if (!owner || std::strcmp(owner->GetName(), "ALLOC_DEFAULT") != 0)
            return 4;
        ZELTO_FREE(kMemDefault, moved);
        return 0;
    }

    std::string NameOf(BaseAllocator* allocator) { return allocator ? allocator->GetName() : "<none>"; }

    // The first allocation under a default-kind label sets the default
    // allocators up, from any thread, before start-up; labels that stay on
    // the system heap until then set nothing up; start-up keeps what was
    // set up (same instances, the list in its usual order).
    int DefaultAllocatorsAreSetUpOnFirstUse()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        // After a clean-up the default allocators are gone and the list is empty; the steps below
        // depend on starting from there.
        if (m.AreDefaultAllocatorsReady() || m.GetAllocatorCount() != 0)
            return 2;
        // These three labels stay on the system heap until start-up. The blocks are kept to the
        // end, so they are freed under the full set of allocators.
        void* newDelete = ZELTO_MALLOC(kMemNewDelete, 32);
        void* temp = ZELTO_MALLOC(kMemTempAlloc, 32);
        void* bootstrap = ZELTO_MALLOC(kMemBootstrap, 32);
        if (m.AreDefaultAllocatorsReady() || m.GetAllocatorCount() != 0)
            return 3;
        for (void* p : {newDelete, temp, bootstrap})
            if (m.GetAllocatorContainingPtr(p) != m.GetFallbackAllocator())
                return 4;

        void* first = nullptr;
        // Made on another thread on purpose: the set-up must not depend on the main thread. The
        // join makes the result visible here.
        std::thread([&first] { first = ZELTO_MALLOC(kMemDefault, 48); }).join();
        // There are two stages: the default allocators are ready after this first use, while the
        // full set waits for StaticInitialize.
        if (!m.AreDefaultAllocatorsReady() || m.AreLabelledAllocatorsActive())
            return 5;
        BaseAllocator* defaults = m.GetAllocatorContainingPtr(first);
        if (NameOf(defaults) != "ALLOC_DEFAULT" || m.GetAllocator(kMemDefault) != defaults)
            return 6;
        // The async temp label is still on the system heap here; its own allocator comes with
        // start-up, as checked further down.
        const struct { MemLabelId label; const char* allocator; } routes[] = {
            {kMemString, "ALLOC_DEFAULT"}, {kMemBaseObject, "ALLOC_GAMEOBJECT"}, {kMemTexture, "ALLOC_GFX"},
            {kMemNewDelete, "IOS new_delete"}, {kMemTempJobAsync, "IOS new_delete"},
        };
        for (const auto& route : routes)
        {
            void* p = ZELTO_MALLOC(route.label, 40);
            BaseAllocator* owner = m.GetAllocatorContainingPtr(p);
            // (Any system-heap allocator recognises a system-heap block.)
            const bool expected = NameOf(owner) == route.allocator;
            ZELTO_FREE(route.label, p);
            if (!expected)
                return 7;
        }
        // The count is compared before and after, since other default-kind allocations may be live
        // in the same allocator.
        const uint32_t before = defaults->GetNumberOfAllocations();
        ZELTO_FREE(kMemDefault, first);
        if (defaults->GetNumberOfAllocations() != before - 1)
            return 8;
        // Resized by its own allocator, data kept.
        char* grown = static_cast<char*>(ZELTO_MALLOC(kMemDefault, 40));
        std::strcpy(grown, "grown in place");
        grown = static_cast<char*>(ZELTO_REALLOC_(kMemDefault, grown, 3000));
        if (!grown || std::strcmp(grown, "grown in place") != 0 || m.GetAllocatorContainingPtr(grown) != defaults)
            return 9;

        MemoryManager::StaticInitialize();
        // The instance must be the same one as before, as it still owns live blocks. Nine is the
        // full list after start-up.
        if (m.GetAllocator(kMemDefault) != defaults || m.GetAllocatorCount() != 9)
            return 10;
        if (NameOf(m.GetAllocatorAtIndex(0)) != "ALLOC_TEMP_THREAD" || NameOf(m.GetAllocatorAtIndex(5)) != "ALLOC_DEFAULT")
            return 11;
        if (NameOf(m.GetAllocator(kMemTempAlloc)) != "ALLOC_TEMP_THREAD" || NameOf(m.GetAllocator(kMemTempJobAsync)) != "ALLOC_TEMP_JOB_ASYNC")
            return 12;
        ZELTO_FREE(kMemDefault, grown);
        ZELTO_FREE(kMemNewDelete, newDelete);
        // The temp label now leads to the temp stack, but this block came from the system heap and
        // has to go back there.
        ZELTO_FREE(kMemTempAlloc, temp);
        ZELTO_FREE(kMemBootstrap, bootstrap);
        return 0;
    }

    // Threads racing to make the first labelled allocation set the
    // allocators up once.
    int ConcurrentFirstAllocationsSetUpOnce()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        constexpr int kThreads = 8;
        std::atomic<int> ready{0};
        std::vector<void*> blocks(kThreads);
        std::vector<std::thread> threads;
        // Creating the threads and vectors uses plain new, which is not a default-kind label, so
        // the set-up is still left for the race.
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                ready.fetch_add(1);
                // Each thread spins until all eight have arrived, so their first allocations start
                // as close together as possible.
                while (ready.load() < kThreads)
                {
                }
                // Each thread writes its own element of a vector that is not resized, so no lock
                // is needed.
                blocks[t] = ZELTO_MALLOC(kMemDefault, 64);
            });
        for (std::thread& thread : threads)
            thread.join();
        // A second set-up would leave the list with a different length.
        if (m.GetAllocatorCount() != 9)
            return 2;
        BaseAllocator* defaults = m.GetAllocator(kMemDefault);
        for (void* p : blocks)
        {
            if (m.GetAllocatorContainingPtr(p) != defaults)
                return 3;
            ZELTO_FREE(kMemDefault, p);
        }
        // With all eight blocks freed, a count other than zero means that some allocation or free
        // went to another instance.
        return defaults->GetNumberOfAllocations() == 0 ? 0 : 4;
    }

    // Debug-allocator mode chosen at start-up after an early allocation set
    // the default allocators up: every label goes to the debug allocator,
    // and the early blocks are still freed by their own allocator.
    int DebugAllocatorAfterEarlyDefaultAllocation()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        void* early = ZELTO_MALLOC(kMemDefault, 64);
        // Kept for later: once debug mode is on, no label leads to this allocator any more, but it
        // still owns the early block.
        BaseAllocator* defaults = m.GetAllocatorContainingPtr(early);
        if (NameOf(defaults) != "ALLOC_DEFAULT")
            return 2;
        const char* args[] = {"host", "-DebugAllocator"};
        // The arguments must be in place before StaticInitialize, which picks the mode.
        SetProcessArguments(2, args);
        MemoryManager::StaticInitialize();
        if (!m.IsDebugAllocatorMode() || m.AreDefaultAllocatorsReady() || NameOf(m.GetAllocator(kMemDefault)) != "ALLOC_DEBUG")
            return 3;
        void* later = ZELTO_MALLOC(kMemDefault, 64);
        if (NameOf(m.GetAllocatorContainingPtr(later)) != "ALLOC_DEBUG")
            return 4;
        CapturedAllocatorMessages messages;
        const uint32_t before = defaults->GetNumberOfAllocations();
        ZELTO_FREE(kMemDefault, early);
        ZELTO_FREE(kMemDefault, later);
        // Exactly one free reached the old allocator, the early block; the later one went to the
        // debug allocator. A message would mean that a free was refused.
        return defaults->GetNumberOfAllocations() == before - 1 && messages.All().empty() ? 0 : 5;
    }

    int DebugAllocatorOption()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        // The value "1" after the option selects the read-only guard page, which is checked below.
        const char* args[] = {"host", "-DebugAllocator", "1"};
        SetProcessArguments(3, args);
        MemoryManager::StaticInitialize();
        MemoryManager& m = GetMemoryManager();
        if (!m.IsDebugAllocatorMode() || std::strcmp(m.GetAllocator(kMemDefault)->GetName(), "ALLOC_DEBUG") != 0)
            return 2;
        // The cast relies on the name check just above, which makes sure this really is the debug
        // allocator.
        if (static_cast<DebugAllocator*>(m.GetAllocator(kMemDefault))->GetBufferOverrunProtectionMode() != DebugAllocator::kGuardReadOnly)
            return 3;
        // Temp labels are included, because in this mode they too bypass the temp stack and the
        // job allocators.
        const MemLabelId labels[] = {kMemDefault, kMemNewDelete, kMemTexture, kMemTempAlloc, kMemTempJobAsync};
        for (MemLabelId label : labels)
        {
            void* p = ZELTO_MALLOC(label, 100);
            BaseAllocator* owner = m.GetAllocatorContainingPtr(p);
            if (!owner || std::strcmp(owner->GetName(), "ALLOC_DEBUG") != 0)
                return 4;
            ZELTO_FREE(label, p);
        }
        return 0;
    }

    // Covers both sides of a clean-up: a new block comes from the fallback, and a block made
    // before the clean-up is still found and freed.
    int CleanUpReturnsToTheSystemHeap()
    {
        MemoryManager::StaticInitialize();
        void* labelled = ZELTO_MALLOC(kMemNewDelete, 10);
        MemoryManager::StaticDestroy();
        MemoryManager& m = GetMemoryManager();
        void* p = ZELTO_MALLOC(kMemNewDelete, 10);
        const bool fallback = m.GetAllocatorContainingPtr(p) == m.GetFallbackAllocator();
        ZELTO_FREE(kMemNewDelete, p);
        // A "NewDelete" block of the labelled phase is still recognised.
        const bool recognised = m.GetAllocatorContainingPtr(labelled) == m.GetFallbackAllocator();
        ZELTO_FREE(kMemNewDelete, labelled);
        return fallback && recognised ? 0 : 1;
    }

    int ManyStartUpsAndCleanUps()
    {
        // The many rounds, each with a block from a job allocator, would show anything that a
        // start-up takes and the following clean-up does not give back.
        for (int i = 0; i < 300; ++i)
        {
            MemoryManager::StaticInitialize();
            void* p = ZELTO_MALLOC(kMemTempJobAlloc, 64);
            ZELTO_FREE(kMemTempJobAlloc, p);
            MemoryManager::StaticDestroy();
        }
        MemoryManager::StaticInitialize();
        return GetMemoryManager().AreLabelledAllocatorsActive() ? 0 : 1;
    }

    int SmallDevicesGetSmallerJobBlocks()
    {
        MemoryManager::StaticInitialize();
        MemoryManager::StaticDestroy();
        // Set between clean-up and start-up, because the block size is chosen while the job
        // allocators are being set up.
        systeminfo::SetPhysicalMemoryMBOverride(1024);
        MemoryManager::StaticInitialize();
        // Read before anything is allocated under the label, so the figure is the first block
        // alone: 256 KiB with 1024 MB of memory, 1 MiB with 4096 MB.
        const size_t small = GetMemoryManager().GetAllocator(kMemTempJob1Frame)->GetReservedMemorySize();
        MemoryManager::StaticDestroy();
        systeminfo::SetPhysicalMemoryMBOverride(4096);
        MemoryManager::StaticInitialize();
        const size_t large = GetMemoryManager().GetAllocator(kMemTempJob1Frame)->GetReservedMemorySize();
        return small == 256 * 1024 && large == 1024 * 1024 ? 0 : 1;
    }
}

// The scenario runs in a child process, and _exit ends that child at once with the returned
// number, without running exit handlers or static destructors. A failure shows the number of the
// step that went wrong.
TEST(MemoryManagerLifecycleDeathTest, ABlockFromBeforeStartUpIsFreedToTheSystemHeapAfterwards)
{
    EXPECT_EXIT(_exit(FreeBlockFromBeforeStartUp()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, ABlockFromBeforeStartUpReallocatesUnderItsLabel)
{
    EXPECT_EXIT(_exit(ReallocateBlockFromBeforeStartUp()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, DefaultAllocatorsAreSetUpByTheFirstDefaultKindAllocation)
{
    EXPECT_EXIT(_exit(DefaultAllocatorsAreSetUpOnFirstUse()), ::testing::ExitedWithCode(0), "");
}

// Each run tries the race once, so a pass covers the thread timing of that run.
TEST(MemoryManagerLifecycleDeathTest, RacingFirstAllocationsSetTheDefaultAllocatorsUpOnce)
{
    EXPECT_EXIT(_exit(ConcurrentFirstAllocationsSetUpOnce()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, DebugAllocatorModeAfterAnEarlyDefaultAllocationFreesEarlyBlocks)
{
    EXPECT_EXIT(_exit(DebugAllocatorAfterEarlyDefaultAllocation()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, DebugAllocatorOptionRoutesEveryLabelToTheGuardPageAllocator)
{
    EXPECT_EXIT(_exit(DebugAllocatorOption()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, AfterCleanUpNewDeleteIsServedByTheSystemHeapAgain)
{
    EXPECT_EXIT(_exit(CleanUpReturnsToTheSystemHeap()), ::testing::ExitedWithCode(0), "");
}

TEST(MemoryManagerLifecycleDeathTest, JobBlockSizeFollowsThePhysicalMemory)
{
    EXPECT_EXIT(_exit(SmallDevicesGetSmallerJobBlocks()), ::testing::ExitedWithCode(0), "");
}

// The child reports 1 if the labelled allocators are not active after the final start-up; a crash
// in an earlier round also fails the test, since it is not a normal exit with 0.
TEST(MemoryManagerLifecycleDeathTest, RepeatedStartUpAndCleanUpReuseTheStaticRegion)
{
    EXPECT_EXIT(_exit(ManyStartUpsAndCleanUps()), ::testing::ExitedWithCode(0), "");
}
} // namespace MemoryManagerTestsFile
