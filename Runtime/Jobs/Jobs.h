/*
 * Declares how work reaches the queue: a schedule call stores an id in a JobFence, and that fence
 * is then waited on, polled, or passed as `dependsOn` to order later work. JobBatchDispatcher sits
 * in between when many small jobs should be released together. The block range helpers don't
 * schedule anything; they split an index count into ranges that for-each jobs can work through.
 */
#pragma once
// The job system's public face: fences, scheduling single jobs, lists of
// different jobs and parallel-for jobs, batch dispatching and block ranges.
#include "Runtime/Jobs/JobQueue.h"
#include <cstddef>
#include <cstdint>

// A plain id value, so a copied fence names the same work. A default-constructed fence is null and
// counts as done.
typedef JobGroupID JobFence;

enum JobPriority
{
    kJobPriorityNormal = 0,
    kJobPriorityHigh = 1,
    kJobPriorityNoDefaultDependency = 2,  // a job naming no fence gets no dependency at all
};

typedef JobQueue::JobQueueWorkStealMode WorkStealMode;

struct Job
{
    JobFunc function;
    void* userData;
};

struct BlockRange
{
    // Ten indices cut for three jobs give start and size pairs of 0/4, 4/4 and 8/2, with
    // `rangesTotal` 3 in each entry.
    uint64_t startIndex;
    uint64_t rangeSize;
    uint64_t rangesTotal;
};

namespace JobSystem
{
    void CreateJobSystem();
    void ShutdownJobThreads();
    void DestroyJobSystem();
    int GetJobQueueWorkerThreadCount();
}

void ScheduleJobInternal(JobFence& fence, JobFunc function, void* userData, int priority = kJobPriorityNormal);
void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn, int priority = kJobPriorityNormal);
JobGroupID ScheduleJobWithoutFence(JobFunc function, void* userData, int priority = kJobPriorityNormal);
void ScheduleDifferentJobsConcurrent(JobFence& fence, const Job* jobs, int count, int priority = kJobPriorityNormal);
void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const Job* jobs, int count, const JobFence& dependsOn, int priority = kJobPriorityNormal);
void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion = nullptr, int priority = kJobPriorityNormal);
void ScheduleJobForEachDependsInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, const JobFence& dependsOn, JobFunc completion = nullptr, int priority = kJobPriorityNormal);

// Waits and then nulls the fence, while SyncFenceNoClear and SyncFences leave the ids in place.
void CompleteFenceInternal(JobFence& fence, WorkStealMode mode = JobQueue::kWorkStealAndRun);
void SyncFenceNoClear(const JobFence& fence);
void SyncFences(const JobFence* fences, int count);
bool IsFenceDone(const JobFence& fence);
// Only forgets the id. The job may still be running, so its user data must stay alive until
// completion is known some other way.
inline void ClearFenceWithoutSync(JobFence& fence) { fence = JobFence(); }
bool CompleteManualJobFence(JobFence& fence);

class JobBatchDispatcher;
void ScheduleMultiDependencyJob(JobFence& fence, const JobFence* fences, int count, MemLabelId label);
void ScheduleMultiDependencyJob(JobFence& fence, JobBatchDispatcher& dispatcher, const JobFence* fences, int count, MemLabelId label);

// Collects jobs and releases them together (on KickJobs, at the batch size,
// or when destroyed).
class JobBatchDispatcher
{
public:
    explicit JobBatchDispatcher(int priority = kJobPriorityNormal, int batchSize = -2);
    ~JobBatchDispatcher();
    // A copy would hold the same collected groups, and both destructors would release them.
    JobBatchDispatcher(const JobBatchDispatcher&) = delete;
    JobBatchDispatcher& operator=(const JobBatchDispatcher&) = delete;

    void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn);
    void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion, const JobFence& dependsOn);
    void KickJobs();
    int GetCollectedCount() const { return m_Collected; }

private:
    void HandleJobKickInternal(JobQueue* queue, JobFence& fence, JobGroup* group, int jobCount);

    JobGroup* m_First = nullptr;
    JobGroup* m_Last = nullptr;
    JobGroupID m_DefaultDependency;
    int32_t m_BatchSize;
    // Counts jobs, not calls: a for-each over ten indices adds ten.
    int32_t m_Collected = 0;
};

extern JobBatchDispatcher* gBatchScheduler;

int CalculateJobCountWithMinIndicesPerJob(int indexCount, int minIndicesPerJob);
// Returns how many ranges it made, which can be fewer than `jobCount`: two indices for five jobs
// give 2, and zero indices or zero jobs give 0.
int ConfigureBlockRanges(BlockRange* ranges, int indexCount, int jobCount);
int ConfigureBlockRangesWithMinIndicesPerJob(BlockRange* ranges, int indexCount, int minIndicesPerJob);

namespace BlockRangeInternal
{
    int GetSizeFromLastBlockRange(const BlockRange* ranges, int count);
    int PopLastNodeIndex(BlockRange* ranges, int count, int floor);
}

struct BlockRangeJob
{
    uint64_t firstRange;
    uint64_t rangeCount;
    uint64_t unused;
};

struct BlockRangeBalancedWorkload
{
    // The caller sets `jobs` and `maxIndicesPerJob` before the first group. The other counters
    // carry over between calls, so a new group first fills up the job the previous one left partly
    // full.
    uint64_t currentJob = 0;
    uint64_t indicesInCurrentJob = 0;
    uint64_t groupCount = 0;
    BlockRangeJob* jobs = nullptr;
    uint64_t maxIndicesPerJob = 0;
};

struct WorkloadAddResult
{
    // Position in the shared `ranges` array, not within the group: if the first group added two
    // ranges, the second starts at 2.
    int firstRange;
    int rangesAdded;
};

// Cuts one group's indices into ranges so that no job of the workload gets
// more than its maximum. `ranges` and `groupIndices` are appended to.
WorkloadAddResult AddGroupToWorkload(BlockRangeBalancedWorkload& workload, int indexCount, dynamic_array<BlockRange>& ranges, dynamic_array<int>& groupIndices);
