#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/SystemInfo.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Threads/Mutex.h"

#include <algorithm>

JobBatchDispatcher* gBatchScheduler = nullptr;

namespace
{
    BootConfig::ParameterData<int> jobWorkerCountParameter("job-worker-count", -1);
    int s_JobQueueThreadCountRequest = 0;
    bool s_JobWorkerCountExplicit = false;
    Mutex s_JobQueueSetThreadCount;
    profiling::Marker s_CombineJobResults(24, "CombineJobResults", 0);

    JobQueue::JobQueuePriority QueuePriority(int priority) { return JobQueue::JobQueuePriority(priority & 1); }

    JobGroupID DefaultDependency(JobQueue* queue, int priority)
    {
        return (priority & kJobPriorityNoDefaultDependency) ? JobGroupID() : queue->GetRootGroupID();
    }

    // Without a job system (tools, tests, a host that never started one)
    // scheduled work runs at once on the calling thread and the fence stays
    // null: callers then wait on nothing and see every result.
    void RunForEachInPlace(JobForEachFunc function, void* userData, int count, JobFunc completion)
    {
        for (int i = 0; i < count; ++i)
            function(userData, unsigned(i));
        if (completion != nullptr)
            completion(userData);
    }

    void CompleteIfSet(JobFence& fence)
    {
        if (!fence.IsNull())
        {
            if (JobQueue* queue = GetJobQueue())
                queue->WaitForJobGroupID(fence, JobQueue::kWorkStealAndRun);
            fence = JobFence();
        }
    }
}

// ---- job system ----------------------------------------------------------------

void JobSystem::CreateJobSystem()
{
    int count = jobWorkerCountParameter.Get();
    if (count != -1)
    {
        int processors = systeminfo::GetUsableProcessorCount();
        if (count >= 1 && count < processors)
        {
            DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, "JobSystem: Creating JobQueue using job-worker-count value %d\n", count);
        }
        else
        {
            DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, "JobSystem: Invalid job-worker-count value %d must be between %d->%d\n", count, 1, processors - 1);
            if (count < processors)
            {
                count = -1;
            }
            else
            {
                DebugStringToFileFormatted(kLog, __FILE__, __LINE__, 0, "JobSystem: Clamping job-worker-count value %d to %d\n", count, processors - 1);
                count = processors - 1;
            }
        }
    }
    s_JobWorkerCountExplicit = count != -1;
    JobQueue* queue = CreateJobQueue("Job", "Worker", count, true);
    CreateBackgroundJobQueue();
    gBatchScheduler = ZELTO_NEW(JobBatchDispatcher, kMemJobScheduler)(0, -1);
    s_JobQueueThreadCountRequest = queue->GetWorkerThreadCount();
    (void)s_JobQueueSetThreadCount;
}

void JobSystem::ShutdownJobThreads()
{
    if (gBatchScheduler != nullptr)
        gBatchScheduler->KickJobs();
    if (JobQueue* queue = GetJobQueue())
        queue->Shutdown(JobQueue::kShutdownImmediate);
    if (BackgroundJobQueue* background = GetBackgroundJobQueue())
        background->Shutdown();
}

void JobSystem::DestroyJobSystem()
{
    ZELTO_DELETE(gBatchScheduler, kMemJobScheduler);
    DestroyBackgroundJobQueue();
    DestroyJobQueue();
}

int JobSystem::GetJobQueueWorkerThreadCount()
{
    JobQueue* queue = GetJobQueue();
    return queue ? queue->GetWorkerThreadCount() : 0;
}

// ---- scheduling ----------------------------------------------------------------

void ScheduleJobInternal(JobFence& fence, JobFunc function, void* userData, int priority)
{
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        function(userData);
        return;
    }
    fence = queue->ScheduleJob(function, userData, DefaultDependency(queue, priority), QueuePriority(priority));
}

void ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn, int priority)
{
    JobFence dependency = dependsOn;
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        function(userData);
        return;
    }
    if (dependency.IsNull())
        dependency = DefaultDependency(queue, priority);
    fence = queue->ScheduleJob(function, userData, dependency, QueuePriority(priority));
}

JobGroupID ScheduleJobWithoutFence(JobFunc function, void* userData, int priority)
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        function(userData);
        return JobGroupID();
    }
    return queue->ScheduleJob(function, userData, DefaultDependency(queue, priority), QueuePriority(priority));
}

void ScheduleDifferentJobsConcurrentDepends(JobFence& fence, const Job* jobs, int count, const JobFence& dependsOn, int priority)
{
    if (count <= 0 || jobs == nullptr)
        return;
    JobFence dependency = dependsOn;
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        for (int i = 0; i < count; ++i)
            jobs[i].function(jobs[i].userData);
        return;
    }
    if (dependency.IsNull())
        dependency = DefaultDependency(queue, priority);
    JobGroup* group = queue->CreateGroup(count, dependency);
    uint32_t i = 0;
    for (AtomicNode* n = group->list.Peek(); n != nullptr; n = n->Next(), ++i)
    {
        // Each job calls its own function; the records are the caller's.
        JobInfo* job = static_cast<JobInfo*>(n);
        job->function = reinterpret_cast<void*>(jobs[i].function);
        job->userData = jobs[i].userData;
        job->indexWord = i | JobInfo::kDifferentJobs;
    }
    fence = queue->ScheduleGroup(group, QueuePriority(priority));
}

void ScheduleDifferentJobsConcurrent(JobFence& fence, const Job* jobs, int count, int priority)
{
    ScheduleDifferentJobsConcurrentDepends(fence, jobs, count, JobFence(), priority);
}

void ScheduleJobForEachDependsInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, const JobFence& dependsOn, JobFunc completion, int priority)
{
    JobFence dependency = dependsOn;
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        RunForEachInPlace(function, userData, count, completion);
        return;
    }
    if (dependency.IsNull())
        dependency = DefaultDependency(queue, priority);
    fence = queue->ScheduleJobsForEach(function, userData, count, completion, dependency, QueuePriority(priority));
}

void ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion, int priority)
{
    ScheduleJobForEachDependsInternal(fence, function, userData, count, JobFence(), completion, priority);
}

void CompleteFenceInternal(JobFence& fence, WorkStealMode mode)
{
    if (!fence.IsNull())
    {
        if (JobQueue* queue = GetJobQueue())
            queue->WaitForJobGroupID(fence, mode);
    }
    fence = JobFence();
}

void SyncFenceNoClear(const JobFence& fence)
{
    if (fence.IsNull())
        return;
    if (JobQueue* queue = GetJobQueue())
        queue->WaitForJobGroupID(fence, JobQueue::kWorkStealAndRun);
}

void SyncFences(const JobFence* fences, int count)
{
    if (count <= 0 || fences == nullptr)
        return;
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
        return;
    // Waiting on each in turn ends when all are done, as a joining job
    // would, without scheduling that job and waking a worker for it (the
    // render loop syncs a few fences, most of them done or null, per camera).
    for (int i = 0; i < count; ++i)
        if (!fences[i].IsNull())
            queue->WaitForJobGroupID(fences[i], JobQueue::kWorkStealAndRun);
}

bool IsFenceDone(const JobFence& fence)
{
    if (GetJobQueue() == nullptr || fence.IsNull())
        return true;
    return JobQueue::HasJobGroupIDCompleted(fence);
}

bool CompleteManualJobFence(JobFence& fence)
{
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr || !queue->CompleteManualJobFenceGroup(fence))
        return false;
    fence = JobFence();
    return true;
}

namespace
{
    bool IsMultiDependencyJobRequired(JobFence& fence, const JobFence* fences, int count)
    {
        if (count <= 0 || fences == nullptr)
        {
            fence = JobFence();
            return false;
        }
        for (int i = 1; i < count; ++i)
        {
            if (!(fences[i] == fences[0]))
                return true;
        }
        fence = fences[0];
        return false;
    }
}

void ScheduleMultiDependencyJob(JobFence& fence, const JobFence* fences, int count, MemLabelId label)
{
    if (!IsMultiDependencyJobRequired(fence, fences, count))
        return;
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        fence = JobFence(); // every job already ran in place
        return;
    }
    fence = queue->ScheduleJobMultipleDependencies(nullptr, nullptr, fences, count, label);
}

void ScheduleMultiDependencyJob(JobFence& fence, JobBatchDispatcher& dispatcher, const JobFence* fences, int count, MemLabelId label)
{
    dispatcher.KickJobs();
    ScheduleMultiDependencyJob(fence, fences, count, label);
}

// ---- batch dispatcher --------------------------------------------------------

JobBatchDispatcher::JobBatchDispatcher(int priority, int batchSize)
{
    JobQueue* queue = GetJobQueue();
    m_DefaultDependency = (queue != nullptr && !(priority & kJobPriorityNoDefaultDependency)) ? queue->GetRootGroupID() : JobGroupID();
    if (batchSize == -2)
        batchSize = std::max(1, queue ? queue->GetWorkerThreadCount() : 1);
    m_BatchSize = batchSize;
}

JobBatchDispatcher::~JobBatchDispatcher()
{
    if (m_Collected > 0)
        KickJobs();
}

void JobBatchDispatcher::HandleJobKickInternal(JobQueue*, JobFence& fence, JobGroup* group, int jobCount)
{
    if (m_First == nullptr)
        m_First = group;
    m_Last = group;
    fence = JobQueue::GetJobGroupID(group);
    m_Collected += jobCount;
    if (m_BatchSize != -1 && m_Collected >= m_BatchSize)
        KickJobs();
}

void JobBatchDispatcher::ScheduleJobDependsInternal(JobFence& fence, JobFunc function, void* userData, const JobFence& dependsOn)
{
    JobFence dependency = dependsOn;
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        function(userData);
        return;
    }
    JobGroup* group = queue->CreateJobBatch(function, userData, dependency.IsNull() ? m_DefaultDependency : dependency, m_Last);
    HandleJobKickInternal(queue, fence, group, 1);
}

void JobBatchDispatcher::ScheduleJobForEachInternal(JobFence& fence, JobForEachFunc function, void* userData, int count, JobFunc completion, const JobFence& dependsOn)
{
    if (count <= 0)
        return;
    JobFence dependency = dependsOn;
    CompleteIfSet(fence);
    JobQueue* queue = GetJobQueue();
    if (queue == nullptr)
    {
        RunForEachInPlace(function, userData, count, completion);
        return;
    }
    JobGroup* group = queue->CreateForEachJobBatch(function, userData, count, completion, dependency.IsNull() ? m_DefaultDependency : dependency, m_Last);
    HandleJobKickInternal(queue, fence, group, count);
}

void JobBatchDispatcher::KickJobs()
{
    if (m_First != nullptr && m_Collected >= 1)
    {
        if (JobQueue* queue = GetJobQueue())
            queue->ScheduleGroups(m_First, m_Last);
    }
    m_Collected = 0;
    m_First = nullptr;
    m_Last = nullptr;
}

// ---- block ranges ----------------------------------------------------------------

int CalculateJobCountWithMinIndicesPerJob(int indexCount, int minIndicesPerJob)
{
    int workers = JobSystem::GetJobQueueWorkerThreadCount();
    if (workers == 0)
        return 1;
    if (minIndicesPerJob < 1)
        minIndicesPerJob = 1;
    int byIndices = int((int64_t(indexCount) + minIndicesPerJob - 1) / minIndicesPerJob);
    return std::min({ 2 * workers + 2, byIndices, 16 });
}

int ConfigureBlockRanges(BlockRange* ranges, int indexCount, int jobCount)
{
    if (ranges == nullptr)
        return 0;
    // Zero jobs or zero items must not divide by zero: one empty range.
    if (indexCount <= 0 || jobCount <= 0)
    {
        ranges[0] = BlockRange{ 0, 0, 0 };
        return 0;
    }
    int per = (indexCount + jobCount - 1) / jobCount;
    int count = (indexCount - 1 + per) / per;
    for (int i = 0; i < count; ++i)
    {
        ranges[i].startIndex = uint64_t(i) * uint64_t(per);
        ranges[i].rangeSize = (i == count - 1) ? uint64_t(indexCount - i * per) : uint64_t(per);
        ranges[i].rangesTotal = uint64_t(count);
    }
    return count;
}

int ConfigureBlockRangesWithMinIndicesPerJob(BlockRange* ranges, int indexCount, int minIndicesPerJob)
{
    int jobs = CalculateJobCountWithMinIndicesPerJob(indexCount, minIndicesPerJob);
    return ConfigureBlockRanges(ranges, indexCount, std::max(jobs, 1));
}

int BlockRangeInternal::GetSizeFromLastBlockRange(const BlockRange* ranges, int count)
{
    for (int i = count - 1; i >= 0; --i)
        if (ranges[i].rangeSize != 0)
            return int(ranges[i].startIndex + ranges[i].rangeSize);
    return 0;
}

int BlockRangeInternal::PopLastNodeIndex(BlockRange* ranges, int count, int floor)
{
    for (int i = count - 1; i > floor; --i)
    {
        if (ranges[i].rangeSize != 0)
        {
            --ranges[i].rangeSize;
            return int(ranges[i].startIndex + ranges[i].rangeSize);
        }
    }
    return -1;
}

WorkloadAddResult AddGroupToWorkload(BlockRangeBalancedWorkload& workload, int indexCount, dynamic_array<BlockRange>& ranges, dynamic_array<int>& groupIndices)
{
    WorkloadAddResult result{ int(ranges.size()), 0 };
    uint64_t cut = 0;
    uint64_t remaining = indexCount > 0 ? uint64_t(indexCount) : 0;
    if (workload.maxIndicesPerJob == 0 || workload.jobs == nullptr)
        remaining = 0;
    while (remaining > 0)
    {
        if (workload.indicesInCurrentJob >= workload.maxIndicesPerJob)
        {
            ++workload.currentJob;
            workload.jobs[workload.currentJob].firstRange = ranges.size();
            workload.jobs[workload.currentJob].rangeCount = 0;
            workload.indicesInCurrentJob = 0;
        }
        uint64_t take = std::min(workload.maxIndicesPerJob - workload.indicesInCurrentJob, remaining);
        ranges.push_back(BlockRange{ cut, take, 0 });
        groupIndices.push_back(int(workload.groupCount));
        ++workload.jobs[workload.currentJob].rangeCount;
        workload.indicesInCurrentJob += take;
        cut += take;
        remaining -= take;
        ++result.rangesAdded;
    }
    ++workload.groupCount;
    return result;
}
