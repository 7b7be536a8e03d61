#pragma once
// The interface of every allocator the memory manager routes to, with its
// statistics. An allocator registers with the manager's allocator registry
// at construction; the index it gets names it in the virtual-memory block
// table, which is how the manager finds the owner of a pointer.
#include <atomic>
#include <cstddef>
#include <cstdint>

class BaseAllocator
{
public:
    BaseAllocator(const char* name, bool statisticsUnlocked);
    virtual ~BaseAllocator();
    BaseAllocator(const BaseAllocator&) = delete;
    BaseAllocator& operator=(const BaseAllocator&) = delete;

    virtual void* Allocate(size_t size, size_t align) = 0;
    virtual void* Reallocate(void* ptr, size_t size, size_t align) = 0;
    virtual void Deallocate(void* ptr) = 0;
    // Frees the block when this allocator owns it; false otherwise.
    virtual bool TryDeallocate(void* ptr);
    // Frees a block that Contains has just confirmed, on the same thread;
    // allocators whose Deallocate checks ownership again skip that here.
    virtual void DeallocateOwned(void* ptr) { Deallocate(ptr); }
    // Ownership by the allocator's own records (never by asking the system).
    virtual bool Contains(const void* ptr) const = 0;
    virtual size_t GetPtrSize(const void* ptr) const = 0;
    virtual bool IsAssigned() const { return true; }

    virtual size_t GetAllocatedMemorySize() const { return m_AllocatedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetReservedMemorySize() const { return m_ReservedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetPeakAllocatedMemorySize() const { return m_PeakAllocatedBytes.load(std::memory_order_relaxed); }
    virtual size_t GetBookKeepingMemorySize() const { return m_BookKeepingBytes.load(std::memory_order_relaxed); }
    virtual uint32_t GetNumberOfAllocations() const { return m_NumAllocations.load(std::memory_order_relaxed); }
    virtual void GetFreeBlockCount(int* /*counts*/, int /*n*/) {}
    virtual void GetUsedBlockCount(int* /*counts*/, int /*n*/) {}

    virtual void ThreadCleanup() {}
    virtual void FrameMaintenance(bool /*cleanup*/) {}
    virtual void EnableLeakDetection(bool /*on*/) {}
    virtual bool IsDelayedRelease() const { return false; }
    virtual bool CanStompMemoryOnAlloc() const { return true; }

    const char* GetName() const { return m_Name; }
    uint16_t GetAllocatorIndex() const { return m_AllocatorIndex; }

protected:
    // allocated += size; bookkeeping += overhead; peak = max; count += 1; and
    // reserved += size + overhead when the allocator counts reserved bytes so.
    inline void RegisterAllocationData(size_t size, size_t overhead, bool countReserved);
    inline void RegisterDeallocationData(size_t size, size_t overhead, bool countReserved);
    void AddReservedBytes(ptrdiff_t delta) { m_ReservedBytes.fetch_add(static_cast<size_t>(delta), std::memory_order_relaxed); }
    void AddBookKeepingBytes(ptrdiff_t delta) { m_BookKeepingBytes.fetch_add(static_cast<size_t>(delta), std::memory_order_relaxed); }

private:
    void LockStatistics()
    {
        if (!m_StatisticsUnlocked)
            LockStatisticsSlow();
    }
    void UnlockStatistics()
    {
        if (!m_StatisticsUnlocked)
            m_StatisticsLock.store(false, std::memory_order_release);
    }
    void LockStatisticsSlow();
    static void Add(std::atomic<uint64_t>& v, uint64_t d) { v.store(v.load(std::memory_order_relaxed) + d, std::memory_order_relaxed); }

    const char* m_Name;
    uint16_t m_AllocatorIndex;
    alignas(64) std::atomic<bool> m_StatisticsLock;
    alignas(64) std::atomic<uint32_t> m_NumAllocations;
    std::atomic<uint64_t> m_AllocatedBytes;
    std::atomic<uint64_t> m_ReservedBytes;
    std::atomic<uint64_t> m_PeakAllocatedBytes;
    std::atomic<uint64_t> m_BookKeepingBytes;
    bool m_StatisticsUnlocked;
};

// Unlocked allocators are used by one thread or update under their own lock,
// so plain load-then-store is enough; the atomics only keep concurrent
// readers of the figures well-defined.
inline void BaseAllocator::RegisterAllocationData(size_t size, size_t overhead, bool countReserved)
{
    LockStatistics();
    Add(m_AllocatedBytes, size);
    Add(m_BookKeepingBytes, overhead);
    const uint64_t allocated = m_AllocatedBytes.load(std::memory_order_relaxed);
    if (allocated > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
        m_PeakAllocatedBytes.store(allocated, std::memory_order_relaxed);
    m_NumAllocations.store(m_NumAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (countReserved)
        Add(m_ReservedBytes, size + overhead);
    UnlockStatistics();
}

inline void BaseAllocator::RegisterDeallocationData(size_t size, size_t overhead, bool countReserved)
{
    LockStatistics();
    Add(m_AllocatedBytes, 0 - uint64_t(size));
    Add(m_BookKeepingBytes, 0 - uint64_t(overhead));
    m_NumAllocations.store(m_NumAllocations.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (countReserved)
        Add(m_ReservedBytes, 0 - uint64_t(size + overhead));
    UnlockStatistics();
}
