#pragma once
// Reader-writer lock that never sleeps: for very short critical sections
// (look-up caches) where a context switch would cost more than the wait.
#include <atomic>
#include <cstdint>

class ReadWriteSpinLock
{
public:
    // The 32-bit pattern of -15, zero-extended: no reader count reaches it.
    static constexpr int64_t kWriterValue = 4294967281ll;

    ReadWriteSpinLock() : m_Counter(0) {}
    ReadWriteSpinLock(const ReadWriteSpinLock&) = delete;
    ReadWriteSpinLock& operator=(const ReadWriteSpinLock&) = delete;

    void ReadLock()
    {
        int64_t expected = 0;
        if (m_Counter.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_acquire))
            return;
        ReadLockContended(expected);
    }
    void ReadUnlock() { m_Counter.fetch_sub(1, std::memory_order_release); }

    void WriteLock()
    {
        int64_t expected = 0;
        if (m_Counter.compare_exchange_strong(expected, kWriterValue, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        WriteLockContended();
    }
    void WriteUnlock() { m_Counter.store(0, std::memory_order_release); }

    // 0 free, n > 0 readers, kWriterValue a writer. For diagnostics.
    int64_t GetCounter() const { return m_Counter.load(std::memory_order_acquire); }

private:
    void ReadLockContended(int64_t seen);
    void WriteLockContended();

    std::atomic<int64_t> m_Counter;
};
