#include "Runtime/Threads/ReadWriteSpinLock.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/Thread.h"

namespace
{
    // Spins with the processor's pause hint and gives the time slice away
    // every hundredth round, so a preempted holder gets to run.
    class SpinWait
    {
    public:
        void Round()
        {
            if (++m_Rounds < 100)
            {
                Thread::YieldProcessor();
                return;
            }
            m_Rounds = 0;
            CurrentThread::Yield();
        }
    private:
        int m_Rounds = 0;
    };
}

void ReadWriteSpinLock::ReadLockContended(int64_t seen)
{
    SpinWait wait;
    for (;;)
    {
        if (seen == kWriterValue)
        {
            wait.Round();
            seen = 0;
            if (m_Counter.compare_exchange_strong(seen, 1, std::memory_order_acquire, std::memory_order_acquire))
                return;
            continue;
        }
        // Another reader moved the count: retry at once with what it left.
        if (m_Counter.compare_exchange_weak(seen, seen + 1, std::memory_order_acquire, std::memory_order_acquire))
            return;
    }
}

void ReadWriteSpinLock::WriteLockContended()
{
    SpinWait wait;
    for (;;)
    {
        wait.Round();
        int64_t expected = 0;
        if (m_Counter.compare_exchange_strong(expected, kWriterValue, std::memory_order_acquire, std::memory_order_relaxed))
            return;
    }
}
