#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/VirtualAllocator.h"
#include "Runtime/Allocator/ZeltoDefaultAllocatorImpl.h"
#include <cstdlib>
#include <cstring>
#include <map>
#include <sys/mman.h>
#include <thread>


namespace
{
    MemoryManager::VirtualAllocator& Virtual() { return GetMemoryManager().GetVirtualAllocator(); }
}

// ---------------------------------------------------------------------------
// The system-heap allocator

TEST(IphoneNewLabelAllocator, AnyInstanceRecognisesTheBlocksOfAnother)
{
    IphoneNewLabelAllocator first(Virtual(), "FIRST");
    IphoneNewLabelAllocator second(Virtual(), "SECOND");
    void* p = first.Allocate(40, 16);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(first.Contains(p));
    EXPECT_TRUE(second.Contains(p));
    EXPECT_EQ(second.GetPtrSize(p), 40u);
    EXPECT_TRUE(second.TryDeallocate(p));
}

TEST(IphoneNewLabelAllocator, OwnershipIsItsOwnRecordNotTheSystemHeaps)
{
    IphoneNewLabelAllocator allocator(Virtual());
    char* p = static_cast<char*>(allocator.Allocate(64, 16));
    EXPECT_FALSE(allocator.Contains(nullptr));
    EXPECT_FALSE(allocator.Contains(p + 16));  // inside, not a block start
    EXPECT_FALSE(allocator.Contains(p + 1));
    void* foreign = std::malloc(64);
    EXPECT_FALSE(allocator.Contains(foreign));
    std::free(foreign);
    alignas(4096) static char page[8192];
    EXPECT_FALSE(allocator.Contains(page + 4096));  // a page start never reads the page before
    allocator.Deallocate(p);
}

// A page start is refused on the system heap, where ownership reads the 16
// bytes before a pointer; small blocks are recognised by the small-block
// heap's own records and may start a page.
TEST(IphoneNewLabelAllocator, NeverHandsOutAPageStartForSmallAlignments)
{
    IphoneNewLabelAllocator allocator(Virtual());
    std::vector<void*> blocks;
    for (int i = 0; i < 4000; ++i)
    {
        void* p = allocator.Allocate(size_t(16 + (i % 64) * 160), 16);
        if (!small_block::InArena(p))
        {
            EXPECT_NE(reinterpret_cast<uintptr_t>(p) % 4096, 0u);
        }
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        blocks.push_back(p);
    }
    for (void* p : blocks)
        EXPECT_TRUE(allocator.TryDeallocate(p));
}

// The global operators' inlined path makes blocks the allocator recognises,
// sizes and frees like its own; a system block that would put the user
// pointer at a page start is replaced by another (and kept out of
// circulation until the thread ends).
TEST(IphoneNewLabelAllocator, TheOperatorsInlinedPathMakesBlocksOfTheSameKind)
{
    IphoneNewLabelAllocator allocator(Virtual(), "TEST_INLINE");
    auto check = [&allocator](void* p, size_t size) {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_EQ(allocator.GetPtrSize(p), size);
        EXPECT_EQ(AsAddress(p) % 16, 0u);
        if (!small_block::InArena(p))
        {
            EXPECT_NE(AsAddress(p) % 4096, 0u);
        }
        std::memset(p, 0x5C, size);
    };
    for (size_t size : {size_t(1), size_t(16), size_t(100), size_t(5000)})
    {
        void* p = system_heap_block::AllocateSmall(size);
        check(p, size);
        if (!system_heap_block::FreeSmall(p))  // the full path under the sanitizer
            allocator.Deallocate(p);
    }
    std::thread([&] {
        for (size_t size : {size_t(24), size_t(2000)})
        {
            void* base = std::malloc(size + 16);
            void* p = system_heap_block::AllocateSmallAwayFromPageStart(static_cast<char*>(base), size);
            check(p, size);
            EXPECT_TRUE(allocator.TryDeallocate(p));
        }
    }).join();
    // Blocks of the full path are not taken by the inlined free unless they
    // have its layout, and a pointer of no allocator never is.
    void* aligned = allocator.Allocate(100, 64);
    EXPECT_FALSE(system_heap_block::FreeSmall(aligned));
    allocator.Deallocate(aligned);
    alignas(16) char onStack[64] = {};
    char* probe = onStack + 16;
    asm volatile("" : "+r"(probe));  // the compiler must not see a free of the stack
    EXPECT_FALSE(system_heap_block::FreeSmall(probe));
}

TEST(IphoneNewLabelAllocator, LargeAlignmentsComeFromMarkedPages)
{
    IphoneNewLabelAllocator allocator(Virtual());
    for (size_t align : {size_t(64), size_t(4096), size_t(65536)})
    {
        char* p = static_cast<char*>(allocator.Allocate(100, align));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        std::memset(p, 0x11, 100);
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_EQ(allocator.GetPtrSize(p), 100u);
        if (align >= 4096)
        {
            EXPECT_EQ(GetBlockInfoUserBits(Virtual().GetBlockInfoFromPointer(p)), IphoneNewLabelAllocator::kPageBlockMark);
            EXPECT_FALSE(allocator.Contains(p + 4096));
        }
        allocator.Deallocate(p);
    }
}

TEST(IphoneNewLabelAllocator, ReallocateKeepsContents)
{
    IphoneNewLabelAllocator allocator(Virtual());
    char* p = static_cast<char*>(allocator.Reallocate(nullptr, 10, 16));
    std::memcpy(p, "123456789", 10);
    p = static_cast<char*>(allocator.Reallocate(p, 100000, 16));
    EXPECT_STREQ(p, "123456789");
    p = static_cast<char*>(allocator.Reallocate(p, 5000, 256));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 256, 0u);
    EXPECT_STREQ(p, "123456789");
    EXPECT_EQ(allocator.GetPtrSize(p), 5000u);
    allocator.Deallocate(p);
}

TEST(IphoneNewLabelAllocator, AFreedBlockIsNoLongerRecognised)
{
    CapturedAllocatorMessages messages;
    IphoneNewLabelAllocator allocator(Virtual());
    void* p = allocator.Allocate(4096 * 4, 4096);
    allocator.Deallocate(p);
    EXPECT_FALSE(allocator.Contains(p));
    EXPECT_EQ(messages.All().size(), 0u);
}

// ---------------------------------------------------------------------------
// The default allocator

namespace
{
    // A system heap whose blocks start at a chosen offset modulo 16, so that
    // both padding cases of the header can be seen.
    struct OffsetHeap
    {
        static inline size_t offset = 0;         // of blocks from Malloc
        static inline size_t reallocOffset = 0;  // of blocks from Realloc
        static inline std::map<void*, void*>* raw = nullptr;

        static void* MallocAt(size_t size, size_t at)
        {
            char* block = static_cast<char*>(std::malloc(size + 32));
            char* p = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(block) + 15) & ~uintptr_t(15)) + at;
            (*raw)[p] = block;
            return p;
        }
        static void* Malloc(size_t size) { return MallocAt(size, offset); }
        static void* Realloc(void* ptr, size_t size, size_t oldSize)
        {
            void* fresh = MallocAt(size, reallocOffset);
            std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
            Free(ptr, oldSize);
            return fresh;
        }
        static void Free(void* ptr, size_t)
        {
            auto it = raw->find(ptr);
            std::free(it->second);
            raw->erase(it);
        }
    };

    class DefaultAllocatorTest : public ::testing::Test
    {
    protected:
        void SetUp() override { OffsetHeap::raw = &m_Raw; }
        void TearDown() override { EXPECT_TRUE(m_Raw.empty()); OffsetHeap::raw = nullptr; }
        std::map<void*, void*> m_Raw;
    };
}

template class ZeltoDefaultAllocator<OffsetHeap>;

TEST_F(DefaultAllocatorTest, ASystemPointerAtEightModSixteenNeedsNoPadding)
{
    ZeltoDefaultAllocator<OffsetHeap> allocator("TEST_DEFAULT");
    OffsetHeap::offset = 8;
    char* p = static_cast<char*>(allocator.Allocate(30, 16));
    uint64_t header;
    std::memcpy(&header, p - 8, 8);
    EXPECT_EQ(header, 30u * 2);  // padded bit clear
    EXPECT_EQ(m_Raw.count(p - 8), 1u);
    allocator.Deallocate(p);
}

TEST_F(DefaultAllocatorTest, ASystemPointerAtZeroModSixteenIsPaddedWithAMarkedWord)
{
    ZeltoDefaultAllocator<OffsetHeap> allocator("TEST_DEFAULT");
    OffsetHeap::offset = 0;
    char* p = static_cast<char*>(allocator.Allocate(30, 16));
    char* system = p - 16;
    EXPECT_EQ(m_Raw.count(system), 1u);
    uint64_t header;
    uint32_t padding;
    std::memcpy(&header, p - 8, 8);
    std::memcpy(&padding, p - 12, 4);
    EXPECT_EQ(header, 30u * 2 + 1);
    EXPECT_EQ(padding, 17u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(static_cast<unsigned char>(system[i]), 0xAB);
    EXPECT_EQ(allocator.GetPtrSize(p), 30u);
    allocator.Deallocate(p);
}

TEST_F(DefaultAllocatorTest, ReallocateKeepsContentsWhenThePaddingChanges)
{
    ZeltoDefaultAllocator<OffsetHeap> allocator("TEST_DEFAULT");
    for (size_t from : {size_t(0), size_t(8)})
    {
        OffsetHeap::offset = from;
        OffsetHeap::reallocOffset = 8 - from;
        char* p = static_cast<char*>(allocator.Allocate(40, 16));
        for (int i = 0; i < 40; ++i)
            p[i] = char(i + 1);
        char* q = static_cast<char*>(allocator.Reallocate(p, 400, 16));
        ASSERT_NE(q, nullptr);
        for (int i = 0; i < 40; ++i)
            ASSERT_EQ(q[i], char(i + 1)) << "from offset " << from;
        EXPECT_TRUE(allocator.Contains(q));
        EXPECT_EQ(allocator.GetPtrSize(q), 400u);
        allocator.Deallocate(q);
    }
}

namespace
{
    // Pages one 4 GiB region apart: a reservation of address space (no
    // memory) large enough for a page in each of more regions than the
    // membership table has, wherever the system (or a sanitizer's memory
    // layout) has room for it. Each call hands out the next page, round the
    // ring (a test frees its pages before the next one runs).
    void* NextPageInItsOwnRegion()
    {
        constexpr uintptr_t kRegion = uintptr_t(1) << 32;
        constexpr size_t kPages = 2 * 64 + 2;
        static char* base = [] {
            void* p = mmap(nullptr, kPages * kRegion, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
            return p == MAP_FAILED ? nullptr : reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(p) + kRegion - 1) & ~(kRegion - 1));
        }();
        static size_t next = 0;
        if (!base)
            return nullptr;
        char* page = base + kRegion * (next++ % (kPages - 1));
        return mprotect(page, 4096, PROT_READ | PROT_WRITE) == 0 ? page : nullptr;
    }

    // Every block in a 4 GiB region of its own.
    struct RegionPerBlockHeap
    {
        static void* Malloc(size_t size) { return size > 4096 ? nullptr : NextPageInItsOwnRegion(); }
        static void* Realloc(void*, size_t, size_t) { return nullptr; }
        static void Free(void* ptr, size_t) { mprotect(ptr, 4096, PROT_NONE); }
    };
}

template class ZeltoDefaultAllocator<RegionPerBlockHeap>;

namespace
{
    // A block in every region the membership table can record but the
    // first (addresses below 4 GiB): the table is full afterwards.
    template<class Heap>
    std::vector<void*> FillAllRegions(ZeltoDefaultAllocator<Heap>& allocator)
    {
        std::vector<void*> blocks;
        for (int i = 0; i < ZeltoDefaultAllocator<Heap>::kMaxRegions - 1; ++i)
        {
            void* p = allocator.Allocate(64, 16);
            EXPECT_NE(p, nullptr) << i;
            if (p)
                blocks.push_back(p);
        }
        return blocks;
    }
}

TEST(ZeltoDefaultAllocator, BlocksBeyondTheLastAddressRegionAreRefused)
{
    CapturedAllocatorMessages messages;
    ZeltoDefaultAllocator<RegionPerBlockHeap> allocator("TEST_REGIONS");
    std::vector<void*> blocks = FillAllRegions(allocator);
    EXPECT_EQ(allocator.Allocate(64, 16), nullptr);
    EXPECT_EQ(messages.Count("Using memoryadresses from more than 64 regions of 4GB of memory"), 1);
    for (void* p : blocks)
    {
        EXPECT_TRUE(allocator.Contains(p));
        allocator.Deallocate(p);
    }
}

namespace
{
    // Like RegionPerBlockHeap, but reallocation moves the block to the next
    // region (the old one is gone afterwards, as with a moving realloc).
    struct MovingRegionHeap
    {
        static void* Malloc(size_t size) { return size > 4096 ? nullptr : NextPageInItsOwnRegion(); }
        static void* Realloc(void* ptr, size_t size, size_t oldSize)
        {
            void* fresh = Malloc(size);
            if (fresh)
            {
                std::memcpy(fresh, ptr, oldSize < size ? oldSize : size);
                Free(ptr, oldSize);
            }
            return fresh;
        }
        static void Free(void* ptr, size_t) { mprotect(ptr, 4096, PROT_NONE); }
    };
}

template class ZeltoDefaultAllocator<MovingRegionHeap>;

// The reallocated block lands where the membership table cannot record it,
// after the old block is gone: the data must survive in a block that can
// still be freed.
TEST(ZeltoDefaultAllocator, AReallocationBeyondTheLastRegionKeepsTheData)
{
    MemoryManager::StaticInitialize();
    CapturedAllocatorMessages messages;
    ZeltoDefaultAllocator<MovingRegionHeap> allocator("TEST_MOVING");
    std::vector<void*> blocks = FillAllRegions(allocator);
    ASSERT_FALSE(blocks.empty());
    char* last = static_cast<char*>(blocks.back());
    blocks.pop_back();
    std::memcpy(last, "kept across the move", 21);
    char* moved = static_cast<char*>(allocator.Reallocate(last, 200, 16));
    ASSERT_NE(moved, nullptr);
    EXPECT_STREQ(moved, "kept across the move");
    EXPECT_EQ(reinterpret_cast<uintptr_t>(moved) % 16, 0u);
    EXPECT_EQ(messages.Count("Using memoryadresses from more than 64 regions of 4GB of memory"), 1);
    // The block belongs to an allocator the owner search knows, so a labelled
    // free reaches it.
    EXPECT_NE(GetMemoryManager().GetAllocatorContainingPtr(moved), nullptr);
    free_alloc_internal(moved, kMemDefault, __FILE__, __LINE__);
    for (void* p : blocks)
        allocator.Deallocate(p);
    EXPECT_EQ(messages.Count("no allocator owns"), 0);
}

TEST(ZeltoDefaultAllocator, ContainsOnlyBlockStartsAndKeepsStatistics)
{
    const size_t lowLevelBefore = LowLevelAllocator::GetAllocatedBytes();
    {
        ZeltoDefaultAllocator<LowLevelAllocator> allocator("TEST_DEFAULT");
        char* p = static_cast<char*>(allocator.Allocate(100, 16));
        char* q = static_cast<char*>(allocator.Allocate(1000, 16));
        EXPECT_TRUE(allocator.Contains(p));
        EXPECT_FALSE(allocator.Contains(p + 16));
        EXPECT_FALSE(allocator.Contains(p + 1));
        alignas(16) char onStack[32];
        EXPECT_FALSE(allocator.Contains(onStack));
        EXPECT_EQ(allocator.GetAllocatedMemorySize(), 1100u);
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 2u);
        EXPECT_EQ(allocator.GetReservedMemorySize(), 1100u + 2 * 23);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 2u * 23);
        EXPECT_GT(LowLevelAllocator::GetAllocatedBytes(), lowLevelBefore);
        allocator.Deallocate(p);
        EXPECT_FALSE(allocator.Contains(p));
        EXPECT_TRUE(allocator.Contains(q));
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 1u);
        allocator.Deallocate(q);
        EXPECT_FALSE(allocator.Contains(q));
        EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
        EXPECT_EQ(allocator.GetNumberOfAllocations(), 0u);
        EXPECT_EQ(allocator.GetPeakAllocatedMemorySize(), 1100u);
        EXPECT_EQ(allocator.GetBookKeepingMemorySize(), 0u);
        EXPECT_EQ(allocator.GetReservedMemorySize(), 0u);
    }
    // Every system block went back; other allocators may be busy on other
    // threads, hence the slack.
    EXPECT_LE(LowLevelAllocator::GetAllocatedBytes(), lowLevelBefore + 4096);
}

// The peak is measured at allocation, not only when the figures are read.
TEST(ZeltoDefaultAllocator, PeakFollowsTheLargestTotalOfOneThread)
{
    ZeltoDefaultAllocator<LowLevelAllocator> allocator("TEST_PEAK");
    std::vector<void*> blocks;
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 50; ++i)
            blocks.push_back(allocator.Allocate(size_t(1000 + round * 1000), 16));
        for (void* p : blocks)
            allocator.Deallocate(p);
        blocks.clear();
    }
    EXPECT_EQ(allocator.GetPeakAllocatedMemorySize(), 50u * 3000);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
}

TEST(ZeltoDefaultAllocator, ManyThreadsAllocateAndFreeConcurrently)
{
    ZeltoDefaultAllocator<LowLevelAllocator> allocator("TEST_DEFAULT");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&allocator, t] {
            std::vector<char*> held;
            for (int i = 0; i < 20000 / kStressScale; ++i)
            {
                char* p = static_cast<char*>(allocator.Allocate(size_t(8 + (i % 200)), 16));
                p[0] = char(t);
                held.push_back(p);
                if (held.size() > 32)
                {
                    char* old = held[size_t(i) % held.size()];
                    ASSERT_EQ(old[0], char(t));
                    ASSERT_TRUE(allocator.Contains(old));
                    allocator.Deallocate(old);
                    held[size_t(i) % held.size()] = held.back();
                    held.pop_back();
                }
            }
            for (char* p : held)
                allocator.Deallocate(p);
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0u);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
}

// Statistics are kept per thread: a block allocated on one thread and freed
// on another leaves both threads' shares summing to zero.
TEST(ZeltoDefaultAllocator, BlocksFreedOnAnotherThreadLeaveTheSumsAtZero)
{
    ZeltoDefaultAllocator<LowLevelAllocator> allocator("TEST_CROSS");
    std::vector<void*> blocks(4 * 100);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&allocator, &blocks, t] {
            for (int i = 0; i < 100; ++i)
                blocks[size_t(t * 100 + i)] = allocator.Allocate(size_t(16 + i), 16);
        });
    for (auto& thread : threads)
        thread.join();
    size_t expected = 0;
    for (int i = 0; i < 100; ++i)
        expected += 4 * size_t(16 + i);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), expected);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 400u);
    for (void* p : blocks)
    {
        ASSERT_TRUE(allocator.Contains(p));
        allocator.Deallocate(p);
    }
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0u);
    EXPECT_GE(allocator.GetPeakAllocatedMemorySize(), expected / 4) << "at least one thread's blocks at once";
}
