#pragma once
// Pooled clients: threaded clients that record into a private stream of
// their own (a block-allocating stream fed by ClientWorkerBlockAllocator).
// A main client splices such a stream into its queue (ExecuteCommandStream);
// the worker replays it at that point, however late its writer (a job
// thread) finishes, and hands the client back to the pool when the stream's
// last command (ReleasePooledClient) has run.
//
// - ReserveClientDevice takes the most recently released client made for
//   the same worker, or makes a new one (outside the lock).
// - ReleaseClientDevice of a client the pool did not hand out logs
//   "Didn't find device in ReleaseClientDevice()" and changes nothing.
// - ReleaseClientsOf frees every client made for a worker (the main client
//   does this when it goes); ReleaseThreadedDevices frees all of them and
//   every kept stream block.
//
// Ownership: the pool owns the pooled clients. Threads: any; the lists are
// guarded by one mutex.
#include "Runtime/Threads/Mutex.h"
#include "Runtime/Utilities/dynamic_array.h"

class GfxDevice;
class GfxDeviceClient;
class GfxDeviceWorker;

class GfxDeviceClientPool
{
public:
    GfxDeviceClientPool() = default;
    ~GfxDeviceClientPool() { ReleaseThreadedDevices(); }
    GfxDeviceClientPool(const GfxDeviceClientPool&) = delete;
    GfxDeviceClientPool& operator=(const GfxDeviceClientPool&) = delete;

    GfxDeviceClient* ReserveClientDevice(GfxDeviceWorker& worker);
    void ReleaseClientDevice(GfxDeviceClient* client);
    void ReleaseClientsOf(GfxDeviceWorker& worker);
    void ReleaseThreadedDevices();

    size_t GetFreeCount();
    size_t GetInUseCount();

private:
    Mutex m_Lock;
    dynamic_array<GfxDeviceClient*> m_InUse{ kMemDynamicArray };
    dynamic_array<GfxDeviceClient*> m_Free{ kMemDynamicArray };
};

GfxDeviceClientPool& GetGfxDeviceClientPool();
