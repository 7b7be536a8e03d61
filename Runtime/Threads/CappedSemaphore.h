#pragma once
// A semaphore whose banked count never rises above a cap: producers that
// signal "there is work" many times wake at most `cap` consumers' worth.
#include "Runtime/Threads/Semaphore.h"
#include <climits>

class CappedSemaphore
{
public:
    explicit CappedSemaphore(int32_t cap) : m_Count(0), m_Cap(cap) {}
    CappedSemaphore(const CappedSemaphore&) = delete;
    CappedSemaphore& operator=(const CappedSemaphore&) = delete;

    // Adds up to n (never above the cap), wakes as many sleepers as the count
    // rose across zero, and returns how much was added.
    int32_t Signal(int32_t n = 1)
    {
        std::atomic_thread_fence(std::memory_order_seq_cst);
        for (;;)
        {
            int32_t current = m_Count.load(std::memory_order_relaxed);
            const int64_t wanted = static_cast<int64_t>(current) + n;
            const int32_t target = wanted > m_Cap ? m_Cap : static_cast<int32_t>(wanted < current ? current : wanted);
            if (target == current)
                return 0;
            if (m_Count.compare_exchange_strong(current, target, std::memory_order_seq_cst))
            {
                const int32_t wake = (target < 0 ? target : 0) - (current < 0 ? current : 0);
                if (wake >= 1)
                    m_Semaphore.Signal(wake);
                return target - current;
            }
        }
    }

    void WaitForSignal() { WaitForSignalInternal(false); }

    // The flag is kept for callers that pass it; it changes nothing.
    void WaitForSignalInternal(bool /*flag*/)
    {
        for (;;)
        {
            int32_t current = m_Count.load(std::memory_order_relaxed);
            // A count that cannot go lower would wrap; refuse to wait rather
            // than corrupt it.
            if (current == INT_MIN + 1 || current == INT_MIN)
                return;
            if (m_Count.compare_exchange_strong(current, current - 1, std::memory_order_seq_cst))
            {
                if (current <= 0)
                    m_Semaphore.WaitForSignal();
                std::atomic_thread_fence(std::memory_order_seq_cst);
                return;
            }
        }
    }

    int32_t GetCount() const { return m_Count.load(std::memory_order_acquire); }
    int32_t GetCap() const { return m_Cap; }

private:
    std::atomic<int32_t> m_Count;  // negative: sleeping waiters
    const int32_t m_Cap;
    Semaphore m_Semaphore;
};
