#pragma once
// Counting semaphore with a user-space fast path: signalling and waiting only
// reach the kernel when the count crosses zero, i.e. when a thread actually
// has to sleep or be woken.
#include "Runtime/Platform/Dodozar.h"
#include <atomic>
#include <cstdint>

struct Dodozar_Semaphore
{
    // Banked signals when positive; minus the number of sleeping waiters when
    // negative.
    std::atomic<int32_t> count;
    // Keeps the handle off the count's cache line: the count is hammered by
    // every signaller and waiter, the handle is read only on the slow path.
    // (Allocate a semaphore 64-byte aligned to give the count a line of its
    // own.)
    char _cachelineSpacer0[60];
    Dodozar_SystemSemaphore_Handle handle;
};

class Semaphore
{
public:
    // The count is a 16-bit quantity: Signal(n) adds n modulo 65536, and the
    // banked count is held near 65535 at most.
    enum { kMaxSignalCount = 65535 };

    Semaphore();
    ~Semaphore();
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Wakes up to `count` sleeping waiters and banks the rest.
    void Signal(int count = 1);
    // Takes one banked signal, or sleeps until one arrives.
    void WaitForSignal();

    // Current count: banked signals, or minus the sleeping waiters. For
    // diagnostics; it may change as soon as it is read.
    int32_t GetCount() const { return m_Semaphore.count.load(std::memory_order_acquire); }

private:
    Dodozar_Semaphore m_Semaphore;
};
