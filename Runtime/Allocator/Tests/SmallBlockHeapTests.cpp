#include "Runtime/Allocator/Tests/AllocatorTestSupport.h"
#include "Runtime/Allocator/IphoneNewLabelAllocator.h"
#include "Runtime/Allocator/LowLevelAllocator.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/ZeltoDefaultAllocator.h"
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace SmallBlockHeapTestsFile
{

using namespace small_block;

namespace
{
    // Heaps are few (one slot is the system heap's); tests make their own.
    std::unique_ptr<SmallBlockHeap> MakeHeap()
    {
        auto heap = std::make_unique<SmallBlockHeap>();
        EXPECT_TRUE(heap->IsUsable());
        return heap;
    }

    // Destroys a heap whose blocks were all freed.
    void DestroyEmpty(std::unique_ptr<SmallBlockHeap>& heap)
    {
        heap->Destroy(false);
        heap.reset();
    }
}

TEST(SmallBlockHeap, EverySizeGetsAnAlignedBlockOfItsOwnThatHoldsIt)
{
    auto heap = MakeHeap();
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (size_t size = 0; size <= kMaxSize; size += (size < 512 ? 1 : 97))
    {
        auto* p = static_cast<unsigned char*>(heap->Allocate(size));
        ASSERT_NE(p, nullptr) << size;
        ASSERT_EQ(AsAddress(p) % 16, 0u) << size;
        ASSERT_TRUE(InArena(p));
        EXPECT_EQ(SmallBlockHeap::SizeOf(p), size);
        EXPECT_GE(SmallBlockHeap::CapacityOf(p), size);
        // The whole capacity is the block's: fill it with a pattern of its own.
        std::memset(p, int(size & 0xFF), SmallBlockHeap::CapacityOf(p));
        blocks.emplace_back(p, size);
    }
    for (auto& [p, size] : blocks)
    {
        const size_t capacity = SmallBlockHeap::CapacityOf(p);
        ASSERT_EQ(std::count(p, p + capacity, static_cast<unsigned char>(size & 0xFF)), ptrdiff_t(capacity)) << size;
        ASSERT_TRUE(heap->Owns(p));
        heap->Free(p);
    }
    DestroyEmpty(heap);
}

// Ownership is exact: block starts of live blocks of this heap, nothing else.
TEST(SmallBlockHeap, OwnsOnlyLiveBlockStartsOfItsOwn)
{
    auto heap = MakeHeap();
    auto other = MakeHeap();
    for (size_t size : {size_t(8), size_t(40), size_t(300), size_t(5000)})
    {
        char* p = static_cast<char*>(heap->Allocate(size));
        char* q = static_cast<char*>(other->Allocate(size));
        ASSERT_TRUE(heap->Owns(p));
        // Contents that look like live header words everywhere.
        std::memset(p, 0xFF, SmallBlockHeap::CapacityOf(p));
        EXPECT_FALSE(heap->Owns(q)) << "another heap's block";
        EXPECT_FALSE(other->Owns(p));
        EXPECT_FALSE(heap->Owns(p + 16)) << "inside a block";
        EXPECT_FALSE(heap->Owns(p + 1));
        EXPECT_FALSE(heap->Owns(p - 16)) << "between blocks";
        heap->Free(p);
        EXPECT_FALSE(heap->Owns(p)) << "freed";
        other->Free(q);
    }
    alignas(16) char onStack[32];
    EXPECT_FALSE(heap->Owns(onStack));
    EXPECT_FALSE(heap->Owns(nullptr));
    auto heapBlock = std::make_unique<char[]>(64);
    EXPECT_FALSE(heap->Owns(heapBlock.get()));
    DestroyEmpty(other);
    DestroyEmpty(heap);
}

// The slots of a span do not reach its end exactly; a pointer one stride
// past the last slot is not a block.
TEST(SmallBlockHeap, APointerPastTheLastSlotOfASpanIsNotABlock)
{
    auto heap = MakeHeap();
    const size_t size = 5000;  // a 5120-byte stride leaves a tail in every span
    std::vector<char*> blocks;
    char* first = static_cast<char*>(heap->Allocate(size));
    blocks.push_back(first);
    const uintptr_t span = AsAddress(first) & ~(kSpanBytes - 1);
    const size_t stride = SmallBlockHeap::CapacityOf(first) + 8;
    char* last = first;
    // Fill the span (and a little of the next).
    for (int i = 0; i < int(kSpanBytes / stride) + 2; ++i)
    {
        char* p = static_cast<char*>(heap->Allocate(size));
        blocks.push_back(p);
        if ((AsAddress(p) & ~(kSpanBytes - 1)) == span && p > last)
            last = p;
    }
    char* pastLast = last + stride;
    ASSERT_EQ(AsAddress(pastLast) & ~(kSpanBytes - 1), span) << "the test needs a tail in the span";
    EXPECT_FALSE(heap->Owns(pastLast));
    for (char* p : blocks)
        heap->Free(p);
    DestroyEmpty(heap);
}

// A thread's freed blocks come back to it before any new memory is cut,
// and a thread's bins go back to the heap when it ends.
TEST(SmallBlockHeap, FreedBlocksAreReusedAndAThreadsBinsOutliveIt)
{
    auto heap = MakeHeap();
    for (int round = 0; round < 1000; ++round)
    {
        void* blocks[16];
        for (void*& p : blocks)
            p = heap->Allocate(48);
        for (void* p : blocks)
            heap->Free(p);
    }
    EXPECT_EQ(heap->GetSpanCount(), 1u);

    // Every block the ended thread freed (its bin's last ones included) is
    // served again before the heap cuts another span. (Slots its bins had
    // taken but never handed out come back too, in address order among
    // them, so they are not counted.)
    std::set<void*> theirs;
    std::thread([&heap, &theirs] {
        std::vector<void*> blocks;
        for (int i = 0; i < 2000; ++i)
            blocks.push_back(heap->Allocate(300));
        theirs.insert(blocks.begin(), blocks.end());
        for (void* p : blocks)
            heap->Free(p);
    }).join();
    const size_t spans = heap->GetSpanCount();
    std::set<void*> missing = theirs;
    std::vector<void*> again;
    while (!missing.empty() && again.size() < 2 * theirs.size())
    {
        again.push_back(heap->Allocate(300));
        missing.erase(again.back());
    }
    EXPECT_TRUE(missing.empty()) << missing.size() << " blocks of the ended thread's bin were lost";
    EXPECT_EQ(heap->GetSpanCount(), spans);
    for (void* p : again)
        heap->Free(p);
    DestroyEmpty(heap);
}

// Blocks given back are handed out again a span at a time in address order,
// whatever order they were freed in: a thread that allocates many blocks of
// one class after another thread freed them gets them side by side, as
// fresh slots would be, instead of in the scrambled order of the frees. No
// block is handed out twice or lost on the way.
TEST(SmallBlockHeap, FreedBlocksComeBackASpanAtATimeInAddressOrder)
{
    struct Case
    {
        const char* name;
        int order;  // 0 as allocated, 1 reversed, 2 shuffled
    };
    for (const Case& c : { Case{ "in allocation order", 0 }, Case{ "reversed", 1 }, Case{ "shuffled", 2 } })
    {
        SCOPED_TRACE(c.name);
        auto heap = MakeHeap();
        // Three spans' worth of 48-byte blocks (64-byte slots).
        constexpr size_t kBlocks = 3 * (kSpanBytes / 64);
        std::vector<void*> blocks;
        for (size_t i = 0; i < kBlocks; ++i)
            blocks.push_back(heap->Allocate(48));
        if (c.order == 1)
            std::reverse(blocks.begin(), blocks.end());
        if (c.order == 2)
        {
            uint64_t seed = 0x2545F4914F6CDD1Dull;
            for (size_t i = blocks.size(); i-- > 1;)
            {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                std::swap(blocks[i], blocks[size_t(seed % (i + 1))]);
            }
        }
        const std::set<void*> freed(blocks.begin(), blocks.end());
        // Freed on a thread that then ends: every block goes back to the
        // heap, the ones its bin kept included.
        std::thread([&heap, &blocks] {
            for (void* p : blocks)
                heap->Free(p);
        }).join();

        std::vector<char*> again;
        std::thread([&heap, &again] {
            for (size_t i = 0; i < kBlocks; ++i)
                again.push_back(static_cast<char*>(heap->Allocate(48)));
        }).join();
        ASSERT_EQ(std::set<char*>(again.begin(), again.end()).size(), kBlocks) << "a block was handed out twice";
        EXPECT_EQ(std::count_if(again.begin(), again.end(), [&freed](char* p) { return freed.count(p) == 0; }), 0)
            << "freed blocks were passed over for fresh ones";
        size_t adjacent = 0;
        size_t backwards = 0;
        for (size_t i = 1; i < again.size(); ++i)
        {
            adjacent += again[i] - again[i - 1] == 64 ? 1 : 0;
            backwards += again[i] < again[i - 1] ? 1 : 0;
        }
        // Only a change of span may step back (four spans hold the blocks).
        EXPECT_LE(backwards, 3u);
        EXPECT_GE(adjacent, kBlocks - 8);
        for (char* p : again)
            heap->Free(p);
        DestroyEmpty(heap);
    }
}

// Blocks allocated on some threads are freed on others; no block is ever
// handed out twice at once, contents survive, and a heap emptied by all of
// them gives its memory back.
TEST(SmallBlockHeap, EightThreadsExchangeBlocksSafely)
{
    const size_t lowLevelBefore = LowLevelAllocator::GetAllocatedBytes();
    auto heap = MakeHeap();
    constexpr int kThreads = 8;
    const int rounds = 20000 / kStressScale;
    std::mutex mailboxLock;
    std::vector<std::vector<uint64_t*>> mailboxes(kThreads);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            uint64_t seed = 0x9E3779B97F4A7C15ull * uint64_t(t + 1);
            std::vector<uint64_t*> held;
            for (int i = 0; i < rounds; ++i)
            {
                seed ^= seed << 13;
                seed ^= seed >> 7;
                seed ^= seed << 17;
                const size_t size = 8 + size_t(seed % 700);
                auto* p = static_cast<uint64_t*>(heap->Allocate(size));
                if (!p)
                {
                    ++failures;
                    continue;
                }
                // A block still held by someone else would carry its stamp.
                p[0] = uint64_t(t) << 32 | uint32_t(i);
                held.push_back(p);
                if (held.size() >= 16)
                {
                    std::lock_guard<std::mutex> lock(mailboxLock);
                    auto& box = mailboxes[size_t((t + 1 + i) % kThreads)];
                    box.insert(box.end(), held.begin(), held.end());
                    held.clear();
                }
                if (i % 8 == 0)
                {
                    std::vector<uint64_t*> mail;
                    {
                        std::lock_guard<std::mutex> lock(mailboxLock);
                        mail.swap(mailboxes[size_t(t)]);
                    }
                    for (uint64_t* m : mail)
                    {
                        if (!heap->Owns(m) || (m[0] >> 32) >= uint64_t(kThreads))
                            ++failures;
                        heap->Free(m);
                    }
                }
            }
            for (uint64_t* p : held)
                heap->Free(p);
        });
    for (auto& thread : threads)
        thread.join();
    for (auto& box : mailboxes)
        for (uint64_t* m : box)
            heap->Free(m);
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(LowLevelAllocator::GetAllocatedBytes(), lowLevelBefore) << "spans are counted as low-level memory";
    DestroyEmpty(heap);
    EXPECT_LE(LowLevelAllocator::GetAllocatedBytes(), lowLevelBefore + 4096);
}

// A later heap never takes a destroyed heap's blocks for its own, not even
// from the bins another thread still holds for the old one.
TEST(SmallBlockHeap, AHeapInTheSlotOfADestroyedOneStartsClean)
{
    auto first = MakeHeap();
    std::mutex lock;
    std::condition_variable changed;
    int stage = 0;
    std::vector<void*> fromSecond;
    std::unique_ptr<SmallBlockHeap> second;
    std::thread worker([&] {
        // Fill this thread's bin for the first heap.
        std::vector<void*> blocks;
        for (int i = 0; i < 32; ++i)
            blocks.push_back(first->Allocate(64));
        for (void* p : blocks)
            first->Free(p);
        std::unique_lock<std::mutex> guard(lock);
        stage = 1;
        changed.notify_all();
        changed.wait(guard, [&] { return stage == 2; });
        // Enough to cut slots again from any span the first heap gave back.
        for (int i = 0; i < 300; ++i)
            fromSecond.push_back(second->Allocate(64));
        stage = 3;
        changed.notify_all();
    });
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return stage == 1; });
    DestroyEmpty(first);
    second = MakeHeap();
    stage = 2;
    changed.notify_all();
    changed.wait(guard, [&] { return stage == 3; });
    guard.unlock();
    worker.join();
    std::set<void*> distinct(fromSecond.begin(), fromSecond.end());
    EXPECT_EQ(distinct.size(), fromSecond.size());
    for (void* p : fromSecond)
    {
        ASSERT_NE(p, nullptr);
        EXPECT_TRUE(second->Owns(p));
        std::memset(p, 0x3C, 64);
        second->Free(p);
    }
    DestroyEmpty(second);
}

// A heap destroyed while blocks are still out leaves them readable and
// owned by nobody, so a late free finds nothing to corrupt.
TEST(SmallBlockHeap, BlocksOutlivingTheirHeapAreOwnedByNobody)
{
    auto heap = MakeHeap();
    char* p = static_cast<char*>(heap->Allocate(100));
    std::memcpy(p, "still here", 11);
    heap->Destroy(true);
    heap.reset();
    auto later = MakeHeap();
    EXPECT_FALSE(later->Owns(p));
    EXPECT_STREQ(p, "still here");
    EXPECT_FALSE(SystemSmallBlocks().Owns(p));
    DestroyEmpty(later);
}

TEST(SmallBlockHeap, HeapsBeyondTheSlotsAreUnusable)
{
    std::vector<std::unique_ptr<SmallBlockHeap>> heaps;
    for (int i = 0; i < kMaxHeaps + 2; ++i)
        heaps.push_back(std::make_unique<SmallBlockHeap>());
    const auto unusable = std::count_if(heaps.begin(), heaps.end(), [](auto& h) { return !h->IsUsable(); });
    EXPECT_GE(unusable, 3) << "slot 0 is the system heap's";
    for (auto& h : heaps)
    {
        if (!h->IsUsable())
        {
            EXPECT_EQ(h->Allocate(16), nullptr);
        }
        h->Destroy(false);
    }
}

// ---------------------------------------------------------------------------
// The allocators on top (where they use the heap: not under AddressSanitizer)

TEST(ZeltoDefaultAllocator, SmallBlocksKeepTheAllocatorsContract)
{
    if (!ZeltoDefaultAllocator<LowLevelAllocator>::kUsesSmallBlocks)
        GTEST_SKIP() << "blocks stay on the system heap in this build";
    CapturedAllocatorMessages messages;
    ZeltoDefaultAllocator<LowLevelAllocator> allocator("TEST_SMALL");
    ZeltoDefaultAllocator<LowLevelAllocator> neighbour("TEST_NEIGHBOUR");
    char* p = static_cast<char*>(allocator.Allocate(24, 16));
    ASSERT_TRUE(InArena(p));
    EXPECT_EQ(allocator.GetPtrSize(p), 24u);
    EXPECT_FALSE(neighbour.Contains(p));
    EXPECT_FALSE(neighbour.TryDeallocate(p));
    std::memcpy(p, "twenty-three characters", 24);
    // Grows in place while the slot holds it, then moves (small or not).
    char* q = static_cast<char*>(allocator.Reallocate(p, SmallBlockHeap::CapacityOf(p), 16));
    EXPECT_EQ(q, p);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), SmallBlockHeap::CapacityOf(p));
    q = static_cast<char*>(allocator.Reallocate(q, 3000, 16));
    EXPECT_STREQ(q, "twenty-three characters");
    EXPECT_FALSE(allocator.Contains(p));
    q = static_cast<char*>(allocator.Reallocate(q, 20000, 16));
    EXPECT_FALSE(InArena(q));
    EXPECT_STREQ(q, "twenty-three characters");
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 20000u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 1u);
    allocator.Deallocate(q);
    // A larger alignment is never a small block.
    void* aligned = allocator.Allocate(64, 64);
    EXPECT_FALSE(InArena(aligned));
    EXPECT_EQ(AsAddress(aligned) % 64, 0u);
    allocator.Deallocate(aligned);
    // A second free of a small block is refused and reported, not taken.
    void* once = allocator.Allocate(32, 16);
    allocator.Deallocate(once);
    allocator.Deallocate(once);
    EXPECT_EQ(messages.Count("can not be deallocated by allocator TEST_SMALL"), 1);
    void* a = allocator.Allocate(32, 16);
    void* b = allocator.Allocate(32, 16);
    EXPECT_NE(a, b);
    allocator.Deallocate(a);
    allocator.Deallocate(b);
    EXPECT_EQ(allocator.GetAllocatedMemorySize(), 0u);
    EXPECT_EQ(allocator.GetNumberOfAllocations(), 0u);
}

TEST(IphoneNewLabelAllocator, SmallBlocksAreRecognisedByEveryInstance)
{
    if (!system_heap_block::kSmallBlocks)
        GTEST_SKIP() << "blocks stay on the system heap in this build";
    IphoneNewLabelAllocator first(GetMemoryManager().GetVirtualAllocator(), "FIRST");
    IphoneNewLabelAllocator second(GetMemoryManager().GetVirtualAllocator(), "SECOND");
    char* p = static_cast<char*>(first.Allocate(200, 16));
    ASSERT_TRUE(InArena(p));
    EXPECT_TRUE(second.Contains(p));
    EXPECT_FALSE(second.Contains(p + 16));
    EXPECT_EQ(second.GetPtrSize(p), 200u);
    std::memset(p, 7, 200);
    p = static_cast<char*>(second.Reallocate(p, 9000, 16));
    EXPECT_FALSE(InArena(p));
    EXPECT_EQ(p[199], 7);
    EXPECT_TRUE(first.TryDeallocate(p));
    // The operators' inlined path and the allocator serve the same blocks.
    void* fromOperators = system_heap_block::AllocateSmall(64);
    EXPECT_TRUE(first.Contains(fromOperators));
    EXPECT_TRUE(system_heap_block::FreeSmall(fromOperators));
    EXPECT_FALSE(first.Contains(fromOperators));
}
} // namespace SmallBlockHeapTestsFile
