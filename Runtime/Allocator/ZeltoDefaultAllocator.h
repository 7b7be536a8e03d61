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
// A block's ownership is visible to another thread once the block's pointer
// has been handed over with the usual release/acquire of whatever queue or
// lock carries it.
#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/ThreadStripes.h"
#include <atomic>
#include <cstddef>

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
    static constexpr int64_t kPeakSlack = 64 * 1024;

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
    void* RescueUnregisteredBlock(char* system, char* user, size_t size, size_t align);
    void ReportRegionsExhausted();

    enum { kUnfoldedBytes = 0, kBlockCount = 1 };
    Region m_Regions[kMaxRegions];
    std::atomic<int64_t> m_FoldedBytes;
    std::atomic<int64_t> m_PeakBytes;
    thread_stripes::Counters<2> m_Statistics;
};

#include "Runtime/Allocator/LowLevelAllocator.h"
extern template class ZeltoDefaultAllocator<LowLevelAllocator>;
