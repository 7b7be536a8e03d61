#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"
#include "Runtime/PreloadManager/SliceClock.h"

namespace
{
    // Integrates the object under the integration mutex; false, with nothing
    // done, when the mutex is busy (or nobody can integrate).
    bool TryIntegrate(PreloadObjectServices* services, int32_t instanceID)
    {
        if (services == nullptr || !services->TryLockIntegrationMutex())
            return false;
        services->IntegrateObjectAndUnlockIntegrationMutex(instanceID);
        return true;
    }

    // Publishes one entry; dropped when the ring is gone or has no room.
    template<class T>
    void WriteOne(dynamic_ringbuffer_base<T>* ring, const T& entry)
    {
        if (ring == nullptr)
            return;
        size_t count = 1;
        T* slot = ring->write_ptr(count);
        if (count == 0)
            return;
        *slot = entry;
        ring->write_commit(1);
    }

    template<class T>
    bool RingIsEmpty(dynamic_ringbuffer_base<T>* ring)
    {
        if (ring == nullptr)
            return true;
        size_t count = 1;
        ring->read_ptr(count);
        return count == 0;
    }
}

TimeSliceAwakeFromLoadQueue::TimeSliceAwakeFromLoadQueue()
    : m_Sync(ZELTO_NEW(dynamic_ringbuffer_base<SyncCommand>, kMemSerialization)(kFirstNodeCapacity, kMaxTotalCapacity, kMemSerialization))
    , m_Async(ZELTO_NEW(dynamic_ringbuffer_base<AsyncInstance>, kMemSerialization)(kFirstNodeCapacity, kMaxTotalCapacity, kMemSerialization))
{
}

TimeSliceAwakeFromLoadQueue::~TimeSliceAwakeFromLoadQueue()
{
    Clear();
}

void TimeSliceAwakeFromLoadQueue::Clear()
{
    ZELTO_DELETE(m_Sync, kMemSerialization);
    ZELTO_DELETE(m_Async, kMemSerialization);
}

void TimeSliceAwakeFromLoadQueue::AddAsync(int32_t instanceID, AsyncFence fence)
{
    AsyncInstance entry;
    entry.fence = fence;
    entry.instanceID = instanceID;
    WriteOne(m_Async, entry);
}

void TimeSliceAwakeFromLoadQueue::AddSync(int32_t instanceID)
{
    WriteOne(m_Sync, SyncCommand{ instanceID });
}

bool TimeSliceAwakeFromLoadQueue::IsEmpty()
{
    return RingIsEmpty(m_Async) && RingIsEmpty(m_Sync);
}

bool TimeSliceAwakeFromLoadQueue::IntegrateTimeSliced(int budgetMs)
{
    // Nothing waiting (most calls while a load reads its files): no clock.
    if (IsEmpty())
        return true;
    SliceClock clock(SliceClock::Now(), budgetMs);
    PreloadObjectServices* services = GetPreloadObjectServices();

    // Objects with an upload first: a pending fence at the head holds back
    // everything, so nothing is awoken ahead of an upload it may depend on.
    while (m_Async != nullptr && clock.TimeLeft())
    {
        size_t count = 1;
        AsyncInstance* entry = m_Async->read_ptr(count);
        if (count == 0)
            break;
        if (!GetAsyncUploadManager().HasCompleted(entry->fence) || !TryIntegrate(services, entry->instanceID))
            return false;
        m_Async->read_commit(1);
        clock.Integrated();
    }

    while (m_Sync != nullptr && clock.TimeLeft())
    {
        size_t count = 1;
        SyncCommand* entry = m_Sync->read_ptr(count);
        if (count == 0)
            break;
        if (!TryIntegrate(services, entry->instanceID))
            return false;
        m_Sync->read_commit(1);
        clock.Integrated();
    }

    return IsEmpty();
}

void AddToTimeSliceAwakeFromLoadQueueProgressCallback(Object& object, void* userData)
{
    TimeSliceAwakeFromLoadQueue* queue = static_cast<TimeSliceAwakeFromLoadQueue*>(userData);
    PreloadObjectServices* services = GetPreloadObjectServices();
    if (queue == nullptr || services == nullptr)
        return;
    const int32_t instanceID = services->GetInstanceID(object);
    const AsyncFence fence = GetAsyncUploadManager().GetAsyncFence(object);
    if (fence.IsValid())
        queue->AddAsync(instanceID, fence);
    else if (services->IsTimeSlicableAssetAndHasNoDependencies(object))
        queue->AddSync(instanceID);
}
