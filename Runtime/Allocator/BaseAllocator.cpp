#include "Runtime/Allocator/BaseAllocator.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <sched.h>

BaseAllocator::BaseAllocator(const char* name, bool statisticsUnlocked)
    : m_Name(name)
    , m_AllocatorIndex(0)
    , m_StatisticsLock(false)
    , m_NumAllocations(0)
    , m_AllocatedBytes(0)
    , m_ReservedBytes(0)
    , m_PeakAllocatedBytes(0)
    , m_BookKeepingBytes(0)
    , m_StatisticsUnlocked(statisticsUnlocked)
{
    m_AllocatorIndex = MemoryManager::InitializeMemory().RegisterAllocator(this);
}

BaseAllocator::~BaseAllocator()
{
    GetMemoryManager().UnregisterAllocator(m_AllocatorIndex);
}

bool BaseAllocator::TryDeallocate(void* ptr)
{
    if (!Contains(ptr))
        return false;
    Deallocate(ptr);
    return true;
}

void BaseAllocator::LockStatistics()
{
    if (m_StatisticsUnlocked)
        return;
    while (m_StatisticsLock.exchange(true, std::memory_order_acquire))
    {
        while (m_StatisticsLock.load(std::memory_order_relaxed))
            sched_yield();
    }
}

void BaseAllocator::UnlockStatistics()
{
    if (!m_StatisticsUnlocked)
        m_StatisticsLock.store(false, std::memory_order_release);
}

// Unlocked allocators are used by one thread or update under their own lock,
// so plain load-then-store is enough; the atomics only keep concurrent
// readers of the figures well-defined.
void BaseAllocator::RegisterAllocationData(size_t size, size_t overhead, bool countReserved)
{
    LockStatistics();
    const uint64_t allocated = m_AllocatedBytes.load(std::memory_order_relaxed) + size;
    m_AllocatedBytes.store(allocated, std::memory_order_relaxed);
    m_BookKeepingBytes.store(m_BookKeepingBytes.load(std::memory_order_relaxed) + overhead, std::memory_order_relaxed);
    if (allocated > m_PeakAllocatedBytes.load(std::memory_order_relaxed))
        m_PeakAllocatedBytes.store(allocated, std::memory_order_relaxed);
    m_NumAllocations.store(m_NumAllocations.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    if (countReserved)
        m_ReservedBytes.store(m_ReservedBytes.load(std::memory_order_relaxed) + size + overhead, std::memory_order_relaxed);
    UnlockStatistics();
}

void BaseAllocator::RegisterDeallocationData(size_t size, size_t overhead, bool countReserved)
{
    LockStatistics();
    m_AllocatedBytes.store(m_AllocatedBytes.load(std::memory_order_relaxed) - size, std::memory_order_relaxed);
    m_BookKeepingBytes.store(m_BookKeepingBytes.load(std::memory_order_relaxed) - overhead, std::memory_order_relaxed);
    m_NumAllocations.store(m_NumAllocations.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    if (countReserved)
        m_ReservedBytes.store(m_ReservedBytes.load(std::memory_order_relaxed) - size - overhead, std::memory_order_relaxed);
    UnlockStatistics();
}
