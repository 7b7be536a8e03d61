#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/PreloadManager/PreloadObjectServices.h"

namespace
{
    int64_t Ticks()
    {
        return static_cast<int64_t>(Dodozar_Timer_GetHighPrecisionTimerTicks());
    }

    int TicksToRoundedMilliseconds(int64_t ticks)
    {
        return static_cast<int>(static_cast<double>(ticks) * Dodozar_Timer_TickToNanosecondsConversionFactor / 1000000.0 + 0.5);
    }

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

namespace
{
    // Most objects read the clock between two readings of it. Reading it
    // costs about as much as integrating a cheap object, and the main thread
    // asks here every frame (or, while it waits for a load, in a loop).
    constexpr int64_t kMostObjectsPerReading = 32;

    // The budget test of the loops below: true while time is left. The clock
    // is read before the second object and then, from the average cost so
    // far, after as many objects as fit in half the time left (at least one,
    // at most kMostObjectsPerReading): cheap objects share a reading, costly
    // ones are checked one by one, so the budget is overrun by about one
    // object at most.
    class SliceClock
    {
    public:
        SliceClock(int64_t start, int budgetMs) : m_Start(start), m_BudgetMs(budgetMs) {}
        // Whether another object may be integrated.
        bool TimeLeft()
        {
            if (m_BudgetMs <= 0)
                return false;
            if (m_Done < m_NextReading)
                return true;
            const int64_t elapsed = Ticks() - m_Start;
            if (TicksToRoundedMilliseconds(elapsed) >= m_BudgetMs)
                return false;
            const double budgetTicks = double(m_BudgetMs) * 1000000.0 / Dodozar_Timer_TickToNanosecondsConversionFactor;
            const double perObject = double(elapsed > 0 ? elapsed : 1) / double(m_Done);
            const double fit = (budgetTicks - double(elapsed)) / perObject / 2;
            const int64_t gap = fit < 1 ? 1 : fit > double(kMostObjectsPerReading) ? kMostObjectsPerReading : int64_t(fit);
            m_NextReading = m_Done + gap;
            return true;
        }
        // One more object was integrated.
        void Integrated() { ++m_Done; }

    private:
        int64_t m_Start;
        int m_BudgetMs;
        int64_t m_Done = 0;        // objects integrated
        int64_t m_NextReading = 1; // the object count at which the clock is read next
    };
}

bool TimeSliceAwakeFromLoadQueue::IntegrateTimeSliced(int budgetMs)
{
    // Nothing waiting (most calls while a load reads its files): no clock.
    if (IsEmpty())
        return true;
    SliceClock clock(Ticks(), budgetMs);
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
