#pragma once
// A non-recursive lock on a semaphore: uncontended Lock/Unlock are a single
// atomic add each; only contention reaches the kernel.
#include "Runtime/Threads/Semaphore.h"

class SimpleLock
{
public:
    SimpleLock() : m_Count(0) {}
    SimpleLock(const SimpleLock&) = delete;
    SimpleLock& operator=(const SimpleLock&) = delete;

    void Lock()
    {
        if (m_Count.fetch_add(1, std::memory_order_acquire) >= 1)
            m_Semaphore.WaitForSignal();
    }

    void Unlock()
    {
        if (m_Count.fetch_sub(1, std::memory_order_release) >= 2)
            m_Semaphore.Signal(1);
    }

    class AutoLock
    {
    public:
        explicit AutoLock(SimpleLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
        ~AutoLock() { m_Lock.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        SimpleLock& m_Lock;
    };

private:
    // Holders plus waiters.
    std::atomic<int32_t> m_Count;
    Semaphore m_Semaphore;
};
