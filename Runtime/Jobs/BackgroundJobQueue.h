#pragma once
// Long or blocking work on a separate pool of low-priority threads, with a
// way to hand results back to the main thread.
#include "Runtime/Jobs/JobQueue.h"

class BackgroundJobQueue
{
public:
    typedef JobGroupID JobFence;

    explicit BackgroundJobQueue(MemLabelId label);
    ~BackgroundJobQueue();
    BackgroundJobQueue(const BackgroundJobQueue&) = delete;
    BackgroundJobQueue& operator=(const BackgroundJobQueue&) = delete;

    JobGroupID ScheduleJobInternal(JobFunc function, void* userData, const JobFence& fence = JobFence(), JobQueue::JobQueuePriority priority = JobQueue::kNormalJobPriority);
    // Any thread: the function runs on the main thread at its next
    // ExecuteMainThreadJobs.
    void ScheduleMainThreadJobInternal(JobFunc function, void* userData);
    // Main thread only: runs queued main-thread jobs until none is left.
    void ExecuteMainThreadJobs();
    void Shutdown();

    JobQueue& GetWorkerQueue() { return *m_Queue; }

private:
    struct MainThreadJob
    {
        JobFunc function;
        void* userData;
    };

    AtomicNode* TakeNode();

    JobQueue* m_Queue;
    AtomicQueue* m_MainThreadQueue;
    AtomicStack m_NodePool;
    MemLabelId m_Label;
};

void CreateBackgroundJobQueue();
void DestroyBackgroundJobQueue();
BackgroundJobQueue* GetBackgroundJobQueue();
