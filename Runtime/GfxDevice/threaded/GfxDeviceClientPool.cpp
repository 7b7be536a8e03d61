/*
 * Hands out recording clients and takes them back for reuse. A client moves from the free list to
 * the in-use list when reserved and back when released, and is matched by the worker it was made
 * for. One mutex guards both lists, while construction in a reserve and deletion for a single
 * worker happen outside it. The pool itself is a function-local static, created on first use.
 */
#include "Runtime/GfxDevice/threaded/GfxDeviceClientPool.h"

#include "Runtime/GfxDevice/threaded/ClientWorkerBlockAllocator.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/Logging/LogAssert.h"

#include <algorithm>

GfxDeviceClient* GfxDeviceClientPool::ReserveClientDevice(GfxDeviceWorker& worker)
{
    GfxDeviceClient* client = nullptr;
    {
        Mutex::AutoLock lock(m_Lock);
        for (size_t i = m_Free.size(); i-- > 0;)
        {
            if (&m_Free[i]->GetWorker() == &worker)
            {
                client = m_Free[i];
                m_Free.erase(m_Free.begin() + i);
                break;
            }
        }
    }
    if (client == nullptr)
        client = ZELTO_NEW_ALIGNED(GfxDeviceClient, kMemGfxDevice, 32)(worker);
    Mutex::AutoLock lock(m_Lock);
    m_InUse.push_back(client);
    return client;
}

void GfxDeviceClientPool::ReleaseClientDevice(GfxDeviceClient* client)
{
    Mutex::AutoLock lock(m_Lock);
    auto found = std::find(m_InUse.begin(), m_InUse.end(), client);
    if (client == nullptr || found == m_InUse.end())
    {
        ErrorString("Didn't find device in ReleaseClientDevice()");
        return;
    }
    // Reset before it joins the free list, so the next reserve cannot pick up a client that still
    // holds old commands.
    client->ResetPooledStream();
    m_InUse.erase(found);
    m_Free.push_back(client);
}

void GfxDeviceClientPool::ReleaseClientsOf(GfxDeviceWorker& worker)
{
    dynamic_array<GfxDeviceClient*> gone(kMemTempAlloc);
    {
        Mutex::AutoLock lock(m_Lock);
        for (dynamic_array<GfxDeviceClient*>* list : { &m_Free, &m_InUse })
        {
            // Walks backwards so an erase does not shift entries still to be visited: with matches
            // at 1 and 2, removing 2 first leaves 1 in place.
            for (size_t i = list->size(); i-- > 0;)
            {
                if (&(*list)[i]->GetWorker() == &worker)
                {
                    gone.push_back((*list)[i]);
                    list->erase(list->begin() + i);
                }
            }
        }
    }
    // Deleted after the lock is gone, so the client destructors do not run while m_Lock is held.
    for (GfxDeviceClient* client : gone)
        ZELTO_DELETE(client, kMemGfxDevice);
}

void GfxDeviceClientPool::ReleaseThreadedDevices()
{
    {
        Mutex::AutoLock lock(m_Lock);
        for (dynamic_array<GfxDeviceClient*>* list : { &m_Free, &m_InUse })
        {
            for (GfxDeviceClient* client : *list)
                ZELTO_DELETE(client, kMemGfxDevice);
            list->clear_dealloc();
        }
    }
    // Comes last because the deleted clients give their blocks back to the allocator, which can
    // then free them all.
    ReleaseAllClientWorkerBlockAllocations();
}

size_t GfxDeviceClientPool::GetFreeCount()
{
    Mutex::AutoLock lock(m_Lock);
    return m_Free.size();
}

size_t GfxDeviceClientPool::GetInUseCount()
{
    Mutex::AutoLock lock(m_Lock);
    return m_InUse.size();
}

GfxDeviceClientPool& GetGfxDeviceClientPool()
{
    // The block allocator must outlive the pool (the pool's clients give
    // their blocks back when they go): made first, destroyed last.
    (void)GetClientWorkerBlockAllocator();
    static GfxDeviceClientPool pool;
    return pool;
}
