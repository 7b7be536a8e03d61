#pragma once
// The object-load operation: reads a list of objects on the loading thread
// and awakens them on the main thread in time slices, through its
// TimeSliceAwakeFromLoadQueue. Create with ZELTO_NEW(LoadOperation, label)
// (label), fill the instance IDs, queue it with the preload manager and
// release your reference when you no longer need it (see AsyncOperation).
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/TimeSliceAwakeFromLoadQueue.h"
#include "Runtime/Utilities/dynamic_array.h"

class LoadOperation : public PreloadManagerOperation
{
public:
    // The progress reached once every object has been read; the rest is
    // the awake.
    static constexpr float kReadProgressCeiling = 0.9f;

    explicit LoadOperation(MemLabelId label);

    // The objects to load. Fill before queueing; Perform frees the list.
    dynamic_array<int32_t>& GetInstanceIDs() { return m_InstanceIDs; }
    TimeSliceAwakeFromLoadQueue& GetAwakeQueue() { return m_AwakeQueue; }

    // Loading thread: reads the objects, sending the self-contained ones to
    // the awake queue as they arrive and the rest once all are read.
    void Perform() override;
    // Main thread: the awake queue's time-sliced integration.
    bool IntegrateTimeSliced(int budgetMs) override;
    // Every object was integrated in slices: only the queue is cleared.
    void IntegrateMainThread() override;

protected:
    ~LoadOperation() override = default;

private:
    dynamic_array<int32_t> m_InstanceIDs;
    // Passed negated to the persistent manager's threaded load.
    bool m_LoadFlag;
    TimeSliceAwakeFromLoadQueue m_AwakeQueue;
};
