#include "Runtime/Platform/Dodozar.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <new>
#include <semaphore.h>

// The record lives on the system heap, not under a memory label: the memory
// manager's own locks are built on these semaphores, so creating one must not
// call back into the allocator that may be constructing itself.
struct Dodozar_SystemSemaphore
{
    sem_t semaphore;
    // Wake-ups posted and not yet consumed; keeps the kernel count from
    // overflowing when a caller signals far more than anyone waits for.
    std::atomic<int32_t> posted;
};

extern "C" Dodozar_SystemSemaphore_Handle Dodozar_SystemSemaphore_Create(void)
{
    void* memory = std::malloc(sizeof(Dodozar_SystemSemaphore));
    if (memory == nullptr)
        Dodozar_Process_Abort();
    Dodozar_SystemSemaphore* handle = new (memory) Dodozar_SystemSemaphore;
    handle->posted.store(0, std::memory_order_relaxed);
    if (sem_init(&handle->semaphore, 0, 0) != 0)
        Dodozar_Process_Abort();
    return handle;
}

extern "C" void Dodozar_SystemSemaphore_Acquire(Dodozar_SystemSemaphore_Handle handle)
{
    // A signal delivered to the sleeping thread interrupts sem_wait; that is
    // not a wake-up, so go back to sleep.
    while (sem_wait(&handle->semaphore) != 0)
    {
        if (errno != EINTR)
            return;
    }
    handle->posted.fetch_sub(1, std::memory_order_release);
}

extern "C" void Dodozar_SystemSemaphore_Release(Dodozar_SystemSemaphore_Handle handle, uint32_t count)
{
    if (count == 0)
        return;
    int32_t current = handle->posted.load(std::memory_order_relaxed);
    int32_t target;
    do
    {
        const int64_t wanted = static_cast<int64_t>(current) + count;
        target = wanted > INT_MAX ? INT_MAX : static_cast<int32_t>(wanted);
        if (target <= current)
            return;
    }
    while (!handle->posted.compare_exchange_weak(current, target, std::memory_order_acq_rel, std::memory_order_relaxed));

    for (int32_t i = current; i < target; ++i)
        sem_post(&handle->semaphore);
}

extern "C" void Dodozar_SystemSemaphore_Free(Dodozar_SystemSemaphore_Handle handle)
{
    if (handle == nullptr)
        return;
    sem_destroy(&handle->semaphore);
    handle->~Dodozar_SystemSemaphore();
    std::free(handle);
}
