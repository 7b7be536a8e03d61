/*
 * Ties an allocator's lifetime to its slot in the manager's registry, and holds the contended path
 * of the statistics lock.
 */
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

void BaseAllocator::LockStatisticsSlow()
{
    while (m_StatisticsLock.exchange(true, std::memory_order_acquire))
    {
        // Waiting on plain loads spares the cache line repeated writes; the exchange is tried
        // again only once the lock looks free.
        while (m_StatisticsLock.load(std::memory_order_relaxed))
            sched_yield();
    }
}
