#pragma once
// The hand-over of freshly read objects from the loading thread to the main
// thread, which registers and awakens them a few at a time within the
// per-frame budget instead of stalling one frame with a whole scene.
//
// Two single-producer, single-consumer rings of instance IDs: the async ring
// holds objects whose GPU upload runs asynchronously, each waiting for its
// upload fence; the sync ring holds objects that can be awoken as they are.
// The async ring is drained first, and a pending fence at its head stops the
// whole pass, so objects are awoken no earlier than the uploads before them.
//
// Threads: the loading thread writes (AddAsync, AddSync, the progress
// callback), the main thread reads (IntegrateTimeSliced). No lock passes the
// objects; integrating one takes the persistent manager's integration mutex
// with a try-lock, so the main thread never blocks on it. Construction,
// Clear and destruction happen while neither thread uses the queue.
#include "Runtime/GfxDevice/AsyncUploadManager.h"
#include "Runtime/PreloadManager/dynamic_ringbuffer.h"
#include <cstdint>

class Object;

struct SyncCommand
{
    int32_t instanceID;
};

struct AsyncInstance
{
    AsyncFence fence;
    int32_t instanceID;
};

class TimeSliceAwakeFromLoadQueue
{
public:
    enum : size_t
    {
        kFirstNodeCapacity = 1024,
        kMaxTotalCapacity = 4294967295u,
    };

    TimeSliceAwakeFromLoadQueue();
    ~TimeSliceAwakeFromLoadQueue();
    TimeSliceAwakeFromLoadQueue(const TimeSliceAwakeFromLoadQueue&) = delete;
    TimeSliceAwakeFromLoadQueue& operator=(const TimeSliceAwakeFromLoadQueue&) = delete;

    // Loading thread. An entry that finds no room (the maximum capacity is
    // reached, or the queue was cleared) is dropped.
    void AddAsync(int32_t instanceID, AsyncFence fence);
    void AddSync(int32_t instanceID);

    // Main thread: integrates objects while the elapsed time (rounded to
    // whole milliseconds) is below the budget; true once both rings are
    // empty. A budget of 0 or less integrates nothing.
    bool IntegrateTimeSliced(int budgetMs);

    // Destroys both rings; the queue stays empty. A second call does nothing.
    void Clear();

    dynamic_ringbuffer_base<SyncCommand>* GetSyncRing() { return m_Sync; }
    dynamic_ringbuffer_base<AsyncInstance>* GetAsyncRing() { return m_Async; }

private:
    bool IsEmpty();

    dynamic_ringbuffer_base<SyncCommand>* m_Sync;
    dynamic_ringbuffer_base<AsyncInstance>* m_Async;
};

// The per-object progress callback a load registers (user data: the queue).
// Loading thread: an object with a pending upload goes to the async ring, a
// self-contained asset to the sync ring, anything else is left for the
// load's own awake path.
void AddToTimeSliceAwakeFromLoadQueueProgressCallback(Object& object, void* queue);
