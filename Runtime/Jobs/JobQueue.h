#pragma once
// Runs short functions ("jobs") on a pool of worker threads. Jobs come in
// groups; a group may wait for another group, may carry a completion function
// that runs after all its jobs, and can be waited for from any thread. Built
// only from the lock-free containers, semaphores and threads: no mutex.
#include "Runtime/Allocator/MemoryMacros.h"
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

// A reusable record, kept in a process-wide pool.
struct alignas(16) JobGroup
{
    AtomicList list;                    // own jobs, then waiting jobs; the tag is the version
    std::atomic<uint32_t> count{0};     // unfinished jobs (+1 with a completion); bit 31: queued mark
    JobInfo* lastJob = nullptr;
    JobFunc completion = nullptr;
    void* completionUserData = nullptr;
    AtomicNode* poolNode = nullptr;     // data[0] points back to the group
    JobGroupID* dependencies = nullptr; // multi-dependency groups
    MemLabelIdentifier dependencyLabel = 0;
    JobGroupID dependency;
    int32_t dependencyCount = 0;
    uint8_t priority = 0;
    uint8_t manual = 0;
};

class JobQueue
{
public:
    enum JobQueuePriority { kNormalJobPriority = 0, kHighJobPriority = 1 };
    enum JobQueueWorkStealMode { kWorkStealAndRun = 0, kDontWorkSteal = 1 };
    enum ShutdownMode { kShutdownNone = 0, kShutdownImmediate = 1, kShutdownWaitForAllJobs = 2 };
    enum JobQueueFlags { kFlagDefault = 1, kFlagBit1 = 2, kFlagUseJobIndices = 4 };

    struct ThreadInfo
    {
        Thread thread;
        JobQueue* queue = nullptr;
    };

    JobQueue(int workerCount, size_t workerTempAllocSize, int firstProcessor, int flags, const char* prefix, const char* name);
    ~JobQueue();
    JobQueue(const JobQueue&) = delete;
    JobQueue& operator=(const JobQueue&) = delete;

    void Shutdown(ShutdownMode mode);
    int GetWorkerThreadCount() const { return int(m_ActiveWord.load(std::memory_order_relaxed) >> 16); }
    void SetThreadPriority(ThreadPriority priority);
    const char* GetWorkerName(int i) const;

    JobGroup* CreateGroup(int jobCount, JobGroupID dependency);
    static JobGroupID GetJobGroupID(JobGroup* group);
    JobGroupID ScheduleGroup(JobGroup* group, JobQueuePriority priority);
    void ScheduleGroups(JobGroup* first, JobGroup* last);
    JobGroupID ScheduleJob(JobFunc function, void* userData, JobGroupID dependency, JobQueuePriority priority);
    JobGroup* CreateJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency);
    JobGroupID ScheduleJobsForEach(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobQueuePriority priority);
    JobGroup* CreateJobBatch(JobFunc function, void* userData, JobGroupID dependency, JobGroup* previousBatchGroup);
    JobGroup* CreateForEachJobBatch(JobForEachFunc function, void* userData, int count, JobFunc completion, JobGroupID dependency, JobGroup* previousBatchGroup);
    JobGroup* CreateJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label);
    JobGroupID ScheduleJobMultipleDependencies(JobFunc function, void* userData, const JobGroupID* ids, int count, MemLabelId label);

    void WaitForJobGroupID(JobGroupID id, JobQueueWorkStealMode mode);
    static bool HasJobGroupIDCompleted(JobGroupID id);
    bool SignalOnFinish(JobGroupID id, Semaphore* semaphore);
    bool CompleteManualJobFenceGroup(JobGroupID id);
    void CompleteAllJobs();

    JobGroupID GetRootGroupID() const { return m_RootID; }
    bool IsRootOrNull(const JobGroupID& id) const { return id.group == nullptr || id.group == m_Root; }
    int32_t GetPendingJobCount() const { return m_PendingJobs.load(std::memory_order_relaxed); }
    // A group that finishes only when CompleteManualJobFenceGroup is called.
    JobGroupID CreateManualJobFence();

    static void* WorkLoop(void* threadInfo);

    // Process-wide pools shared by every queue; created with the job system.
    static void CreatePools();
    static void CleanupPools();

private:
    uint32_t PendingOf(JobGroup* group) const;
    void SignalWork(uint32_t n);
    void PushChain(JobInfo* first, JobInfo* last);
    void ScheduleDependencies(JobGroupID dependency, JobInfo* first, JobInfo* last);
    void ScheduleDependencyCompletedJobList(AtomicNode* list);
    bool Exec(JobInfo* job, int64_t finishTag, uint32_t decrement);
    int Steal(JobGroup* group, AtomicNode* head, int64_t tag, uint32_t decrement, bool runNow);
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
    std::atomic<uint64_t> m_ActiveWord{0};
    std::atomic<int> m_ShutdownMode{kShutdownNone};
    core::string m_Prefix;
    core::string m_Name;
    bool m_Flag1;
    bool m_UseJobIndices;
};

JobQueue* CreateJobQueue(const char* prefix, const char* name, int workerCount, bool useJobIndices);
void DestroyJobQueue();
JobQueue* GetJobQueue();
bool JobQueueCreated();
// The worker count CreateJobQueue would use for a request (−1: automatic).
int ResolveJobQueueWorkerCount(int requested, bool useJobIndices);

namespace ThreadJobIndex
{
    int AllocActiveJobIndex(int flags);
    void FreeActiveJobIndex();
    int GetActiveJobIndex();
    // Replaces the calling thread's value without taking or freeing an index.
    void SetActiveJobIndexValue(int value);
}
