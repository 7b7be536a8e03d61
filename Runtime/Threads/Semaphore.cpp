#include "Runtime/Threads/Semaphore.h"

#include <cstddef>

static_assert(offsetof(Dodozar_Semaphore, handle) == 64, "the count and the spacer fill one cache line");

Semaphore::Semaphore()
{
    m_Semaphore.count.store(0, std::memory_order_relaxed);
    m_Semaphore.handle = Dodozar_SystemSemaphore_Create();
}

Semaphore::~Semaphore()
{
    // Orders the destruction after the last signal that woke a waiter.
    (void)m_Semaphore.count.load(std::memory_order_acquire);
    Dodozar_SystemSemaphore_Free(m_Semaphore.handle);
}

void Semaphore::Signal(int count)
{
    // Negative counts are not signals; anything else is taken as 16 bits.
    if (count <= 0)
        return;
    count &= 0xFFFF;
    if (count == 0)
        return;

    const int32_t previous = m_Semaphore.count.fetch_add(count, std::memory_order_release);
    if (previous < 0)
    {
        const int32_t sleeping = -previous;
        Dodozar_SystemSemaphore_Release(m_Semaphore.handle, static_cast<uint32_t>(count < sleeping ? count : sleeping));
    }

    // Signals nobody waits for pile up; pull the bank back so that repeated
    // over-signalling can never overflow the count.
    if (previous >= 2 * kMaxSignalCount + 1)
    {
        int32_t seen = m_Semaphore.count.load(std::memory_order_relaxed);
        while (seen > 2 * kMaxSignalCount
               && !m_Semaphore.count.compare_exchange_weak(seen, kMaxSignalCount, std::memory_order_relaxed, std::memory_order_relaxed))
        {
        }
    }
}

void Semaphore::WaitForSignal()
{
    const int32_t previous = m_Semaphore.count.fetch_sub(1, std::memory_order_acquire);
    if (previous <= 0)
        Dodozar_SystemSemaphore_Acquire(m_Semaphore.handle);
}
