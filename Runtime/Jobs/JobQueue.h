#pragma once
// Runs short functions ("jobs") on a pool of worker threads. Jobs come in
// groups (JobGroup); a group may wait for one other group, may carry a
// completion function that runs after all its jobs, and is named by a
// JobGroupID (group and version) that any thread may wait for or test. Built
// only from the lock-free containers, semaphores and threads: no mutex.
//
// Typical use, from any thread:
//     JobGroupID id = queue.ScheduleJobsForEach(Body, &data, 64, Done, JobGroupID(), JobQueue::kNormalJobPriority);
//     ...                                    // other work meanwhile
//     queue.WaitForJobGroupID(id, JobQueue::kWorkStealAndRun);  // Body x64, then Done, have run
//
// Ownership. A group created by a Create* function belongs to the caller
// until it is scheduled (ScheduleGroup, ScheduleGroups, or used as another
// group's dependency). From then on the queue owns it: it returns the group
// to a process-wide pool when it finishes, so the caller keeps only the
// JobGroupID, which stays valid to wait on and test forever (the version
// tells a finished group from the record's later reuse). Never touch a
// JobGroup* after scheduling it. A created group that is never scheduled
// stays the caller's, unless something waits on it or depends on it: its
// jobs are then pulled in and run, and the queue takes it over.
//
// Group versions and the steal protocol. A group's list is an AtomicList:
// a head pointer and a 64-bit tag that only grows, read and changed together
// by one compare-and-swap. For an ID of version v the tag is
//     v - 2  created, not yet started: the list holds the group's own jobs;
//     v - 1  started: its jobs were taken out, the list holds what waits for
//            it (jobs of dependent groups, signal records of waiters);
//     >= v   finished: the thread that ran the last job swapped the list for
//            (null, v) and released everything that waited.
// Taking the own jobs out ("stealing") is the compare-and-swap (head, v-2)
// -> (null, v-1); exactly one thread wins it, whoever it is: the worker that
// dequeued the group, a waiter that would rather run the jobs itself, or a
// group that depends on it. Anyone else sees v - 1 and instead adds to the
// list under that same tag, an add that fails once the group finished (tag
// moved on) and then falls back to pushing the jobs as runnable; so no job is
// ever lost to a race. An even tag means idle (created or finished), an odd
// one scheduled.
//
// Counting. JobGroup::count holds the jobs not yet finished (plus 1 while a
// completion function is pending) and, in bit 31 (kQueuedMark), whether a
// node of the normal queue still refers to the group. Both change only by
// full-barrier adds, and the thread that brings the whole word to exactly 0
// releases the group: the last job's thread when no queue entry remains,
// otherwise the thread that dequeues that entry.
//
// Threads. Unless a method says otherwise it may be called from any thread,
// workers included, and does not block. Workers never sleep while they wait
// for a group; other threads do.
#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Jobs/ThreadJobIndex.h"
#include "Runtime/Threads/AtomicList.h"
#include "Runtime/Threads/AtomicNode.h"
#include "Runtime/Threads/AtomicQueue.h"
#include "Runtime/Threads/AtomicStack.h"
#include "Runtime/Threads/CappedSemaphore.h"
#include "Runtime/Threads/Semaphore.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/dynamic_array.h"

#include <atomic>
#include <cstdint>

struct JobGroup;
class JobQueue;

typedef void (*JobFunc)(void* userData);
typedef void (*JobForEachFunc)(void* userData, unsigned index);

// One job. Sits in stacks and group lists through its AtomicNode part.
struct JobInfo : AtomicNode
{
    enum : uint32_t
    {
        kIndexMask = 0x1FFFFFFF,
        kIndexed = 0x20000000,       // called as function(userData, index)
        kDifferentJobs = 0x40000000,
        kForEach = 0x60000000,
        kMultiDependency = 0xE0000000,
    };

    void* function;  // JobFunc, or JobForEachFunc when kIndexed is set
    void* userData;
    uint32_t indexWord;
    JobGroup* group;  // null for the signal records of SignalOnFinish
};

struct JobGroupID
{
    JobGroup* group = nullptr;
    uint32_t version = 0;

    bool IsNull() const { return group == nullptr; }
    bool operator==(const JobGroupID& o) const { return group == o.group && version == o.version; }
};

// A reusable record, kept in a process-wide pool (see Ownership above).
struct alignas(16) JobGroup
{
    static constexpr uint32_t kQueuedMark = 0x80000000u;  // bit 31 of count
    static constexpr uint32_t kCountMask = 0x7FFFFFFFu;

    AtomicList list;                    // own jobs, then waiting jobs; the tag is the version
    std::atomic<uint32_t> count{0};     // unfinished jobs (+1 with a completion) | kQueuedMark
    JobInfo* lastJob = nullptr;
    JobFunc completion = nullptr;
    void* completionUserData = nullptr;
    AtomicNode* poolNode = nullptr;     // data[0] points back to the group
    JobGroupID* dependencies = nullptr; // multi-dependency groups
    MemLabelIdentifier dependencyLabel = 0;
    JobGroupID dependency;
    int32_t dependencyCount = 0;
    uint8_t priority = 0;
    // A caller completing a fence through a stale id reads this flag while
    // the group may already be serving someone else, and discards the value
    // when the version check fails; atomic so that the read is well defined.
    std::atomic<uint8_t> manual{0};
};

class JobQueue
{
public:
    enum JobQueuePriority
    {
        kNormalJobPriority = 0,  // the group goes to the normal (FIFO) queue
        kHighJobPriority = 1,    // its jobs go straight to the high-priority stack
    };
    enum JobQueueWorkStealMode
    {
        kWorkStealAndRun = 0,  // a waiting thread runs jobs itself meanwhile
        kDontWorkSteal = 1,    // a waiting non-worker wakes workers and sleeps
    };
    enum ShutdownMode { kShutdownNone = 0, kShutdownImmediate = 1, kShutdownWaitForAllJobs = 2 };
    // Construction flags. kFlagDefault and kFlagReserved are part of the flag
    // words the engine passes and change nothing here.
    enum JobQueueFlags { kFlagDefault = 1, kFlagReserved = 2, kFlagUseJobIndices = 4 };

    struct ThreadInfo
    {
        Thread thread;
        JobQueue* queue = nullptr;
    };

    // Starts workerCount workers named "<prefix>.<name> <i>", each with a temp
    // stack of workerTempAllocSize bytes, pinned to core firstProcessor + i
    // (mod 32) unless firstProcessor is negative. With kFlagUseJobIndices each
    // worker holds an active job index for its life (ThreadJobIndex.h).
    JobQueue(int workerCount, size_t workerTempAllocSize, int firstProcessor, int flags, const char* prefix, const char* name);
    // Shutdown(kShutdownImmediate). Call from a thread that is not a worker.
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    // Blocks until every worker has left: kShutdownImmediate after their
    // current job, kShutdownWaitForAllJobs once they find nothing to run.
    // Jobs nobody ran are then retired without running, so waiters are
    // released. Only the first call acts. Not from a worker of this queue.
    void Shutdown(ShutdownMode mode);
    int GetWorkerThreadCount() const { return int(m_ActiveWord.load(std::memory_order_relaxed) >> 16); }
    void SetThreadPriority(ThreadPriority priority);
    const char* GetWorkerName(int i) const;

    // ---- creating and scheduling (any thread, never blocks) ------------------
    // A group of jobCount blank jobs waiting for `dependency`, owned by the
    // caller until scheduled. The jobs' function and data are the caller's to
    // fill before scheduling.
    JobGroup* CreateGroup(int jobCount, JobGroupID dependency);
    static JobGroupID GetJobGroupID(JobGroup* group);
    // Hands the group to the queue (it is the queue's from now on) and
    // returns its ID; an empty group goes back to the pool and gives the null
    // ID. A high-priority group with an unfinished dependency waits in that
    // group's list instead of the stack.
    JobGroupID ScheduleGroup(JobGroup* group, JobQueuePriority priority);
    // Schedules a chain prepared by CreateJobBatch / CreateForEachJobBatch
    // (first to last) at normal priority in one go.
    void ScheduleGroups(JobGroup* first, JobGroup* last);
    JobGroupID ScheduleJob(JobFunc function, void* userData, JobGroupID dependency, JobQueuePriority priority);
    // count jobs calling function(userData, i); completion(userData) runs
    // once after all of them, on the thread that finished the last one.
    JobGroup* CreateJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency);
    // Null ID for count <= 0.
    JobGroupID ScheduleJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobQueuePriority priority);
    // Batch groups: counted as pending and marked queued at once, linked
    // behind previousBatchGroup; they must reach ScheduleGroups.
    JobGroup* CreateJobBatch(JobFunc function, void* userData, JobGroupID dependency, JobGroup* previousBatchGroup);
    JobGroup* CreateForEachJobBatch(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobGroup* previousBatchGroup);
    // A join of count fences: function(userData) runs once all of ids have
    // finished (null function: a pure join). The ID array is copied under
    // `label`.
    JobGroup* CreateJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label);
    JobGroupID ScheduleJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label);

    // ---- waiting and testing --------------------------------------------------
    // Returns once the group has finished (at once for the null ID or a
    // finished group). BLOCKS. A group nobody started is run by the caller.
    // kWorkStealAndRun: the caller runs jobs from the high-priority stack
    // (of any group) while it waits; kDontWorkSteal: a non-worker wakes the
    // workers and sleeps. Workers always run jobs and never sleep here.
    void WaitForJobGroupID(JobGroupID id, JobQueueWorkStealMode mode);
    static bool HasJobGroupIDCompleted(JobGroupID id);
    // Signals `semaphore` once when the group finishes; false (and nothing
    // registered) when it already has. Starts the group's jobs if nobody did.
    bool SignalOnFinish(JobGroupID id, Semaphore* semaphore);
    // Finishes a group made by CreateManualJobFence and releases what
    // waits for it; misuse is logged and answered with false.
    bool CompleteManualJobFenceGroup(JobGroupID id);
    // Runs jobs on the calling thread until no worker is inside a job and
    // the stack and queue are empty. BLOCKS (spins with yields).
    void CompleteAllJobs();

    JobGroupID GetRootGroupID() const { return m_RootID; }
    bool IsRootOrNull(const JobGroupID& id) const { return id.group == nullptr || id.group == m_Root; }
    int32_t GetPendingJobCount() const { return m_PendingJobs.load(std::memory_order_relaxed); }
    // A group that finishes only when CompleteManualJobFenceGroup is called.
    JobGroupID CreateManualJobFence();

    // The worker threads' entry point.
    static void* WorkLoop(void* threadInfo);

    // Process-wide pools shared by every queue (group records, job records,
    // active job indices); created with the job system, cleaned up after the
    // last queue is gone (CleanupPools frees every pooled record).
    static void CreatePools();
    static void CleanupPools();

private:
    // What Steal did with the group's own jobs.
    enum StealResult
    {
        kStealHandedOn = -1,      // taken, and pushed as runnable (the caller ran at most one)
        kStealNothing = 0,        // someone else had them, or they went to a dependency
        kStealRanWholeGroup = 1,  // the group's only job ran here: the group is finished
    };

    uint32_t PendingOf(JobGroup* group) const;
    void SignalWork(uint32_t n);
    void PushChain(JobInfo* first, JobInfo* last);
    void ScheduleDependencies(JobGroupID dependency, JobInfo* first, JobInfo* last);
    void ScheduleDependencyCompletedJobList(AtomicNode* list);
    bool Exec(JobInfo* job, int64_t finishTag, uint32_t decrement);
    StealResult Steal(JobGroup* group, AtomicNode* head, int64_t tag, uint32_t decrement, bool runNow);
    bool ExecuteJobFromHighPriorityStack();
    bool ExecuteJobFromQueue();
    void ReleaseGroup(JobGroup* group);
    void ProcessJobs(ThreadInfo* info);
    void DropRemainingJobs();
    bool DropOneJob(JobInfo* job, int64_t finishTag, uint32_t decrement);

    static JobInfo* AllocJobInfo();
    static void FreeJobInfo(JobInfo* job);

    AtomicStack m_HighPriority;
    AtomicQueue* m_Queue;
    JobGroup* m_Root;
    JobGroupID m_RootID;
    dynamic_array<ThreadInfo*> m_Workers{ kMemDynamicArray };
    CappedSemaphore* m_WorkSemaphore;
    CappedSemaphore* m_ParkSemaphore;
    // Jobs scheduled and not yet started. Signed: jobs of groups that were
    // never scheduled can be run by a waiter; reads clamp at 0.
    std::atomic<int32_t> m_PendingJobs{0};
    // Bits 0-15 active workers, bits 16 and up the wanted worker count.
    std::atomic<uint64_t> m_ActiveWord{0};
    std::atomic<int> m_ShutdownMode{kShutdownNone};
    core::string m_Prefix;
    core::string m_Name;
    bool m_UseJobIndices;
};

// The job system's queue (any thread may use it once created). Create and
// destroy on the main thread, with no job running.
JobQueue* CreateJobQueue(const char* prefix, const char* name, int workerCount, bool useJobIndices);
void DestroyJobQueue();
JobQueue* GetJobQueue();
bool JobQueueCreated();
// The worker count CreateJobQueue would use for a request (-1: automatic,
// one less than the cores the process may run on).
int ResolveJobQueueWorkerCount(int requested, bool useJobIndices);
