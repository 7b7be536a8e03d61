#pragma once
// Blocking reader-writer lock. Writers queue behind the readers that hold the
// lock; readers arriving while any writer waits queue behind it; a finishing
// writer lets every queued reader in before the next writer. Not recursive.
#include "Runtime/Threads/Semaphore.h"

class ReadWriteLock
{
public:
    // One 64-bit word holds three 21-bit counters, so every transition is a
    // single compare-and-swap.
    enum : uint64_t
    {
        kCounterBits = 21,
        kCounterMask = (1ull << kCounterBits) - 1,
        kReaderShift = 0,
        kWaitingReaderShift = kCounterBits,
        kWriterShift = 2 * kCounterBits,
    };

    ReadWriteLock() : m_State(0) {}
    ReadWriteLock(const ReadWriteLock&) = delete;
    ReadWriteLock& operator=(const ReadWriteLock&) = delete;

    void ReadLock();
    void ReadUnlock();
    void WriteLock();
    void WriteUnlock();

    // Counters of the current state, for diagnostics.
    static uint32_t ActiveReaders(uint64_t state) { return static_cast<uint32_t>((state >> kReaderShift) & kCounterMask); }
    static uint32_t WaitingReaders(uint64_t state) { return static_cast<uint32_t>((state >> kWaitingReaderShift) & kCounterMask); }
    static uint32_t Writers(uint64_t state) { return static_cast<uint32_t>((state >> kWriterShift) & kCounterMask); }
    uint64_t GetState() const { return m_State.load(std::memory_order_acquire); }

private:
    std::atomic<uint64_t> m_State;
    Semaphore m_ReadSemaphore;
    Semaphore m_WriteSemaphore;
};

template<class Lock>
class AutoReadLockT
{
public:
    explicit AutoReadLockT(Lock& lock) : m_Lock(&lock) { m_Lock->ReadLock(); }
    ~AutoReadLockT() { m_Lock->ReadUnlock(); }
    AutoReadLockT(const AutoReadLockT&) = delete;
    AutoReadLockT& operator=(const AutoReadLockT&) = delete;
private:
    Lock* m_Lock;
};

template<class Lock>
class AutoWriteLockT
{
public:
    explicit AutoWriteLockT(Lock& lock) : m_Lock(&lock) { m_Lock->WriteLock(); }
    ~AutoWriteLockT() { m_Lock->WriteUnlock(); }
    AutoWriteLockT(const AutoWriteLockT&) = delete;
    AutoWriteLockT& operator=(const AutoWriteLockT&) = delete;
private:
    Lock* m_Lock;
};

typedef AutoReadLockT<ReadWriteLock> ReadWriteLockAutoReadLock;
typedef AutoWriteLockT<ReadWriteLock> ReadWriteLockAutoWriteLock;
