#pragma once
// General-purpose allocator over a system-heap wrapper (LowLevelAllocator):
// each block carries its size in a header word, and a membership table over
// the address space is the allocator's own ownership record, so Contains
// never reads the memory it is asked about.
//
// Any thread may call any operation; none takes a lock:
// - Membership is one byte per 16 bytes of address space, set by a plain
//   store when a block is handed out and cleared before it goes back to the
//   system. Distinct blocks never share a byte, so concurrent allocations and
//   frees need no read-modify-write. Each 4 GiB region of addresses has one
//   flat map of 256 MiB of address space reserved without backing (pages
//   are filled in by the system as blocks touch them: 1/16 of the heap's
//   address range at most), created at the region's first block and kept
//   until the allocator is destroyed. A lookup is a short scan of the region
//   records and one load.
// - Statistics are kept per thread (thread_stripes) and summed when read.
//   The peak is exact for one thread; with several it may miss up to
//   kPeakSlack bytes per thread that have not yet been folded into the
//   shared total.
// - Blocks of up to small_block::kMaxSize bytes at the default alignment
//   come from a SmallBlockHeap of the allocator's own (per-thread free lists
//   in spans of a reserved arena; see SmallBlockHeap.h) when the allocator
//   sits on the real system heap; they carry the same header word, with
//   bit 63 marking them live, and their ownership is the heap's. Builds
//   with AddressSanitizer leave every block on the system heap, where the
//   sanitizer checks it.
// A block's ownership is visible to another thread once the block's pointer
// has been handed over with the usual release/acquire of whatever queue or
// lock carries it.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/SmallBlockHeap.h"
#include "Runtime/Allocator/ThreadStripes.h"
#include <atomic>
#include <cstddef>
#include <type_traits>

class LowLevelAllocator;

template<class LLAllocator>
class ZeltoDefaultAllocator : public BaseAllocator
{
public:
    explicit ZeltoDefaultAllocator(const char* name);
    ~ZeltoDefaultAllocator() override;

    void* Allocate(size_t size, size_t align) override;
    void* Reallocate(void* ptr, size_t size, size_t align) override;
    void Deallocate(void* ptr) override;
    bool TryDeallocate(void* ptr) override;
    bool Contains(const void* ptr) const override;
    size_t GetPtrSize(const void* ptr) const override;
    void ThreadCleanup() override;

    // Small blocks at the default alignment (null: take Allocate), and the
    // free of a live small block of this allocator (false: take
    // TryDeallocate).
    void* AllocateSmall(size_t size)
    {
        if constexpr (kUsesSmallBlocks)
        {
            if (size <= small_block::kMaxSize)
            {
                if (void* p = m_SmallBlocks.Allocate(size))
                {
                    CountBlock(int64_t(size), 1);
                    return p;
                }
            }
        }
        return nullptr;
    }
    bool FreeSmall(void* ptr)
    {
        if constexpr (kUsesSmallBlocks)
        {
            if (const small_block::SpanInfo* info = m_SmallBlocks.OwnerInfo(ptr))
            {
                const size_t size = SmallBlockHeap::SizeOf(ptr);
                m_SmallBlocks.Free(ptr, info->cls);
                CountBlock(-int64_t(size), -1);
                return true;
            }
        }
        return false;
    }

    // The inlined fast paths of the allocation entry points: the same from
    // the calling thread's bin and statistics stripe alone, with no call, so
    // that the entry points need no stack frame for them. Null or false
    // means "take the full path".
    void* AllocateSmallCached(size_t size)
    {
        if constexpr (kUsesSmallBlocks)
        {
            const int stripe = thread_stripes::t_Stripe;
            if (size <= small_block::kMaxSize && stripe > thread_stripes::kSharedStripe)
            {
                if (void* p = m_SmallBlocks.TryAllocateCached(size))
                {
                    CountOnStripe(stripe, int64_t(size), 1);
                    return p;
                }
            }
        }
        return nullptr;
    }
    bool FreeSmallCached(void* ptr)
    {
        if constexpr (kUsesSmallBlocks)
        {
            const int stripe = thread_stripes::t_Stripe;
            if (stripe > thread_stripes::kSharedStripe)
            {
                if (const small_block::SpanInfo* info = m_SmallBlocks.OwnerInfo(ptr))
                {
                    const size_t size = SmallBlockHeap::SizeOf(ptr);
                    if (m_SmallBlocks.TryFreeCached(ptr, info->cls))
                    {
                        CountOnStripe(stripe, -int64_t(size), -1);
                        return true;
                    }
                }
            }
        }
        return false;
    }

    size_t GetAllocatedMemorySize() const override;
    size_t GetReservedMemorySize() const override;
    size_t GetPeakAllocatedMemorySize() const override;
    size_t GetBookKeepingMemorySize() const override;
    uint32_t GetNumberOfAllocations() const override;

    // The membership table groups addresses by their upper 32 bits into 4 GiB
    // regions. glibc's heap spans two or three of them, but a sanitizer's
    // allocator puts each size class in a region of its own.
    enum { kBlockOverhead = 23, kMaxRegions = 64 };
    // Bytes a thread may allocate or free before its share is folded into
    // the shared total that the peak is measured against.
    static constexpr int64_t kPeakSlack = 256 * 1024;
    // Small blocks come from the allocator's own heap (see above).
#if defined(TAVRIN_ADDRESS_SANITIZER)
    static constexpr bool kUsesSmallBlocks = false;
#else
    static constexpr bool kUsesSmallBlocks = std::is_same_v<LLAllocator, LowLevelAllocator>;
#endif

private:
    struct Region
    {
        // Upper 32 bits of the region's addresses plus one; 0 while unclaimed.
        std::atomic<uint64_t> key;
        // One byte per 16 bytes of the region; null until its first block.
        std::atomic<uint8_t*> map;
    };
    static constexpr size_t kRegionMapBytes = size_t(1) << 28;

    // The membership byte of an address; null when there is none (and, with
    // `create`, none can be made: no region record left, or no address space
    // for the map).
    uint8_t* Member(uintptr_t address, bool create);
    Region* FindRegion(uintptr_t address, bool claim);
    uint8_t* CreateRegionMap(Region& region);

    // False when the block's address cannot be recorded.
    bool RegisterBlock(const void* user, size_t size);
    void UnregisterBlock(uint8_t* member, size_t size);
    void CountBlock(int64_t bytes, int64_t count);
    // CountBlock for a thread with a stripe of its own.
    void CountOnStripe(int stripe, int64_t bytes, int64_t count);
    void* RescueUnregisteredBlock(char* system, char* user, size_t size, size_t align);
    void ReportRegionsExhausted();
    void* ReallocateSmall(void* ptr, size_t size, size_t align);

    // Per stripe: bytes not yet folded, the block count, and the most
    // unfolded bytes seen since the last fold (the peak is checked only
    // when that rises).
    enum { kUnfoldedBytes = 0, kBlockCount = 1, kUnfoldedHigh = 2 };
    Region m_Regions[kMaxRegions];
    std::atomic<int64_t> m_FoldedBytes;
    std::atomic<int64_t> m_PeakBytes;
    thread_stripes::Counters<3> m_Statistics;
    SmallBlockHeap m_SmallBlocks;
};

// The calling thread's stripe keeps its net bytes not yet folded into the
// shared total; beyond kPeakSlack either way they are folded. The peak is
// the shared total plus this thread's unfolded bytes at the largest, checked
// each time those reach a new high since the thread's last fold (for one
// thread that is every time the total does).
template<class LL>
__attribute__((always_inline)) inline void ZeltoDefaultAllocator<LL>::CountBlock(int64_t bytes, int64_t count)
{
    const int stripe = thread_stripes::CurrentStripe();
    if (stripe != thread_stripes::kSharedStripe)
        return CountOnStripe(stripe, bytes, count);
    m_Statistics.Add(stripe, kBlockCount, count);
    const int64_t total = m_FoldedBytes.fetch_add(bytes, std::memory_order_relaxed) + bytes;
    int64_t peak = m_PeakBytes.load(std::memory_order_relaxed);
    while (bytes > 0 && total > peak && !m_PeakBytes.compare_exchange_weak(peak, total, std::memory_order_relaxed))
    {
    }
}

template<class LL>
__attribute__((always_inline)) inline void ZeltoDefaultAllocator<LL>::CountOnStripe(int stripe, int64_t bytes, int64_t count)
{
    m_Statistics.Add(stripe, kBlockCount, count);
    int64_t unfolded = m_Statistics.Get(stripe, kUnfoldedBytes) + bytes;
    if (__builtin_expect(unfolded > kPeakSlack || unfolded < -kPeakSlack, 0))
    {
        m_FoldedBytes.fetch_add(unfolded, std::memory_order_relaxed);
        unfolded = 0;
        m_Statistics.Set(stripe, kUnfoldedHigh, 0);
    }
    else if (unfolded <= m_Statistics.Get(stripe, kUnfoldedHigh))
    {
        // Below this thread's high mark since its last fold: the total as
        // this thread sees it cannot be a new peak.
        m_Statistics.Set(stripe, kUnfoldedBytes, unfolded);
        return;
    }
    else
        m_Statistics.Set(stripe, kUnfoldedHigh, unfolded);
    m_Statistics.Set(stripe, kUnfoldedBytes, unfolded);
    if (bytes <= 0)
        return;
    const int64_t candidate = m_FoldedBytes.load(std::memory_order_relaxed) + unfolded;
    int64_t peak = m_PeakBytes.load(std::memory_order_relaxed);
    while (candidate > peak && !m_PeakBytes.compare_exchange_weak(peak, candidate, std::memory_order_relaxed))
    {
    }
}

#include "Runtime/Allocator/LowLevelAllocator.h"
extern template class ZeltoDefaultAllocator<LowLevelAllocator>;
