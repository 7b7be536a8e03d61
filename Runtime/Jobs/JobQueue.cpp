/*
 * Runs jobs on worker threads and lets jobs or threads wait for them. The tag of a group's list
 * gives its state against an ID of version v: at v - 2 its own jobs still sit in the list, at v -
 * 1 they were handed out and the list holds what waits for the group, and later tags mean
 * finished. Normal groups enter m_Queue as one entry; high-priority and released jobs go on
 * m_HighPriority, which workers try first. The pools are shared between queues and must outlive
 * them.
 */
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Strings/Format.h"
#include "Runtime/Threads/CurrentThread.h"
#include "Runtime/Threads/ThreadSpecificValue.h"

#include <algorithm>

// Memory orders. Group counts and the pending job count change only by
// sequentially consistent read-modify-writes: the count reaching exactly 0
// decides which thread releases a group, and that decision must see every
// earlier job's effects and the queued mark in one total order. The active
// word is relaxed: it only steers parking and polling, and a stale read costs
// one extra poll or wake-up, never a lost job (the semaphores carry the
// wake-ups). The lists, stacks and queue publish and consume with their own
// release and acquire orders.
namespace
{
    const MemLabelId kJobLabel = kMemThread;
    const uint32_t kQueuedMark = JobGroup::kQueuedMark;
    const uint32_t kCountMask = JobGroup::kCountMask;
    // The decrement of a thread that dequeued a group's queue entry and runs
    // its first job: one job done, and the queue no longer refers to the
    // group (modulo 2^32, taking kQueuedMark off a count that carries it
    // clears bit 31, and so does adding it).
    const uint32_t kDropQueuedMarkAndOneJob = kQueuedMark | 1u;

    // The active word: bits 0-15 the workers counted as active, bits 16 and
    // up the wanted worker count.
    const uint64_t kActiveCountMask = 0xFFFF;
    // With 7 wanted and 3 active workers the word is 0x70003. Keeping both in one word lets a
    // worker compare them and leave in a single exchange.
    const int kWantedCountShift = 16;

    AtomicStack* g_JobGroupPool = nullptr;
    AtomicStack* g_JobInfoPool = nullptr;
    JobQueue* g_Queue = nullptr;

    // Set to 1 by ProcessJobs for as long as the worker loop runs. WaitForJobGroupID uses it to
    // keep a worker from sleeping on a semaphore.
    ThreadSpecificValue<int> g_isJobWorkerThread;

    // The calling thread's wait semaphore, created on first need and freed
    // when the thread ends (a waiting host thread must not leak it).
    struct ThreadWaitSemaphore
    {
        Semaphore* semaphore = nullptr;
        ~ThreadWaitSemaphore() { ZELTO_DELETE(semaphore, kMemThread); }
        Semaphore* Get()
        {
            if (semaphore == nullptr)
                semaphore = ZELTO_NEW_ALIGNED(Semaphore, kMemThread, 8)();
            return semaphore;
        }
    };
    thread_local ThreadWaitSemaphore g_Semaphore;
    // Set only around the main thread's sleep in a work-stealing wait, so that newly released jobs
    // can wake it to help run them.
    std::atomic<Semaphore*> g_MTSemaphore{nullptr};

    BootConfig::ParameterData<int> s_MaxLoopsNoJob("max-num-loops-no-job-before-going-idle", 10);

    // Marks a record that only wakes a waiter when its group finishes.
    void SignalMarkerFunction(void*) {}

    // IDs keep the low 32 bits of the tag. Unsigned wrap-around keeps the comparisons right: tag
    // 0xFFFFFFFE gives version 0, and 0 - 2 is 0xFFFFFFFE again.
    uint32_t Version(int64_t tag, int64_t delta) { return uint32_t(uint64_t(tag + delta)); }
}

// ---- pools -------------------------------------------------------------------

void JobQueue::CreatePools()
{
    if (g_JobGroupPool == nullptr)
        g_JobGroupPool = ZELTO_NEW_ALIGNED(AtomicStack, kJobLabel, 16)();
    if (g_JobInfoPool == nullptr)
        g_JobInfoPool = ZELTO_NEW_ALIGNED(AtomicStack, kJobLabel, 16)();
    ThreadJobIndex::CreatePool();
}

void JobQueue::CleanupPools()
{
    if (g_JobGroupPool != nullptr)
    {
        // Frees only groups that are back in the pool, which is why the queues must be shut down
        // first. Data slot 0 of the node points to the group, so both are freed here.
        while (AtomicNode* node = g_JobGroupPool->Pop())
        {
            JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
            if (group != nullptr)
            {
                if (group->dependencies != nullptr)
                    ZELTO_FREE(MemLabelId(group->dependencyLabel), group->dependencies);
                group->~JobGroup();
                ZELTO_FREE(kJobLabel, group);
            }
            ZELTO_FREE(kJobLabel, node);
        }
        ZELTO_DELETE(g_JobGroupPool, kJobLabel);
    }
    if (g_JobInfoPool != nullptr)
    {
        // A JobInfo is itself the pool node, so unlike a group it is a single allocation.
        while (AtomicNode* node = g_JobInfoPool->Pop())
            ZELTO_FREE(kJobLabel, node);
        ZELTO_DELETE(g_JobInfoPool, kJobLabel);
    }
    ThreadJobIndex::DestroyPool();
}

JobInfo* JobQueue::AllocJobInfo()
{
    // A recycled record still holds the values of its last job. The caller has to set function,
    // userData, indexWord, group and the next link.
    if (AtomicNode* node = g_JobInfoPool->Pop())
        return static_cast<JobInfo*>(node);
    JobInfo* job = static_cast<JobInfo*>(ZELTO_MALLOC_ALIGNED(kJobLabel, sizeof(JobInfo), 16));
    job->Reset();
    return job;
}

void JobQueue::FreeJobInfo(JobInfo* job)
{
    g_JobInfoPool->Push(job);
}

// ---- construction ------------------------------------------------------------

JobQueue::JobQueue(int workerCount, size_t workerTempAllocSize, int firstProcessor, int flags, const char* prefix, const char* name)
    : m_Prefix(prefix ? prefix : "", kMemThread), m_Name(name ? name : "", kMemThread)
{
    CreatePools();
    if (workerCount < 0)
        workerCount = 0;
    m_WorkSemaphore = ZELTO_NEW(CappedSemaphore, kJobLabel)(workerCount);
    m_ParkSemaphore = ZELTO_NEW(CappedSemaphore, kJobLabel)(workerCount);
    m_Queue = CreateAtomicQueue(kJobLabel);
    // An empty group that is never scheduled; a dependency on it counts as no dependency
    // (IsRootOrNull).
    m_Root = CreateGroup(0, JobGroupID());
    m_RootID = GetJobGroupID(m_Root);

    m_UseJobIndices = (flags & kFlagUseJobIndices) != 0;
    // Must be stored before the first thread starts, since workers read it at once. The active
    // half begins at 0 because each worker adds itself.
    m_ActiveWord.store((uint64_t(uint32_t(workerCount)) << kWantedCountShift), std::memory_order_relaxed);

    m_Workers.reserve(size_t(workerCount));
    for (int i = 0; i < workerCount; ++i)
    {
        ThreadInfo* info = ZELTO_NEW(ThreadInfo, kJobLabel)();
        info->queue = this;
        core::string threadName = core::Format("{0}.{1} {2}", m_Prefix, m_Name, i);
        info->thread.SetName(threadName.c_str());
        info->thread.SetTempAllocatorSize(workerTempAllocSize);
        // Turned into a mask with one bit: with firstProcessor 2, worker 3 gets bit 5, which is
        // 32. A negative firstProcessor leaves the workers free to run anywhere.
        int processor = firstProcessor < 0 ? -1 : int(1u << ((firstProcessor + i) % 32));
        if (!info->thread.Run(WorkLoop, info, 0, processor))
            ErrorStringMsg("JobQueue: could not start worker thread %s", threadName.c_str());
        m_Workers.push_back(info);
    }
}

JobQueue::~JobQueue()
{
    Shutdown(kShutdownImmediate);
}

const char* JobQueue::GetWorkerName(int i) const
{
    return (i >= 0 && size_t(i) < m_Workers.size()) ? m_Workers[size_t(i)]->thread.GetName() : "";
}

void JobQueue::SetThreadPriority(ThreadPriority priority)
{
    for (ThreadInfo* info : m_Workers)
        info->thread.SetPriority(priority);
}

void JobQueue::Shutdown(ShutdownMode mode)
{
    int expected = kShutdownNone;
    // Only the first call does the work and its mode stands. The destructor's call therefore does
    // nothing after an explicit Shutdown. The queue and semaphores are gone afterwards, so nothing
    // may be scheduled any more.
    if (!m_ShutdownMode.compare_exchange_strong(expected, int(mode)))
        return;
    uint64_t workers = uint64_t(m_Workers.size());
    // No worker may stay parked.
    uint64_t word = m_ActiveWord.load(std::memory_order_relaxed);
    while (!m_ActiveWord.compare_exchange_weak(word, (word & kActiveCountMask) | (workers << kWantedCountShift)))
    {
    }
    // A worker may be asleep on either semaphore, so both get one signal for each worker;
    // otherwise the wait for the threads below could hang.
    m_ParkSemaphore->Signal(int32_t(workers));
    m_WorkSemaphore->Signal(int32_t(workers));
    for (ThreadInfo* info : m_Workers)
        info->thread.WaitForExit(true);
    for (ThreadInfo* info : m_Workers)
        ZELTO_DELETE(info, kJobLabel);
    m_Workers.clear_dealloc();

    // Jobs nobody ran are retired without running, so that every thread
    // waiting for one of their groups is released instead of waiting forever.
    DropRemainingJobs();

    g_JobGroupPool->Push(m_Root->poolNode);
    DestroyAtomicQueue(m_Queue, kJobLabel);
    m_Queue = nullptr;
    ZELTO_DELETE(m_WorkSemaphore, kJobLabel);
    ZELTO_DELETE(m_ParkSemaphore, kJobLabel);
}

// ---- groups --------------------------------------------------------------------

JobGroup* JobQueue::CreateGroup(int jobCount, JobGroupID dependency)
{
    // A group and its pool node are made together and recycled together. The jobs are linked into
    // the group's own list, and nothing is visible to other threads until the group is scheduled.
    AtomicNode* node = g_JobGroupPool->Pop();
    JobGroup* group;
    if (node != nullptr)
    {
        group = static_cast<JobGroup*>(node->GetData(0));
        node->SetData(1, nullptr);
        node->SetData(2, nullptr);
    }
    else
    {
        node = static_cast<AtomicNode*>(ZELTO_MALLOC_ALIGNED(kJobLabel, sizeof(AtomicNode), 16));
        node->Reset();
        group = new (ZELTO_MALLOC_ALIGNED(kJobLabel, sizeof(JobGroup), 16)) JobGroup();
        node->SetData(0, group);
    }
    group->poolNode = node;
    node->SetNext(nullptr);

    // The tag carries on from the group's last use, so that old IDs read as finished. A group
    // reused at tag 4 gives out version 6, while an old ID of version 4 looks for 2 or 3 and finds
    // neither.
    int64_t tag = group->list.Tag();
    if (jobCount > 0)
    {
        JobInfo* first = nullptr;
        JobInfo* prev = nullptr;
        for (int i = 0; i < jobCount; ++i)
        {
            JobInfo* job = AllocJobInfo();
            job->group = group;
            job->SetNext(nullptr);
            if (prev)
                prev->SetNext(job);
            else
                first = job;
            prev = job;
        }
        // Kept so that the whole chain can later be pushed in one step without walking it.
        group->lastJob = prev;
        group->count.store(uint32_t(jobCount), std::memory_order_relaxed);
        group->list.Reset(first, tag);
    }
    else
    {
        group->lastJob = nullptr;
        group->count.store(0, std::memory_order_relaxed);
        group->list.Reset(nullptr, tag);
    }
    group->completion = nullptr;
    group->completionUserData = nullptr;
    group->dependencies = nullptr;
    group->dependencyCount = 0;
    group->priority = 0;
    group->manual.store(0, std::memory_order_relaxed);
    group->dependency = dependency;
    return group;
}

JobGroupID JobQueue::GetJobGroupID(JobGroup* group)
{
    JobGroupID id;
    if (group != nullptr)
    {
        id.group = group;
        // Right only while the group's own jobs are still in its list. Once they are taken the tag
        // is one higher and the version would be off by one.
        id.version = Version(group->list.Tag(), 2);
    }
    return id;
}

uint32_t JobQueue::PendingOf(JobGroup* group) const
{
    // The number of real jobs: the queued mark is masked out, and so is the extra count that
    // stands for a completion. A for-each of 8 jobs with a completion has count 9 and 8 pending.
    uint32_t count = group->count.load(std::memory_order_relaxed) & kCountMask;
    if (group->completion != nullptr && count > 0)
        --count;
    return count;
}

void JobQueue::SignalWork(uint32_t n)
{
    uint32_t workers = uint32_t(GetWorkerThreadCount());
    // More signals than workers would only cause empty wake-ups, so 100 jobs on 7 workers signal 7
    // times.
    uint32_t signal = std::min(workers, n);
    if (signal > 0)
        m_WorkSemaphore->Signal(int32_t(signal));
}

// Publishes the chain in one push but wakes nobody; a caller that needs a worker awake also calls
// SignalWork.
void JobQueue::PushChain(JobInfo* first, JobInfo* last)
{
    if (first != nullptr)
        m_HighPriority.PushAll(first, last);
}

JobGroupID JobQueue::ScheduleGroup(JobGroup* group, JobQueuePriority priority)
{
    if (group == nullptr)
        return JobGroupID();
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    if (head == nullptr)
    {
        // Nothing to run and nobody holds an ID for it: back to the pool.
        ReleaseGroup(group);
        return JobGroupID();
    }
    uint32_t n = PendingOf(group);
    // Counted before the jobs are published. A worker subtracts one as it starts each job, and
    // could otherwise do so before the addition.
    m_PendingJobs.fetch_add(int32_t(n), std::memory_order_seq_cst);
    group->priority = uint8_t(priority);
    if (priority == kHighJobPriority)
    {
        JobInfo* first = static_cast<JobInfo*>(head);
        JobInfo* last = group->lastJob;
        // High priority skips the queue: the jobs are taken out here and the tag moves on to
        // "handed out", so that no waiter tries to take them again.
        group->list.Reset(nullptr, tag + 1);
        if (!IsRootOrNull(group->dependency))
            ScheduleDependencies(group->dependency, first, last);
        else
            PushChain(first, last);
    }
    else
    {
        // The mark says that the queue refers to the group. It must be set before Enqueue, because
        // a worker may dequeue the entry at once and flips the mark off by adding it.
        group->count.fetch_or(kQueuedMark, std::memory_order_seq_cst);
        m_Queue->Enqueue(group->poolNode);
    }
    SignalWork(n);
    // Uses the tag read at the start: by now the group may already have finished and been set up
    // again for other work.
    return JobGroupID{ group, Version(tag, 2) };
}

void JobQueue::ScheduleGroups(JobGroup* first, JobGroup* last)
{
    if (first == nullptr)
        return;
    uint32_t total = 0;
    AtomicNode* lastNode = first->poolNode;
    for (AtomicNode* node = first->poolNode; node != nullptr; node = node->Next())
    {
        JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
        // Taken before EnqueueAll, since the groups can be run and recycled as soon as they are in
        // the queue. The pending counter is not touched, as the batch functions already raised it.
        total += PendingOf(group);
        lastNode = node;
        if (group == last)
            break;
    }
    // Ends the chain at the given last group, so whatever its node pointed to is not enqueued with
    // it.
    lastNode->SetNext(nullptr);
    m_Queue->EnqueueAll(first->poolNode, lastNode);
    SignalWork(total);
}

JobGroupID JobQueue::ScheduleJob(JobFunc function, void* userData, JobGroupID dependency, JobQueuePriority priority)
{
    JobGroup* group = CreateGroup(1, dependency);
    JobInfo* job = static_cast<JobInfo*>(group->list.Peek());
    job->function = reinterpret_cast<void*>(function);
    job->userData = userData;
    job->indexWord = 0;
    return ScheduleGroup(group, priority);
}

JobGroup* JobQueue::CreateJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency)
{
    JobGroup* group = CreateGroup(count, dependency);
    uint32_t i = 0;
    for (AtomicNode* n = group->list.Peek(); n != nullptr && i < uint32_t(count); n = n->Next(), ++i)
    {
        JobInfo* job = static_cast<JobInfo*>(n);
        job->function = reinterpret_cast<void*>(function);
        job->userData = userData;
        // The index shares a word with the flag that tells Exec to pass it on. For a count of 4
        // the jobs get 0 to 3.
        job->indexWord = i | JobInfo::kForEach;
    }
    group->completion = completion;
    group->completionUserData = userData;
    // The completion counts as one more job, which holds the group open until it has run: 4 jobs
    // with a completion start at 5.
    if (completion != nullptr)
        group->count.fetch_add(1, std::memory_order_relaxed);
    return group;
}

JobGroupID JobQueue::ScheduleJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobQueuePriority priority)
{
    // Nothing is scheduled for an empty range, so the completion does not run either.
    if (count <= 0)
        return JobGroupID();
    return ScheduleGroup(CreateJobsForEach(function, userData, count, completion, dependency), priority);
}

JobGroup* JobQueue::CreateJobBatch(JobFunc function, void* userData, JobGroupID dependency, JobGroup* previousBatchGroup)
{
    JobGroup* group = CreateGroup(1, dependency);
    JobInfo* job = static_cast<JobInfo*>(group->list.Peek());
    job->function = reinterpret_cast<void*>(function);
    job->userData = userData;
    job->indexWord = 0;
    m_PendingJobs.fetch_add(int32_t(PendingOf(group)), std::memory_order_seq_cst);
    // Batch groups are chained through their pool nodes and go to ScheduleGroups together. They
    // count as pending and carry the queued mark from here on, so a waiter that takes one earlier
    // does not count it twice.
    if (previousBatchGroup != nullptr)
        previousBatchGroup->poolNode->SetNext(group->poolNode);
    group->count.fetch_or(kQueuedMark, std::memory_order_seq_cst);
    return group;
}

JobGroup* JobQueue::CreateForEachJobBatch(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobGroup* previousBatchGroup)
{
    JobGroup* group = CreateJobsForEach(function, userData, count, completion, dependency);
    m_PendingJobs.fetch_add(int32_t(PendingOf(group)), std::memory_order_seq_cst);
    if (previousBatchGroup != nullptr)
        previousBatchGroup->poolNode->SetNext(group->poolNode);
    group->count.fetch_or(kQueuedMark, std::memory_order_seq_cst);
    return group;
}

namespace
{
    void MultiDependentMainForEachJobFunc(void*, unsigned) {}
}

JobGroup* JobQueue::CreateJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label)
{
    // Makes one empty job for each awaited ID and uses the wanted function as completion. With 3
    // IDs the count is 4; the three empty jobs bring it to 1, and whichever thread ran the last of
    // them calls the function.
    JobGroup* group = CreateGroup(count, JobGroupID());
    group->completion = function;
    group->completionUserData = userData;
    if (function != nullptr)
        group->count.fetch_add(1, std::memory_order_relaxed);
    group->dependencyCount = count;
    if (count > 0)
    {
        group->dependencies = static_cast<JobGroupID*>(ZELTO_MALLOC_ALIGNED(label, sizeof(JobGroupID) * size_t(count), 16));
        for (int i = 0; i < count; ++i)
            group->dependencies[i] = ids[i];
        group->dependencyLabel = label.identifier;
    }
    uint32_t i = 0;
    for (AtomicNode* n = group->list.Peek(); n != nullptr; n = n->Next(), ++i)
    {
        JobInfo* job = static_cast<JobInfo*>(n);
        job->function = reinterpret_cast<void*>(&MultiDependentMainForEachJobFunc);
        job->userData = group;
        job->indexWord = i | JobInfo::kMultiDependency;
    }
    return group;
}

JobGroupID JobQueue::ScheduleJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label)
{
    // With nothing to wait for, no group is made and the function is not called; the null ID
    // returned counts as completed.
    if (count <= 0)
        return JobGroupID();
    JobGroup* group = CreateJobMultipleDependencies(function, userData, ids, count, label);
    m_PendingJobs.fetch_add(int32_t(PendingOf(group)), std::memory_order_seq_cst);
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    // Moves the tag to "handed out" before the first job goes anywhere, as Exec expects of jobs it
    // finds on the stack.
    group->list.Reset(nullptr, tag + 1);
    JobInfo* job = static_cast<JobInfo*>(head);
    for (int i = 0; i < count && job != nullptr; ++i)
    {
        // Read before the job is handed on: it may run on another thread at once and its record be
        // recycled with a different link. For the same reason the loop uses the caller's ids and
        // not the copy in the group.
        JobInfo* next = static_cast<JobInfo*>(job->Next());
        job->SetNext(nullptr);
        if (IsRootOrNull(ids[i]))
            PushChain(job, job);
        else
            ScheduleDependencies(ids[i], job, job);
        job = next;
    }
    SignalWork(uint32_t(count));
    return JobGroupID{ group, Version(tag, 2) };
}

// ---- dependencies and completion --------------------------------------------

void JobQueue::ScheduleDependencies(JobGroupID dependency, JobInfo* first, JobInfo* last)
{
    // Walks up the line of dependencies with one chain in hand. Each turn either parks the chain
    // in the awaited group's list, pushes it because there is nothing to wait for, or swaps it for
    // the awaited group's own jobs and goes on with their dependency.
    while (first != nullptr)
    {
        if (IsRootOrNull(dependency))
        {
            PushChain(first, last);
            return;
        }
        JobGroup* group = dependency.group;
        int64_t tag;
        AtomicNode* head = group->list.Load(tag);
        JobGroupID nextDependency = group->dependency;
        uint32_t v = dependency.version;
        if (uint32_t(tag) == v - 2)
        {
            // Suppose the awaited group is at tag 4 and the ID has version 6. A successful Clear
            // takes its jobs and leaves tag 5, and only one thread can win that exchange. The
            // loser finds the group at tag 5 already and just adds its chain there.
            if (head != nullptr ? group->list.Clear(head, tag) != nullptr : false)
            {
                // The awaited group had not been scheduled: our chain waits in
                // its list and its own jobs go ahead of it.
                if ((group->count.load(std::memory_order_relaxed) & kQueuedMark) == 0)
                    m_PendingJobs.fetch_add(int32_t(PendingOf(group)), std::memory_order_seq_cst);
                // Add fails when the tag has moved on, which means the group has finished
                // meanwhile; the chain is then ready to run. Dropping it here would lose its jobs.
                if (!group->list.Add(first, last, tag + 1))
                    PushChain(first, last);
                JobInfo* ownFirst = static_cast<JobInfo*>(head);
                JobInfo* ownLast = group->lastJob;
                first = ownFirst;
                last = ownLast;
                dependency = nextDependency;
                continue;
            }
            if (!group->list.Add(first, last, tag + 1))
                PushChain(first, last);
            return;
        }
        if (uint32_t(tag) == v - 1)
        {
            if (!group->list.Add(first, last, tag))
                PushChain(first, last);
            return;
        }
        // A later tag: the awaited group is finished, perhaps even reused, so the chain can run
        // now.
        PushChain(first, last);
        return;
    }
}

void JobQueue::ScheduleDependencyCompletedJobList(AtomicNode* list)
{
    JobInfo* chainFirst = nullptr;
    JobInfo* chainLast = nullptr;
    JobInfo* signalFirst = nullptr;
    JobInfo* signalLast = nullptr;
    uint32_t count = 0;
    for (AtomicNode* n = list; n != nullptr;)
    {
        // Read first, because the link is cleared and a signal or push lets other threads use the
        // record.
        AtomicNode* next = n->Next();
        JobInfo* job = static_cast<JobInfo*>(n);
        job->SetNext(nullptr);
        // Markers are not jobs. They wake their waiter here, are not counted for SignalWork and go
        // straight back to the pool.
        if (job->function == reinterpret_cast<void*>(&SignalMarkerFunction))
        {
            static_cast<Semaphore*>(job->userData)->Signal(1);
            if (signalLast) signalLast->SetNext(job); else signalFirst = job;
            signalLast = job;
        }
        else
        {
            if (chainLast) chainLast->SetNext(job); else chainFirst = job;
            chainLast = job;
            ++count;
        }
        n = next;
    }
    if (chainFirst != nullptr)
    {
        PushChain(chainFirst, chainLast);
        SignalWork(count);
        // The main thread may be asleep in a work-stealing wait and does not listen to
        // m_WorkSemaphore, so it gets a signal of its own.
        if (Semaphore* mainThread = g_MTSemaphore.load(std::memory_order_acquire))
            mainThread->Signal(1);
    }
    if (signalFirst != nullptr)
        g_JobInfoPool->PushAll(signalFirst, signalLast);
}

void JobQueue::ReleaseGroup(JobGroup* group)
{
    if (group->dependencies != nullptr)
    {
        ZELTO_FREE(MemLabelId(group->dependencyLabel), group->dependencies);
        group->dependencies = nullptr;
    }
    g_JobGroupPool->Push(group->poolNode);
}

bool JobQueue::Exec(JobInfo* job, int64_t finishTag, uint32_t decrement)
{
    // The pending count covers jobs not yet started, so it drops before the function runs.
    m_PendingJobs.fetch_sub(1, std::memory_order_seq_cst);
    if (job->indexWord & JobInfo::kIndexed)
        reinterpret_cast<JobForEachFunc>(job->function)(job->userData, job->indexWord & JobInfo::kIndexMask);
    else
        reinterpret_cast<JobFunc>(job->function)(job->userData);
    return DropOneJob(job, finishTag, decrement);
}

// Counts one job of its group as done (after it ran, or when it is retired at
// shutdown) and finishes the group when it was the last.
bool JobQueue::DropOneJob(JobInfo* job, int64_t finishTag, uint32_t decrement)
{
    JobGroup* group = job->group;
    // Read before the decrement: once this job no longer counts, the other
    // jobs may finish the group, and it may go back to the pool and be set
    // up again with a completion of its own before this thread looks at it.
    const bool hasCompletion = group->completion != nullptr;
    uint32_t c = group->count.fetch_sub(decrement, std::memory_order_seq_cst) - decrement;
    // Only the completion is left, and just one thread sees the count reach 1. With 2 jobs and a
    // completion the count goes 3, 2, 1; that thread runs the completion and takes it to 0.
    if (hasCompletion && (c & kCountMask) == 1)
    {
        // Jobs retired without running at shutdown do not run the completion.
        if (job->function != nullptr)
            group->completion(group->completionUserData);
        c = group->count.fetch_sub(1, std::memory_order_seq_cst) - 1;
    }
    if ((c & kCountMask) != 0)
    {
        FreeJobInfo(job);
        return false;
    }
    // Takes the list of waiting jobs and moves the tag to finished. This must happen before the
    // group is released, because its next use starts from that tag and list.
    AtomicNode* waiting = group->list.Touch(finishTag);
    ScheduleDependencyCompletedJobList(waiting);
    // When only the queued mark is left, the queue still holds an entry for this group. The thread
    // that dequeues it then releases the group; releasing it here would let a new use be mistaken
    // for the old entry.
    if (c == 0)
        ReleaseGroup(group);
    FreeJobInfo(job);
    return true;
}

JobQueue::StealResult JobQueue::Steal(JobGroup* group, AtomicNode* head, int64_t tag, uint32_t decrement, bool runNow)
{
    // Tries to take the group's own jobs; only one thread can succeed. The caller's decrement says
    // what it gives up with the first job: 1 for a waiter, or the queued mark as well for the
    // thread that dequeued the entry.
    bool cleared = head != nullptr && group->list.Clear(head, tag) != nullptr;
    if (cleared)
    {
        // A group nobody scheduled was never counted as pending.
        if ((group->count.load(std::memory_order_relaxed) & kQueuedMark) == 0 && (decrement & kQueuedMark) == 0)
            m_PendingJobs.fetch_add(int32_t(PendingOf(group)), std::memory_order_seq_cst);
        JobInfo* first = static_cast<JobInfo*>(head);
        JobInfo* last = group->lastJob;
        // The jobs may not start yet, so they join the dependency's waiting list and none runs
        // here, even with runNow set.
        if (!IsRootOrNull(group->dependency))
        {
            ScheduleDependencies(group->dependency, first, last);
        }
        else if (!runNow)
        {
            PushChain(first, last);
            return kStealHandedOn;
        }
        else
        {
            JobInfo* rest = static_cast<JobInfo*>(first->Next());
            first->SetNext(nullptr);
            if (rest != nullptr)
            {
                // The remaining jobs are published before the first one runs, so others can work
                // on them during a long job. One signal is enough to bring in another thread.
                PushChain(rest, last);
                SignalWork(1);
            }
            // The tag was read before Clear raised it by one, so the finished state is tag + 2.
            Exec(first, tag + 2, decrement);
            return rest == nullptr ? kStealRanWholeGroup : kStealHandedOn;
        }
    }
    if (decrement & kQueuedMark)
    {
        // The caller also gives up the queue's reference. Whoever brings the
        // count to exactly 0 releases the group, but only after the thread
        // that finished it has taken its waiting list: until then the tag is
        // still odd (scheduled).
        uint32_t c = group->count.fetch_add(kQueuedMark, std::memory_order_seq_cst) + kQueuedMark;
        if (c == 0)
        {
            while (group->list.Tag() & 1)
                Thread::YieldProcessor();
            ReleaseGroup(group);
        }
    }
    return kStealNothing;
}

bool JobQueue::ExecuteJobFromHighPriorityStack()
{
    JobInfo* job = static_cast<JobInfo*>(m_HighPriority.Pop());
    if (job == nullptr)
        return false;
    // A job on the stack belongs to a group that was handed out, so the tag is odd and one more
    // marks it finished.
    Exec(job, job->group->list.Tag() + 1, 1);
    return true;
}

bool JobQueue::ExecuteJobFromQueue()
{
    AtomicNode* node = m_Queue->Dequeue();
    if (node == nullptr)
        return false;
    JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
    // The queue may return the entry in a different node from the one enqueued, so the group is
    // tied to this node before it can go back to the pool.
    group->poolNode = node;
    node->SetNext(nullptr);
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    // An even tag with jobs in the list means that nobody took the group. Otherwise a waiter was
    // faster and only the queue's reference remains to be dropped.
    if (head != nullptr && (tag & 1) == 0)
    {
        Steal(group, head, tag, kDropQueuedMarkAndOneJob, true);
    }
    else
    {
        uint32_t c = group->count.fetch_add(kQueuedMark, std::memory_order_seq_cst) + kQueuedMark;
        if (c == 0)
        {
            while (group->list.Tag() & 1)
                Thread::YieldProcessor();
            ReleaseGroup(group);
        }
    }
    return true;
}

void JobQueue::DropRemainingJobs()
{
    // Everything left in the stack or the queue, including jobs released by
    // the groups these retire, is counted done without running.
    for (;;)
    {
        bool any = false;
        while (JobInfo* job = static_cast<JobInfo*>(m_HighPriority.Pop()))
        {
            any = true;
            m_PendingJobs.fetch_sub(1, std::memory_order_seq_cst);
            job->function = nullptr;  // tells DropOneJob not to run the completion
            DropOneJob(job, job->group->list.Tag() + 1, 1);
        }
        while (AtomicNode* node = m_Queue->Dequeue())
        {
            any = true;
            JobGroup* group = static_cast<JobGroup*>(node->GetData(0));
            group->poolNode = node;
            node->SetNext(nullptr);
            int64_t tag;
            AtomicNode* head = group->list.Load(tag);
            if (head != nullptr && (tag & 1) == 0 && group->list.Clear(head, tag) != nullptr)
            {
                // Release the queued mark together with the first job.
                JobInfo* first = static_cast<JobInfo*>(head);
                JobInfo* rest = static_cast<JobInfo*>(first->Next());
                first->SetNext(nullptr);
                // The group's dependency is ignored here: no function runs any more, so the order
                // no longer matters.
                if (rest != nullptr)
                    PushChain(rest, group->lastJob);
                m_PendingJobs.fetch_sub(1, std::memory_order_seq_cst);
                first->function = nullptr;
                DropOneJob(first, tag + 2, kDropQueuedMarkAndOneJob);
            }
            else
            {
                uint32_t c = group->count.fetch_add(kQueuedMark, std::memory_order_seq_cst) + kQueuedMark;
                if (c == 0)
                    ReleaseGroup(group);
            }
        }
        if (!any)
            break;
    }
}

// ---- workers -----------------------------------------------------------------

void* JobQueue::WorkLoop(void* threadInfo)
{
    ThreadInfo* info = static_cast<ThreadInfo*>(threadInfo);
    info->queue->ProcessJobs(info);
    return nullptr;
}

void JobQueue::ProcessJobs(ThreadInfo*)
{
    g_isJobWorkerThread = 1;
    if (m_UseJobIndices)
        ThreadJobIndex::AllocActiveJobIndex(0);
    const int idleLimit = s_MaxLoopsNoJob.Get();
    m_ActiveWord.fetch_add(1, std::memory_order_relaxed);
    int polls = 0;
    while (m_ShutdownMode.load(std::memory_order_acquire) != kShutdownImmediate)
    {
        uint64_t word = m_ActiveWord.load(std::memory_order_relaxed);
        // Parks surplus workers. If 4 are active and 3 wanted, two workers may both see it, but
        // the exchange lets only one leave; the other finds a changed word and checks again.
        if ((word & kActiveCountMask) > (word >> kWantedCountShift))
        {
            if (m_ActiveWord.compare_exchange_weak(word, word - 1, std::memory_order_relaxed))
            {
                m_ParkSemaphore->WaitForSignal();
                m_ActiveWord.fetch_add(1, std::memory_order_relaxed);
            }
            continue;
        }
        if (ExecuteJobFromHighPriorityStack() || ExecuteJobFromQueue())
        {
            polls = 0;
            continue;
        }
        // Reached only when no job was found, so in this mode the stack and queue are worked off
        // before the worker ends.
        if (m_ShutdownMode.load(std::memory_order_acquire) == kShutdownWaitForAllJobs)
            break;
        uint32_t active = uint32_t(m_ActiveWord.load(std::memory_order_relaxed) & kActiveCountMask);
        // Pending jobs may be held back by a dependency, so polling has a limit. With 3 active
        // workers and 5 pending jobs it tries again up to 10 times by default; with 2 pending it
        // sleeps at once.
        if (polls != idleLimit && std::max<int32_t>(0, m_PendingJobs.load(std::memory_order_relaxed)) >= int32_t(active))
        {
            CurrentThread::SleepForSeconds(0);
            ++polls;
        }
        else
        {
            // A sleeping worker does not count as active; CompleteAllJobs relies on this to tell
            // that no job is still running.
            m_ActiveWord.fetch_sub(1, std::memory_order_relaxed);
            m_WorkSemaphore->WaitForSignal();
            m_ActiveWord.fetch_add(1, std::memory_order_relaxed);
            polls = 0;
        }
    }
    m_ActiveWord.fetch_sub(1, std::memory_order_relaxed);
    if (m_UseJobIndices)
        ThreadJobIndex::FreeActiveJobIndex();
    g_isJobWorkerThread = 0;
}

// ---- waiting -------------------------------------------------------------------

bool JobQueue::HasJobGroupIDCompleted(JobGroupID id)
{
    if (id.group == nullptr)
        return true;
    uint32_t tag = uint32_t(id.group->list.AcquireTag());
    if (tag == id.version - 2 || tag == id.version - 1)
        return false;
    // A caller told "completed" goes on to read what the jobs wrote, which
    // the finishing thread's 16-byte exchange of the list publishes: pair
    // with it by an exchange of the same pair (the half-word load above
    // alone does not order those reads).
    id.group->list.SynchronizedTag();
    return true;
}

void JobQueue::WaitForJobGroupID(JobGroupID id, JobQueueWorkStealMode mode)
{
    if (id.group == nullptr)
        return;
    JobGroup* group = id.group;
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    if (uint32_t(tag) == id.version - 2)
    {
        // The group has not started, so the waiter tries to take it rather than wait for a worker.
        // It gives up one job only: a queue entry stays behind, and the thread that dequeues it
        // drops the mark.
        if (Steal(group, head, tag, 1, mode == kWorkStealAndRun) == kStealRanWholeGroup)
            return;
        tag = group->list.AcquireTag();
    }
    if (uint32_t(tag) != id.version - 1)
    {
        // Finished by others: order their writes before the caller's reads
        // (see HasJobGroupIDCompleted).
        group->list.SynchronizedTag();
        return;
    }
    const int64_t waitTag = tag;
    const bool isWorker = g_isJobWorkerThread == 1;
    bool registered = false;
    bool setMainThreadSemaphore = false;
    JobQueueWorkStealMode effective = mode;
    while (group->list.AcquireTag() == waitTag)
    {
        if (effective == kDontWorkSteal)
        {
            SignalWork(uint32_t(std::max<int32_t>(0, m_PendingJobs.load(std::memory_order_relaxed))));
            // A worker asked only to wait helps all the same: if all workers just waited, nobody
            // would be left to run the jobs they wait for.
            if (isWorker)
                effective = kWorkStealAndRun;
        }
        if (effective == kWorkStealAndRun)
        {
            if (JobInfo* job = static_cast<JobInfo*>(m_HighPriority.Pop()))
            {
                JobGroup* jobGroup = job->group;
                bool finished = Exec(job, jobGroup->list.Tag() + 1, 1);
                // When this thread ran the group's last job itself, there are no foreign writes
                // left to order, so the exchange at the end is not needed.
                if (finished && jobGroup == group)
                    return;
                continue;
            }
        }
        // Workers yield and look again instead of sleeping, so they notice newly released jobs.
        if (isWorker)
        {
            Thread::YieldProcessor();
            continue;
        }
        Semaphore* semaphore = g_Semaphore.Get();
        if (!registered)
        {
            // Registered once for the whole wait; a marker for each round would leave extra
            // signals in this thread's semaphore.
            if (!SignalOnFinish(id, semaphore))
                continue;  // already finished: the loop condition sees it
            registered = true;
        }
        if (CurrentThread::IsMainThread() && mode == kWorkStealAndRun)
        {
            // Stored before the stack is checked. In the other order, a job released between check
            // and store would wake nobody.
            g_MTSemaphore.store(semaphore, std::memory_order_release);
            setMainThreadSemaphore = true;
            // Jobs released meanwhile wake us too; look at the stack once more.
            if (!m_HighPriority.IsEmpty())
            {
                g_MTSemaphore.store(nullptr, std::memory_order_release);
                setMainThreadSemaphore = false;
                continue;
            }
        }
        // Wake-ups for released jobs and the group's own signal share this
        // semaphore; every wake-up re-checks the group, so a surplus signal
        // only costs a later wait one extra round.
        semaphore->WaitForSignal();
        if (setMainThreadSemaphore)
        {
            g_MTSemaphore.store(nullptr, std::memory_order_release);
            setMainThreadSemaphore = false;
        }
    }
    group->list.SynchronizedTag();
}

// Puts a marker record into the group's waiting list, so that finishing the group signals the
// semaphore. False means that no signal will come, and the caller must not wait for one.
bool JobQueue::SignalOnFinish(JobGroupID id, Semaphore* semaphore)
{
    if (id.group == nullptr || semaphore == nullptr)
        return false;
    JobGroup* group = id.group;
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    if (uint32_t(tag) == id.version - 2)
    {
        // runNow is false, so the jobs are only handed out and none runs inside this call.
        if (Steal(group, head, tag, 1, false) == kStealRanWholeGroup)
            return false;
        tag = group->list.AcquireTag();
    }
    if (uint32_t(tag) != id.version - 1)
        return false;
    JobInfo* record = AllocJobInfo();
    record->function = reinterpret_cast<void*>(&SignalMarkerFunction);
    record->userData = semaphore;
    record->indexWord = 0;
    record->group = nullptr;
    record->SetNext(nullptr);
    // Fails if the group finished after the tag was read; the record was never linked then and
    // goes back to the pool.
    if (group->list.Add(record, record, tag))
        return true;
    FreeJobInfo(record);
    return false;
}

bool JobQueue::CompleteManualJobFenceGroup(JobGroupID id)
{
    if (id.group == nullptr)
        return false;
    JobGroup* group = id.group;
    int64_t tag;
    group->list.Load(tag);
    // Read under the version like a sequence lock: the flag, then an acquire
    // fence, then the tag again; a changed tag discards what was read.
    const uint8_t manual = group->manual.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    int64_t again = group->list.Tag();
    if (again != tag)
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup tag changed on another thread");
        return false;
    }
    if (uint32_t(tag) != id.version - 1 && uint32_t(tag) != id.version - 2)
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a fence that has already completed");
        return false;
    }
    if (!manual)
    {
        ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a non-manual JobFence");
        return false;
    }
    AtomicNode* taken;
    for (;;)
    {
        // Other threads may add waiters until the last moment. Each addition makes Clear fail, and
        // the loop then reads the longer list, so no waiter is lost.
        AtomicNode* head = group->list.Load(tag);
        if (uint32_t(tag) != id.version - 1)
        {
            ErrorString("JobQueue::CompleteManualJobFenceGroup was called on a fence that has already completed.");
            return false;
        }
        // (head, v - 1) becomes (null, v): the group is finished.
        if (group->list.Clear(head, tag) == head && (head != nullptr || group->list.Tag() == tag + 1))
        {
            taken = head;
            break;
        }
    }
    // Remove the group's own placeholder job, if any, and release the rest.
    AtomicNode* prev = nullptr;
    for (AtomicNode* n = taken; n != nullptr; prev = n, n = n->Next())
    {
        // Waiting jobs belong to other groups and markers have none, so only the placeholder
        // matches. It must not be passed on with the rest, as it would be pushed as a job to run.
        if (static_cast<JobInfo*>(n)->group == group)
        {
            if (prev) prev->SetNext(n->Next()); else taken = n->Next();
            FreeJobInfo(static_cast<JobInfo*>(n));
            break;
        }
    }
    ScheduleDependencyCompletedJobList(taken);
    ReleaseGroup(group);
    return true;
}

void JobQueue::CompleteAllJobs()
{
    for (;;)
    {
        bool ran = false;
        // The calling thread helps with the work instead of only watching the workers.
        while (ExecuteJobFromHighPriorityStack() || ExecuteJobFromQueue())
            ran = true;
        // Done only when no worker is still inside a job: a job already taken
        // no longer counts as pending but may still be running.
        uint64_t word = m_ActiveWord.load(std::memory_order_relaxed);
        if (!ran && (word & kActiveCountMask) == 0 && m_Queue->IsEmpty() && m_HighPriority.IsEmpty())
            return;
        CurrentThread::Yield();
    }
}

// ---- the job system's queue --------------------------------------------------

int ResolveJobQueueWorkerCount(int requested, bool useJobIndices)
{
    int count = requested;
    // -1 asks for one worker fewer than there are processors, which leaves one for the calling
    // thread: 8 processors give 7 workers.
    if (count == -1)
        count = systeminfo::GetUsableProcessorCount() - 1;
    count = std::max(count, 0);
    count = std::min(count, 128);
    // At least one worker always remains, so a single processor, where the line above gives 0, and
    // a request of 0 both end at 1. A request of 200 becomes 128, or 112 with job indices.
    count = std::max(count, 1);
    if (useJobIndices)
        count = std::min(count, 112);
    return count;
}

JobQueue* CreateJobQueue(const char* prefix, const char* name, int workerCount, bool useJobIndices)
{
    JobQueue::CreatePools();
    int count = ResolveJobQueueWorkerCount(workerCount, useJobIndices);
    const int flags = JobQueue::kFlagDefault | JobQueue::kFlagReserved | (useJobIndices ? JobQueue::kFlagUseJobIndices : 0);
    g_Queue = ZELTO_NEW_ALIGNED(JobQueue, kMemJobScheduler, 64)(count, 256 * 1024, -1, flags, prefix, name);
    return g_Queue;
}

void DestroyJobQueue()
{
    // The queue goes first, because shutting it down returns its groups and records to the pools.
    // The pools also serve other JobQueue objects, which must be gone before CleanupPools.
    ZELTO_DELETE(g_Queue, kMemJobScheduler);
    JobQueue::CleanupPools();
}

JobQueue* GetJobQueue() { return g_Queue; }
bool JobQueueCreated() { return g_Queue != nullptr; }

JobGroupID JobQueue::CreateManualJobFence()
{
    // One placeholder job waits in the group's own list, so the group stays
    // scheduled until someone completes it from outside.
    JobGroup* group = CreateGroup(1, JobGroupID());
    group->manual.store(1, std::memory_order_relaxed);
    int64_t tag;
    AtomicNode* head = group->list.Load(tag);
    JobInfo* job = static_cast<JobInfo*>(head);
    job->function = reinterpret_cast<void*>(&MultiDependentMainForEachJobFunc);
    job->userData = group;
    job->indexWord = JobInfo::kIndexed;
    job->SetNext(nullptr);
    // Goes straight to the "handed out" state without the queue or the pending count. From tag 4
    // the list becomes the placeholder at tag 5, the ID has version 6, and
    // CompleteManualJobFenceGroup later moves the tag to 6.
    group->list.Reset(nullptr, tag + 1);
    group->list.Add(job, job, tag + 1);
    return JobGroupID{ group, Version(tag, 2) };
}
