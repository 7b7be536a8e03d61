#pragma once
// A tiny test-and-test-and-set lock for the registration structures of this
// folder, whose critical sections are a few loads and stores. It is
// constant-initialised, so objects holding one can be used from any other
// static's constructor regardless of load order.
#include <atomic>

class SimpleSpinLock
{
public:
    constexpr SimpleSpinLock() = default;
    SimpleSpinLock(const SimpleSpinLock&) = delete;
    SimpleSpinLock& operator=(const SimpleSpinLock&) = delete;

    void Lock()
    {
        for (;;)
        {
            if (!m_Locked.exchange(true, std::memory_order_acquire))
                return;
            while (m_Locked.load(std::memory_order_relaxed))
                Pause();
        }
    }
    void Unlock() { m_Locked.store(false, std::memory_order_release); }

    class AutoLock
    {
    public:
        explicit AutoLock(SimpleSpinLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
        ~AutoLock() { m_Lock.Unlock(); }
        AutoLock(const AutoLock&) = delete;
        AutoLock& operator=(const AutoLock&) = delete;
    private:
        SimpleSpinLock& m_Lock;
    };

private:
    // Yields the processor; the holder may be descheduled on a busy machine.
    static void Pause();
    std::atomic<bool> m_Locked{false};
};
