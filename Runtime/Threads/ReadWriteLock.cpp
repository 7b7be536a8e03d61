#include "Runtime/Threads/ReadWriteLock.h"

namespace
{
    const uint64_t kOneReader = 1ull << ReadWriteLock::kReaderShift;
    const uint64_t kOneWaitingReader = 1ull << ReadWriteLock::kWaitingReaderShift;
    const uint64_t kOneWriter = 1ull << ReadWriteLock::kWriterShift;
}

void ReadWriteLock::ReadLock()
{
    uint64_t state = m_State.load(std::memory_order_relaxed);
    uint64_t next;
    bool writer;
    do
    {
        writer = Writers(state) > 0;
        next = state + (writer ? kOneWaitingReader : kOneReader);
    }
    while (!m_State.compare_exchange_weak(state, next, std::memory_order_acquire, std::memory_order_relaxed));

    if (writer)
        m_ReadSemaphore.WaitForSignal();
}

void ReadWriteLock::ReadUnlock()
{
    // Acquire as well as release: the last reader out hands the lock to the
    // writer, so it must carry every earlier reader's accesses with it.
    uint64_t state = m_State.load(std::memory_order_relaxed);
    while (!m_State.compare_exchange_weak(state, state - kOneReader, std::memory_order_acq_rel, std::memory_order_relaxed))
    {
    }
    // The last reader out hands the lock to the first waiting writer.
    if (ActiveReaders(state) == 1 && Writers(state) > 0)
        m_WriteSemaphore.Signal(1);
}

void ReadWriteLock::WriteLock()
{
    uint64_t state = m_State.load(std::memory_order_relaxed);
    while (!m_State.compare_exchange_weak(state, state + kOneWriter, std::memory_order_acquire, std::memory_order_relaxed))
    {
    }
    if (ActiveReaders(state) > 0 || Writers(state) > 0)
        m_WriteSemaphore.WaitForSignal();
}

void ReadWriteLock::WriteUnlock()
{
    uint64_t state = m_State.load(std::memory_order_relaxed);
    uint64_t next;
    do
    {
        next = state - kOneWriter;
        const uint64_t waiting = WaitingReaders(next);
        if (waiting > 0)
        {
            // Queued readers become active readers in one step, so the next
            // writer cannot slip in ahead of them.
            next &= ~(kCounterMask << kWaitingReaderShift);
            next += waiting * kOneReader;
        }
    }
    while (!m_State.compare_exchange_weak(state, next, std::memory_order_release, std::memory_order_relaxed));

    const uint32_t readers = ActiveReaders(next);
    if (readers > 0)
    {
        for (uint32_t i = 0; i < readers; ++i)
            m_ReadSemaphore.Signal(1);
    }
    else if (Writers(next) > 0)
    {
        m_WriteSemaphore.Signal(1);
    }
}
