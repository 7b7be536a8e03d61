#pragma once
// The threaded client's substitute for the device's asynchronous readback
// object. Callers poll `status` (the base's word) on the client thread; the
// real device's object lives behind `real` and is touched only by the
// thread driving the real device.
//
// - Each request the client writes carries a new request number; the worker,
//   after each request or update it runs, stores the real object's status
//   into `workerStatus` and then the request number into `acknowledged`
//   (release stores). The client takes `workerStatus` only when
//   `acknowledged` equals its own request count, so a status left over from
//   an older request is never mistaken for the newest one's.
//
// Ownership: the client allocates it (CreateAsyncReadbackData); the worker
// deletes it after the real object when the deletion is written, the client
// at once when it passes through.
#include "Runtime/GfxDevice/AsyncReadbackTypes.h"

#include <atomic>
#include <cstdint>

struct ThreadedAsyncReadbackData : GfxAsyncReadbackData
{
    GfxAsyncReadbackData* real = nullptr;
    // Client thread only.
    int32_t requestCount = 0;
    // Written by the worker, read by the client.
    std::atomic<int32_t> acknowledged{ -1 };
    std::atomic<int32_t> workerStatus{ kGfxAsyncReadbackFailed };

    // The worker's side after running a request or update numbered `request`.
    void Acknowledge(int32_t request)
    {
        workerStatus.store(real != nullptr ? real->status.load(std::memory_order_acquire) : int32_t(kGfxAsyncReadbackFailed), std::memory_order_release);
        acknowledged.store(request, std::memory_order_release);
    }
    // The client's side: true (and `status` updated) when the worker has
    // answered the newest request.
    bool TakeWorkerStatus()
    {
        if (acknowledged.load(std::memory_order_acquire) != requestCount)
            return false;
        status.store(workerStatus.load(std::memory_order_acquire), std::memory_order_release);
        return true;
    }
};
