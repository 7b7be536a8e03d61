/*
 * Wraps a JobQueue of its own for background work and adds a second queue for functions that must
 * run on the main thread. A background job passes its result on by calling
 * ScheduleMainThreadJobInternal, and the main thread picks it up in ExecuteMainThreadJobs. Each
 * queue node travels with a MainThreadJob record in data slot 0, and both go back to m_NodePool
 * together for reuse.
 */
#include "Runtime/Jobs/BackgroundJobQueue.h"

namespace
{
    BackgroundJobQueue* gBackgroundJobQueue = nullptr;
    const MemLabelId kNodeLabel = kMemThread;
}

BackgroundJobQueue::BackgroundJobQueue(MemLabelId label)
    : m_Label(label)
{
    // 16 workers with 32 KB of temp memory each, tied to no processor (-1). Their names come out
    // as "Background Job.Worker 0" to "Background Job.Worker 15".
    m_Queue = ZELTO_NEW_ALIGNED(JobQueue, kMemJobScheduler, 64)(16, 32 * 1024, -1, 2, "Background Job", "Worker");
    m_Queue->SetThreadPriority(0);
    m_MainThreadQueue = CreateAtomicQueue(kNodeLabel);
}

BackgroundJobQueue::~BackgroundJobQueue()
{
    // Must come first: a background job that is still running may schedule main-thread jobs, so
    // the node queue and pool have to stay alive until the workers have ended.
    m_Queue->Shutdown(JobQueue::kShutdownWaitForAllJobs);
    ZELTO_DELETE(m_Queue, kMemJobScheduler);
    // Main-thread jobs still queued are dropped.
    while (AtomicNode* node = m_MainThreadQueue->Dequeue())
        m_NodePool.Push(node);
    // A dequeued node is not the node its record came with (the queue keeps
    // the enqueued node as its new head), so nodes and records are separate
    // allocations, each freed as what it is.
    while (AtomicNode* node = m_NodePool.Pop())
    {
        MainThreadJob* record = static_cast<MainThreadJob*>(node->GetData(0));
        ZELTO_FREE(kNodeLabel, record);
        ZELTO_FREE(kNodeLabel, node);
    }
    DestroyAtomicQueue(m_MainThreadQueue, kNodeLabel);
}

JobGroupID BackgroundJobQueue::ScheduleJobInternal(JobFunc function, void* userData, const JobFence& fence, JobQueue::JobQueuePriority priority)
{
    return m_Queue->ScheduleJob(function, userData, fence, priority);
}

AtomicNode* BackgroundJobQueue::TakeNode()
{
    if (AtomicNode* node = m_NodePool.Pop())
        return node;
    AtomicNode* node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kNodeLabel, sizeof(AtomicNode), 16));
    node->Reset();
    // The record is allocated once with its node and never apart from it, so a node taken from the
    // pool already has one and callers can fill it without a check.
    node->SetData(0, ZELTO_MALLOC_ALIGNED(kNodeLabel, sizeof(MainThreadJob), 16));
    return node;
}

void BackgroundJobQueue::ScheduleMainThreadJobInternal(JobFunc function, void* userData)
{
    AtomicNode* node = TakeNode();
    MainThreadJob* record = static_cast<MainThreadJob*>(node->GetData(0));
    record->function = function;
    record->userData = userData;
    node->SetNext(nullptr);
    m_MainThreadQueue->Enqueue(node);
}

void BackgroundJobQueue::ExecuteMainThreadJobs()
{
    // Runs until the queue is empty, not just what was queued at the start: a function that
    // schedules another main-thread job has it run in this same call.
    while (AtomicNode* node = m_MainThreadQueue->Dequeue())
    {
        MainThreadJob* record = static_cast<MainThreadJob*>(node->GetData(0));
        if (record->function != nullptr)
            record->function(record->userData);
        // Recycled only after the function returned, so a job scheduled from inside it cannot
        // overwrite this record.
        m_NodePool.Push(node);
    }
}

void BackgroundJobQueue::Shutdown()
{
    m_Queue->Shutdown(JobQueue::kShutdownWaitForAllJobs);
}

void CreateBackgroundJobQueue()
{
    // A second call keeps the existing queue and its pending work.
    if (gBackgroundJobQueue == nullptr)
        gBackgroundJobQueue = ZELTO_NEW(BackgroundJobQueue, kMemThread)(kMemThread);
}

void DestroyBackgroundJobQueue()
{
    ZELTO_DELETE(gBackgroundJobQueue, kMemThread);
}

BackgroundJobQueue* GetBackgroundJobQueue() { return gBackgroundJobQueue; }
