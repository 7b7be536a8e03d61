/*
 * Tests the public job functions, both with a running job system and without one. The fixture's
 * Create sets the processor count and boot options before it starts the system, and keeps the
 * startup log lines for checking. TearDown undoes all of that, so a test using the fixture calls
 * Create first. Most tests share one counter that grows from step to step, so each expected value
 * includes the jobs of the steps before it. The block range checks are plain arithmetic and need
 * no workers.
 */
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/Jobs.h"
#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Misc/SystemInfo.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JobsTestsFile
{

namespace
{
    struct Counter { std::atomic<int> value{0}; };
    void Increment(void* user) { ++static_cast<Counter*>(user)->value; }

    class JobSystemTest : public ::testing::Test
    {
    protected:
        // The override and the boot options must be in place before CreateJobSystem, since the
        // worker count is settled there. A null `workerCount` leaves the option out entirely.
        void Create(const char* workerCount, int processors)
        {
            systeminfo::SetProcessorCountOverride(processors);
            if (workerCount != nullptr)
            {
                const char* params[] = { "-job-worker-count", workerCount };
                BootConfig::Init(params, 2);
            }
            else
            {
                BootConfig::Init(nullptr, 0);
            }
            ScopedLogCapture capture;
            JobSystem::CreateJobSystem();
            // Copied while the capture still exists, so that tests can search the startup messages
            // after it has ended.
            m_Lines = capture.GetLines();
        }
        // Stops the threads before destroying the system, then resets the boot options and the
        // override, which are global and would leak into the next test.
        void TearDown() override
        {
            JobSystem::ShutdownJobThreads();
            JobSystem::DestroyJobSystem();
            BootConfig::Init(nullptr, 0);
            systeminfo::SetProcessorCountOverride(0);
        }
        std::vector<std::string> m_Lines;
        bool Logged(const char* text) const
        {
            for (const std::string& l : m_Lines)
                if (l.find(text) != std::string::npos)
                    return true;
            return false;
        }
    };
}

TEST_F(JobSystemTest, WorkerCountFromBootOptionValid)
{
    Create("3", 6);
    EXPECT_EQ(JobSystem::GetJobQueueWorkerThreadCount(), 3);
    EXPECT_TRUE(Logged("JobSystem: Creating JobQueue using job-worker-count value 3"));
    ASSERT_NE(GetBackgroundJobQueue(), nullptr);
    EXPECT_EQ(GetBackgroundJobQueue()->GetWorkerQueue().GetWorkerThreadCount(), 16);
}

TEST_F(JobSystemTest, WorkerCountFromBootOptionTooLargeIsClamped)
{
    Create("6", 6);
    // Six processors allow at most five workers, so a request for six is cut to five.
    EXPECT_EQ(JobSystem::GetJobQueueWorkerThreadCount(), 5);
    EXPECT_TRUE(Logged("JobSystem: Invalid job-worker-count value 6 must be between 1->5"));
    EXPECT_TRUE(Logged("JobSystem: Clamping job-worker-count value 6 to 5"));
}

TEST_F(JobSystemTest, WorkerCountFromBootOptionZeroIsAutomatic)
{
    Create("0", 4);
    // Zero is reported as invalid but is not clamped to the lower limit of 1. It falls back to the
    // automatic count, 4 - 1 = 3.
    EXPECT_EQ(JobSystem::GetJobQueueWorkerThreadCount(), 3);
    EXPECT_TRUE(Logged("JobSystem: Invalid job-worker-count value 0 must be between 1->3"));
    EXPECT_FALSE(Logged("Clamping"));
}

TEST_F(JobSystemTest, WorkerCountWithoutBootOptionOnOneProcessor)
{
    Create(nullptr, 1);
    EXPECT_EQ(JobSystem::GetJobQueueWorkerThreadCount(), 1);
    // Without the option nothing is invalid or overridden, so startup must log nothing.
    EXPECT_TRUE(m_Lines.empty());
}

TEST_F(JobSystemTest, FencesScheduleWaitAndJoin)
{
    Create("3", 8);
    Counter counter;
    JobFence fence;
    ScheduleJobInternal(fence, Increment, &counter);
    EXPECT_FALSE(fence.IsNull());
    JobFence second;
    ScheduleJobDependsInternal(second, Increment, &counter, fence, kJobPriorityHigh);
    // Waits on `second` alone. Its dependency on `fence` means both jobs have run by the time this
    // returns.
    CompleteFenceInternal(second);
    EXPECT_TRUE(second.IsNull());
    // `fence` was never cleared. It still holds its id, and that id reads as done.
    EXPECT_TRUE(IsFenceDone(fence));
    EXPECT_EQ(counter.value.load(), 2);

    // Scheduling into a fence that is still set completes it first.
    ScheduleJobInternal(fence, Increment, &counter);
    ScheduleJobInternal(fence, Increment, &counter);
    // One wait covers both jobs, because the second schedule call already waited for the first.
    CompleteFenceInternal(fence);
    EXPECT_EQ(counter.value.load(), 4);

    Job jobs[3] = { { Increment, &counter }, { Increment, &counter }, { Increment, &counter } };
    JobFence different;
    ScheduleDifferentJobsConcurrent(different, jobs, 0);
    EXPECT_TRUE(different.IsNull()) << "no jobs: the fence keeps its value";
    ScheduleDifferentJobsConcurrent(different, jobs, 3);
    CompleteFenceInternal(different, JobQueue::kDontWorkSteal);
    EXPECT_EQ(counter.value.load(), 7);

    JobFence parts[3];
    for (JobFence& p : parts)
        ScheduleJobInternal(p, Increment, &counter);
    SyncFences(parts, 3);
    for (JobFence& p : parts)
        EXPECT_TRUE(IsFenceDone(p));
    EXPECT_EQ(counter.value.load(), 10);

    JobFence joined;
    ScheduleMultiDependencyJob(joined, parts, 0, kMemTempJobAlloc);
    EXPECT_TRUE(joined.IsNull());
    // A single dependency needs no join job: the result is simply that fence's own id.
    ScheduleMultiDependencyJob(joined, parts, 1, kMemTempJobAlloc);
    EXPECT_TRUE(joined == parts[0]);
    // All three parts finished long ago, and a join over finished fences must still complete.
    ScheduleMultiDependencyJob(joined, parts, 3, kMemTempJobAlloc);
    CompleteFenceInternal(joined);

    std::vector<std::atomic<int>> hits(100000);
    JobFence forEach;
    ScheduleJobForEachInternal(forEach, [](void* user, unsigned i) { ++(*static_cast<std::vector<std::atomic<int>>*>(user))[i]; }, &hits, int(hits.size()));
    CompleteFenceInternal(forEach);
    int wrong = 0;
    for (auto& h : hits)
        wrong += h.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_TRUE(IsFenceDone(JobFence()));
}

// Tools and tests that never start a job system still schedule work (the
// culling and extraction code always does): it runs at once on the calling
// thread, every fence stays null and waiting on it returns.
TEST(JobsWithoutJobSystem, ScheduledWorkRunsInPlace)
{
    // Stops the test at once if a queue exists, as jobs would then run on workers and the plain
    // ints below would be raced on.
    ASSERT_EQ(GetJobQueue(), nullptr);
    Counter counter;
    JobFence fence;
    ScheduleJobInternal(fence, Increment, &counter);
    EXPECT_EQ(counter.value.load(), 1);
    EXPECT_TRUE(fence.IsNull());
    ScheduleJobDependsInternal(fence, Increment, &counter, JobFence());
    EXPECT_TRUE(ScheduleJobWithoutFence(Increment, &counter).IsNull());
    EXPECT_EQ(counter.value.load(), 3);

    Job jobs[2] = { { Increment, &counter }, { Increment, &counter } };
    ScheduleDifferentJobsConcurrent(fence, jobs, 2);
    EXPECT_EQ(counter.value.load(), 5);

    // Plain ints and a plain bool are enough, because everything runs on the calling thread.
    struct ForEach { std::vector<int> hits = std::vector<int>(5); bool completedAfterAll = false; } each;
    ScheduleJobForEachInternal(
        fence, [](void* user, unsigned i) { ++static_cast<ForEach*>(user)->hits[i]; }, &each, 5,
        [](void* user) {
            ForEach* e = static_cast<ForEach*>(user);
            e->completedAfterAll = std::count(e->hits.begin(), e->hits.end(), 1) == 5;
        });
    EXPECT_EQ(each.hits, std::vector<int>(5, 1));
    EXPECT_TRUE(each.completedAfterAll);
    EXPECT_TRUE(fence.IsNull());

    JobBatchDispatcher dispatcher(0, -1);
    dispatcher.ScheduleJobDependsInternal(fence, Increment, &counter, JobFence());
    // The earlier loop left every entry at 1, so without this reset the second loop would end at
    // 2.
    each.hits.assign(5, 0);
    dispatcher.ScheduleJobForEachInternal(fence, [](void* user, unsigned i) { ++static_cast<ForEach*>(user)->hits[i]; }, &each, 5, nullptr, JobFence());
    dispatcher.KickJobs();
    EXPECT_EQ(counter.value.load(), 6);
    EXPECT_EQ(each.hits, std::vector<int>(5, 1));

    JobFence parts[2];
    JobFence joined;
    // Joining only null fences gives a null fence, and waiting on it returns at once.
    ScheduleMultiDependencyJob(joined, parts, 2, kMemTempJobAlloc);
    EXPECT_TRUE(joined.IsNull());
    CompleteFenceInternal(joined);
    SyncFences(parts, 2);
    EXPECT_TRUE(IsFenceDone(joined));
}

// Syncing a list that mixes null, finished and running fences returns once
// every job has run, and leaves the fences as they were.
TEST_F(JobSystemTest, SyncFencesWaitsForEveryJobAmongNullAndDoneFences)
{
    Create("2", 4);
    struct Slow
    {
        std::atomic<int> done{0};
    } slow;
    auto job = [](void* user) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++static_cast<Slow*>(user)->done;
    };
    // Entries 0 and 2 stay null, 1 and 3 get running jobs, and 4 gets a copy of a finished fence.
    JobFence fences[5];
    ScheduleJobInternal(fences[1], job, &slow);
    CompleteFenceInternal(fences[1]);
    ScheduleJobInternal(fences[1], job, &slow);
    ScheduleJobInternal(fences[3], job, &slow);
    JobFence finished;
    ScheduleJobInternal(finished, job, &slow);
    // Waits without clearing, so that `finished` still has an id to copy into the list.
    SyncFenceNoClear(finished);
    fences[4] = finished;
    SyncFences(fences, 5);
    // Four jobs ran: two through `fences[1]`, one through `fences[3]` and one through `finished`.
    EXPECT_EQ(slow.done.load(), 4);
    EXPECT_TRUE(IsFenceDone(fences[1]));
    EXPECT_TRUE(IsFenceDone(fences[3]));
    EXPECT_TRUE(fences[0].IsNull());
    EXPECT_FALSE(fences[1].IsNull());
    // Syncing finished fences again must return, as must an empty list and a null list with a
    // nonzero count.
    SyncFences(fences, 5);
    SyncFences(fences, 0);
    SyncFences(nullptr, 3);
}

TEST_F(JobSystemTest, BatchDispatcherKicksAtItsBatchSize)
{
    Create("3", 8);
    Counter counter;
    JobBatchDispatcher dispatcher(kJobPriorityNormal, 4);
    JobFence fences[4];
    for (int i = 0; i < 3; ++i)
        dispatcher.ScheduleJobDependsInternal(fences[i], Increment, &counter, JobFence());
    EXPECT_EQ(dispatcher.GetCollectedCount(), 3);
    // Waiting on an unkicked batch runs it on the waiting thread.
    SyncFenceNoClear(fences[0]);
    // Only the awaited job is certain to have run by now. The other two may or may not have, so
    // the check is a lower bound.
    EXPECT_GE(counter.value.load(), 1);
    // Waiting did not reset the collected count, so this fourth job reaches the batch size and
    // releases the batch.
    dispatcher.ScheduleJobDependsInternal(fences[3], Increment, &counter, JobFence());
    EXPECT_EQ(dispatcher.GetCollectedCount(), 0) << "kicked after the fourth";
    SyncFences(fences, 4);
    EXPECT_EQ(counter.value.load(), 4);

    JobFence forEach;
    dispatcher.ScheduleJobForEachInternal(forEach, [](void* user, unsigned) { ++static_cast<Counter*>(user)->value; }, &counter, 10, nullptr, JobFence());
    EXPECT_EQ(dispatcher.GetCollectedCount(), 0) << "ten jobs exceed the batch size at once";
    CompleteFenceInternal(forEach);
    EXPECT_EQ(counter.value.load(), 14);

    JobFence joined;
    JobFence pending;
    dispatcher.ScheduleJobDependsInternal(pending, Increment, &counter, JobFence());
    // `pending` is still held by the dispatcher here. Passing the dispatcher along lets the join
    // be made from work that has not been kicked yet.
    ScheduleMultiDependencyJob(joined, dispatcher, &pending, 1, kMemTempJobAlloc);
    CompleteFenceInternal(joined);
    EXPECT_EQ(counter.value.load(), 15);
}

TEST_F(JobSystemTest, JobCountsFollowTheWorkers)
{
    Create("5", 8);
    struct Case { int n; int m; int expected; };
    // The count is indices divided by the minimum, up to a limit that is 12 with five workers:
    // 1000 / 10 = 100 is cut to 12, while 20 / 10 stays at 2. No indices give no jobs.
    const Case cases[] = { { 1000, 10, 12 }, { 20, 10, 2 }, { 100000, 1, 12 }, { 0, 10, 0 } };
    for (const Case& c : cases)
        EXPECT_EQ(CalculateJobCountWithMinIndicesPerJob(c.n, c.m), c.expected) << c.n << "/" << c.m;
}

TEST(BlockRanges, SplitsAndEdgeCases)
{
    BlockRange ranges[16];
    ASSERT_EQ(ConfigureBlockRanges(ranges, 10, 3), 3);
    // Start and size of each range: four, four, and the two indices that remain.
    const uint64_t expected[3][2] = { { 0, 4 }, { 4, 4 }, { 8, 2 } };
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(ranges[i].startIndex, expected[i][0]);
        EXPECT_EQ(ranges[i].rangeSize, expected[i][1]);
        EXPECT_EQ(ranges[i].rangesTotal, 3u);
    }
    EXPECT_EQ(ConfigureBlockRanges(ranges, 0, 3), 0);
    EXPECT_EQ(ConfigureBlockRanges(ranges, 10, 0), 0) << "no division by zero";
    // More jobs than indices would leave empty ranges, so the result drops to one range per index.
    EXPECT_EQ(ConfigureBlockRanges(ranges, 2, 5), 2);
    EXPECT_EQ(CalculateJobCountWithMinIndicesPerJob(1000, 10), 1) << "no job system: one job";

    // Sets the ranges up again, since the call with two indices wrote over the first entries.
    ConfigureBlockRanges(ranges, 10, 3);
    // The total follows from the last range alone: start 8 plus size 2 is 10.
    EXPECT_EQ(BlockRangeInternal::GetSizeFromLastBlockRange(ranges, 3), 10);
    EXPECT_EQ(BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0), 9);
    EXPECT_EQ(ranges[2].rangeSize, 1u);
    EXPECT_EQ(BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0), 8);
    // The last range is empty after 9 and 8, so this index comes from the end of the range before
    // it.
    EXPECT_EQ(BlockRangeInternal::PopLastNodeIndex(ranges, 3, 0), 7);
    // `ranges[1]` still holds indices 4 to 6, but a floor of 1 keeps the pop out of it, and
    // `ranges[2]` is empty.
    EXPECT_EQ(BlockRangeInternal::PopLastNodeIndex(ranges, 3, 1), -1) << "nothing above the floor";

    BlockRangeJob jobs[8] = {};
    BlockRangeBalancedWorkload workload;
    workload.jobs = jobs;
    workload.maxIndicesPerJob = 4;
    dynamic_array<BlockRange> cut(kMemTest);
    dynamic_array<int> groups(kMemTest);
    // With at most four indices per job, the group of six puts four in job 0 and two in job 1. The
    // group of three then puts two in job 1 and one in job 2.
    WorkloadAddResult a = AddGroupToWorkload(workload, 6, cut, groups);
    WorkloadAddResult b = AddGroupToWorkload(workload, 3, cut, groups);
    EXPECT_EQ(a.firstRange, 0);
    EXPECT_EQ(a.rangesAdded, 2);
    EXPECT_EQ(b.firstRange, 2);
    EXPECT_EQ(b.rangesAdded, 2);
    ASSERT_EQ(cut.size(), 4u);
    // Start indices count within the group, so the second piece of the first group begins at 4.
    EXPECT_EQ(cut[1].startIndex, 4u);
    EXPECT_EQ(cut[1].rangeSize, 2u);
    EXPECT_EQ(cut[2].rangeSize, 2u) << "fills the second job up to its maximum";
    EXPECT_EQ(cut[3].rangeSize, 1u);
    // Each range has an entry naming its group; the fourth range belongs to the second group,
    // number 1.
    EXPECT_EQ(groups[3], 1);
    EXPECT_EQ(workload.groupCount, 2u);
    EXPECT_EQ(jobs[0].rangeCount, 1u);
    // Job 1 holds ranges from two different groups: the end of the first and the start of the
    // second.
    EXPECT_EQ(jobs[1].rangeCount, 2u);
}

// A thread that sees a fence done through the query (without waiting on it)
// must see every plain write its jobs made, for one job and for a group of
// many. The writes are deliberately not atomic: under ThreadSanitizer a
// missing order between the jobs' completion and the query is reported.
TEST_F(JobSystemTest, PollingAFenceDoneMakesItsJobsWritesVisible)
{
    Create("3", 8);
    struct Block { uint64_t words[64]; };
    // Static, so that the captureless lambdas can reach the data without user data.
    static Block single;
    static Block many[16];
    for (int round = 0; round < 200; ++round)
    {
        JobFence fence;
        ScheduleJobInternal(fence, [](void*) {
            for (int i = 0; i < 64; ++i)
                single.words[i] = uint64_t(i) * 3 + 1;
        }, nullptr);
        JobFence forEach;
        ScheduleJobForEachInternal(forEach, [](void*, unsigned index) {
            // Each index writes only its own block, so the jobs never touch each other's words.
            for (int i = 0; i < 64; ++i)
                many[index].words[i] = uint64_t(index) * 1000 + uint64_t(i);
        }, nullptr, 16);
        // Polls on purpose. A wait would bring its own ordering and hide a query that lacks it.
        while (!IsFenceDone(fence) || !IsFenceDone(forEach))
            std::this_thread::yield();
        uint64_t wrong = 0;
        for (int i = 0; i < 64; ++i)
            wrong += single.words[i] != uint64_t(i) * 3 + 1;
        for (unsigned index = 0; index < 16; ++index)
            for (int i = 0; i < 64; ++i)
                wrong += many[index].words[i] != uint64_t(index) * 1000 + uint64_t(i);
        ASSERT_EQ(wrong, 0u) << "round " << round;
        // Wipes the results so that values left from this round cannot pass for the next round's
        // writes.
        std::memset(&single, 0, sizeof(single));
        std::memset(many, 0, sizeof(many));
        // Both fences were seen done above, so dropping the ids without a wait leaves no job
        // running.
        ClearFenceWithoutSync(fence);
        ClearFenceWithoutSync(forEach);
    }
}
} // namespace JobsTestsFile
