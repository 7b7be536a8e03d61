/*
 * Exercises the job queue directly, below the fence functions: scheduling, dependencies, waiting
 * with and without work stealing, manual fences, shutdown and worker counts. Most tests share a
 * fixture that gives them a fresh queue with three workers, while the shutdown and thread index
 * tests create and destroy their own. Jobs report through atomics or a locked log, and the test
 * reads the results after waiting on the last group. Short sleeps give a wrong order time to show
 * itself, and processor overrides and affinity masks are put back so that later tests see the real
 * machine.
 */
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/TestSupport/LogCapture.h"
#include "Runtime/Misc/SystemInfo.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Its own namespace: test files share translation units in unity builds.
namespace JobQueueTestsFile
{

namespace
{
    // DestroyJobQueue takes no argument, so there is one current queue, and a test using this
    // fixture must not create a second one.
    class JobQueueTest : public ::testing::Test
    {
    protected:
        void SetUp() override { m_Queue = CreateJobQueue("Job", "Worker", 3, true); }
        void TearDown() override { DestroyJobQueue(); }
        JobQueue* m_Queue = nullptr;
    };

    struct Counter
    {
        // Atomic because several workers may increment it at the same moment.
        std::atomic<int> value{0};
    };
    void Increment(void* user) { ++static_cast<Counter*>(user)->value; }

    // The mutex covers concurrent Add calls only. Tests read `order` without it, which is sound
    // only after waiting for the last job that writes.
    struct OrderLog
    {
        std::mutex mutex;
        std::vector<int> order;
        void Add(int v) { std::lock_guard<std::mutex> lock(mutex); order.push_back(v); }
    };

}

TEST_F(JobQueueTest, WorkersAreNamedAndCounted)
{
    EXPECT_EQ(m_Queue->GetWorkerThreadCount(), 3);
    EXPECT_STREQ(m_Queue->GetWorkerName(0), "Job.Worker 0");
    // Indices start at zero, so the last of three workers is number 2.
    EXPECT_STREQ(m_Queue->GetWorkerName(2), "Job.Worker 2");
}

TEST_F(JobQueueTest, ForEachCoversEveryIndexOnceAndTheCompletionRunsOnceAfterThem)
{
    struct Data
    {
        // Sized once in the constructor: atomics can be neither copied nor moved, so this vector
        // cannot grow later.
        std::vector<std::atomic<int>> hits;
        std::atomic<int> done{0};
        std::atomic<int> completions{0};
        // Starts at -1, a value `done` never has, so a completion that did not run cannot look
        // like one that saw a count.
        std::atomic<int> doneAtCompletion{-1};
        explicit Data(size_t n) : hits(n) {}
    };
    const int kCount = 20000;
    Data data(kCount);
    auto body = [](void* user, unsigned i) {
        Data* d = static_cast<Data*>(user);
        ++d->hits[i];
        ++d->done;
    };
    auto completion = [](void* user) {
        Data* d = static_cast<Data*>(user);
        // Records how many bodies had finished when the completion began. Anything below 20000
        // means it started too early.
        d->doneAtCompletion = d->done.load();
        ++d->completions;
    };
    JobGroupID id = m_Queue->ScheduleJobsForEach(body, &data, kCount, completion, m_Queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
    m_Queue->WaitForJobGroupID(id, JobQueue::kWorkStealAndRun);
    EXPECT_TRUE(JobQueue::HasJobGroupIDCompleted(id));
    // Mismatches are summed, so a broken run gives one failure instead of up to 20000.
    int wrong = 0;
    for (auto& h : data.hits)
        wrong += h.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(data.completions.load(), 1);
    EXPECT_EQ(data.doneAtCompletion.load(), kCount);
}

TEST_F(JobQueueTest, DependencyChainsRunInOrderAndAfterTheCompletion)
{
    OrderLog log;
    struct Step { OrderLog* log; int id; };
    Step steps[4] = { { &log, 1 }, { &log, 2 }, { &log, 3 }, { &log, 4 } };
    auto record = [](void* user) {
        Step* s = static_cast<Step*>(user);
        // Makes each step slow enough that a successor started too early would overtake it in the
        // log.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        s->log->Add(s->id);
    };
    JobGroupID a = m_Queue->ScheduleJob(record, &steps[0], m_Queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
    // The high priority must not let this job pass the normal one it depends on. The chain
    // alternates priorities for that reason.
    JobGroupID b = m_Queue->ScheduleJob(record, &steps[1], a, JobQueue::kHighJobPriority);
    JobGroupID c = m_Queue->ScheduleJob(record, &steps[2], b, JobQueue::kNormalJobPriority);
    JobGroupID d = m_Queue->ScheduleJob(record, &steps[3], c, JobQueue::kHighJobPriority);
    // Waiting on the last step is enough, since it cannot finish before the other three.
    m_Queue->WaitForJobGroupID(d, JobQueue::kDontWorkSteal);
    EXPECT_EQ(log.order, (std::vector<int>{ 1, 2, 3, 4 }));

    // A dependency on a finished group runs at once.
    Counter counter;
    // `a` finished long ago, yet its id must still work as a dependency.
    JobGroupID late = m_Queue->ScheduleJob(Increment, &counter, a, JobQueue::kNormalJobPriority);
    m_Queue->WaitForJobGroupID(late, JobQueue::kWorkStealAndRun);
    EXPECT_EQ(counter.value.load(), 1);
}

TEST_F(JobQueueTest, DependencyOnAnUnscheduledGroupPullsItsJobsIn)
{
    OrderLog log;
    struct Step { OrderLog* log; int id; };
    Step first{ &log, 1 }, second{ &log, 2 };
    auto record = [](void* user) { Step* s = static_cast<Step*>(user); s->log->Add(s->id); };
    // Builds a group by hand and never passes it to ScheduleGroup. Naming it as a dependency below
    // is the only thing that gets its job run.
    JobGroup* created = m_Queue->CreateGroup(1, m_Queue->GetRootGroupID());
    JobInfo* job = static_cast<JobInfo*>(created->list.Peek());
    // The unary plus turns the captureless lambda into a function pointer, as reinterpret_cast
    // cannot convert a closure object.
    job->function = reinterpret_cast<void*>(+record);
    job->userData = &first;
    job->indexWord = 0;
    JobGroupID createdId = JobQueue::GetJobGroupID(created);
    EXPECT_FALSE(JobQueue::HasJobGroupIDCompleted(createdId));
    JobGroupID after = m_Queue->ScheduleJob(record, &second, createdId, JobQueue::kNormalJobPriority);
    m_Queue->WaitForJobGroupID(after, JobQueue::kWorkStealAndRun);
    EXPECT_EQ(log.order, (std::vector<int>{ 1, 2 }));
    EXPECT_TRUE(JobQueue::HasJobGroupIDCompleted(createdId));
}

TEST_F(JobQueueTest, EmptyGroupsGiveTheNullIDAndWaitingOnItReturns)
{
    JobGroup* empty = m_Queue->CreateGroup(0, JobGroupID());
    // With no jobs there is nothing to wait for, so the caller gets a null id, which every later
    // call must accept as completed.
    JobGroupID id = m_Queue->ScheduleGroup(empty, JobQueue::kNormalJobPriority);
    EXPECT_TRUE(id.IsNull());
    m_Queue->WaitForJobGroupID(id, JobQueue::kWorkStealAndRun);
    EXPECT_TRUE(JobQueue::HasJobGroupIDCompleted(id));
    // False means the id is already done and there is no finish left to signal.
    EXPECT_FALSE(m_Queue->SignalOnFinish(id, nullptr));
}

TEST_F(JobQueueTest, JobsWaitOnOtherJobsFromWorkersAndManyThreadsSchedule)
{
    // Lives on the test's stack. That works because each producer waits for all its outer jobs
    // before it ends, and the producers are joined before the test returns.
    struct Nested
    {
        JobQueue* queue;
        Counter inner;
        std::atomic<int> outer{0};
    } nested;
    nested.queue = m_Queue;
    auto outer = [](void* user) {
        Nested* n = static_cast<Nested*>(user);
        JobGroupID id = n->queue->ScheduleJobsForEach([](void* u, unsigned) { ++static_cast<Counter*>(u)->value; }, &n->inner, 50, nullptr,
                                                       n->queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
        // If this wait blocked, three outer jobs could occupy all three workers and leave nobody
        // to run the inner ones.
        n->queue->WaitForJobGroupID(id, JobQueue::kWorkStealAndRun);  // from a worker: never blocks
        ++n->outer;
    };
    std::vector<std::thread> producers;
    // One vector per producer, so no lock is needed around push_back.
    std::vector<JobGroupID> ids[4];
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&, t] {
            // `i & 1` alternates between the two priorities. Below, `t & 1` gives each work steal
            // mode to two of the four producers.
            for (int i = 0; i < 25; ++i)
                ids[t].push_back(m_Queue->ScheduleJob(outer, &nested, m_Queue->GetRootGroupID(), JobQueue::JobQueuePriority(i & 1)));
            for (JobGroupID id : ids[t])
                m_Queue->WaitForJobGroupID(id, JobQueue::JobQueueWorkStealMode(t & 1));
        });
    for (std::thread& t : producers)
        t.join();
    // Four producers with 25 jobs each make 100 outer jobs, and each of those runs 50 inner ones,
    // 5000 in total.
    EXPECT_EQ(nested.outer.load(), 100);
    EXPECT_EQ(nested.inner.value.load(), 100 * 50);
}

TEST_F(JobQueueTest, MultipleDependenciesJoinAndManualFencesCompleteOnce)
{
    Counter counter;
    JobGroupID parts[3];
    for (JobGroupID& p : parts)
        p = m_Queue->ScheduleJob(Increment, &counter, m_Queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
    Counter joined;
    // Waiting on the join alone must cover all three parts, which is why `counter` is checked
    // right after it.
    JobGroupID join = m_Queue->ScheduleJobMultipleDependencies(Increment, &joined, parts, 3, kMemTempJobAlloc);
    m_Queue->WaitForJobGroupID(join, JobQueue::kWorkStealAndRun);
    EXPECT_EQ(counter.value.load(), 3);
    EXPECT_EQ(joined.value.load(), 1);

    // No job stands behind this fence, so it stays open until CompleteManualJobFenceGroup is
    // called.
    JobGroupID manual = m_Queue->CreateManualJobFence();
    Counter afterManual;
    JobGroupID waiting = m_Queue->ScheduleJob(Increment, &afterManual, manual, JobQueue::kNormalJobPriority);
    // Gives a job that wrongly ignored the fence time to run and raise the counter.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(JobQueue::HasJobGroupIDCompleted(manual));
    EXPECT_EQ(afterManual.value.load(), 0);
    EXPECT_TRUE(m_Queue->CompleteManualJobFenceGroup(manual));
    m_Queue->WaitForJobGroupID(waiting, JobQueue::kWorkStealAndRun);
    EXPECT_EQ(afterManual.value.load(), 1);

    // The capture has to be in place before the second completion, which fails and logs the
    // message checked below.
    ScopedLogCapture capture;
    EXPECT_FALSE(m_Queue->CompleteManualJobFenceGroup(manual));
    EXPECT_TRUE(capture.Contains("JobQueue::CompleteManualJobFenceGroup was called on a fence that has already completed"));
}

TEST_F(JobQueueTest, StaleManualFenceIdsNeverCompleteTheFenceThatReusedTheirGroup)
{
    // Groups are pooled, so a fence made right after another one completed
    // usually gets the same group back. One thread keeps making and completing
    // fences and publishes each completed id; another keeps completing those
    // stale ids, reading the group while it is being set up for the next
    // fence. Every stale call must fail, every fresh one must succeed, and
    // (under ThreadSanitizer) the stale reads must be well defined.
    const int kFences = 2000;
    std::mutex published;
    JobGroupID stale;
    std::atomic<bool> done{false};
    std::atomic<int> staleSucceeded{0};
    // A plain int is enough because only the main thread touches it; `staleSucceeded` is written
    // by the other thread.
    int freshFailed = 0;

    ScopedLogCapture capture;
    std::thread staleCompleter([&] {
        while (!done.load())
        {
            JobGroupID id;
            {
                std::lock_guard<std::mutex> lock(published);
                id = stale;
            }
            // `stale` is null until the first fence has been published, so those early rounds are
            // skipped.
            if (!id.IsNull() && m_Queue->CompleteManualJobFenceGroup(id))
                staleSucceeded.fetch_add(1);
        }
    });
    for (int i = 0; i < kFences; ++i)
    {
        JobGroupID fence = m_Queue->CreateManualJobFence();
        // A new fence must read as open and then complete exactly once. The query comes first
        // because it would be true after the completion.
        if (JobQueue::HasJobGroupIDCompleted(fence) || !m_Queue->CompleteManualJobFenceGroup(fence))
            ++freshFailed;
        // Published only after completion. An id published earlier could rightly be completed by
        // the other thread, and the test would count that as an error.
        std::lock_guard<std::mutex> lock(published);
        stale = fence;
    }
    done = true;
    staleCompleter.join();
    EXPECT_EQ(0, freshFailed);
    EXPECT_EQ(0, staleSucceeded.load());
}

TEST(JobQueueShutdown, DrainingShutdownRunsQueuedWorkAndImmediateShutdownReleasesWaiters)
{
    {
        JobQueue* queue = CreateJobQueue("Job", "Worker", 2, false);
        Counter counter;
        std::vector<JobGroupID> ids;
        for (int i = 0; i < 200; ++i)
            ids.push_back(queue->ScheduleJob(Increment, &counter, queue->GetRootGroupID(), JobQueue::JobQueuePriority(i & 1)));
        // Nothing waits on the ids, so a count of 200 can only come from the shutdown draining the
        // queue.
        queue->Shutdown(JobQueue::kShutdownWaitForAllJobs);
        EXPECT_EQ(counter.value.load(), 200);
        DestroyJobQueue();
    }
    {
        // With a single worker, the blocker below occupies the whole queue and the next job has to
        // stay queued.
        JobQueue* queue = CreateJobQueue("Job", "Worker", 1, false);
        std::atomic<bool> release{false};
        auto blocker = [](void* user) {
            while (!static_cast<std::atomic<bool>*>(user)->load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        queue->ScheduleJob(blocker, &release, queue->GetRootGroupID(), JobQueue::kHighJobPriority);
        // Lets the worker pick up the blocker before the job that should be dropped is scheduled.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        Counter dropped;
        JobGroupID never = queue->ScheduleJob(Increment, &dropped, queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
        std::atomic<bool> waiterDone{false};
        std::thread waiter([&] {
            // Without work stealing this thread cannot run the job itself. Stealing it would raise
            // `dropped` and defeat the test.
            queue->WaitForJobGroupID(never, JobQueue::kDontWorkSteal);
            waiterDone = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The blocker ends only once the stopper is in Shutdown (its first
        // step marks the queue), however late a busy machine starts it;
        // otherwise the worker could take the next job first.
        std::atomic<bool> stopping{false};
        std::thread stopper([&] {
            stopping = true;
            queue->Shutdown(JobQueue::kShutdownImmediate);
        });
        while (!stopping.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // `stopping` is set just before the call to Shutdown, so this pause gives the stopper time
        // to get inside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The worker cannot leave the blocker before this, so the flag must be set before the
        // stopper is joined.
        release = true;
        stopper.join();
        waiter.join();
        EXPECT_TRUE(waiterDone.load()) << "a waiter on a dropped job is released";
        EXPECT_EQ(dropped.value.load(), 0) << "jobs left at an immediate shutdown do not run";
        // A dropped job's id also reads as completed, so completed does not prove that the job
        // ran.
        EXPECT_TRUE(JobQueue::HasJobGroupIDCompleted(never));
        DestroyJobQueue();
    }
}

TEST(JobQueueWorkerCount, ResolvesRequestsWithinTheLimits)
{
    struct Case { int requested; bool indices; int processors; int expected; };
    // A request of -1 means one worker fewer than the processors, but at least one: 8 gives 7 and
    // 1 gives 1. The limit is 112 with indices and 128 without, so 200 processors give 112 or 128.
    // Explicit requests are clamped too: 0 becomes 1 and 500 becomes 128.
    const Case cases[] = {
        { -1, true, 1, 1 }, { -1, true, 8, 7 }, { -1, true, 200, 112 }, { -1, false, 200, 128 },
        { 0, false, 8, 1 }, { 5, true, 8, 5 }, { 500, false, 8, 128 },
    };
    for (const Case& c : cases)
    {
        systeminfo::SetProcessorCountOverride(c.processors);
        EXPECT_EQ(ResolveJobQueueWorkerCount(c.requested, c.indices), c.expected) << c.requested << " on " << c.processors;
    }
    // The override is global, and zero removes it so that later tests count the real processors.
    systeminfo::SetProcessorCountOverride(0);
}

namespace
{
    // Pins the calling thread (which is what a process pinned by its user
    // looks like from inside) to its first `count` allowed cores, and puts
    // the original mask back when it goes.
    class ScopedAffinity
    {
    public:
        explicit ScopedAffinity(int count)
        {
            CPU_ZERO(&m_Saved);
            // A pid of 0 means the calling thread.
            sched_getaffinity(0, sizeof(m_Saved), &m_Saved);
            cpu_set_t pinned;
            CPU_ZERO(&pinned);
            // Core numbers may have gaps, so the loop picks from the allowed set: with cores 2, 5
            // and 7 allowed and a count of 2, it takes 2 and 5.
            for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
                if (CPU_ISSET(cpu, &m_Saved))
                {
                    CPU_SET(cpu, &pinned);
                    ++taken;
                }
            m_Pinned = sched_setaffinity(0, sizeof(pinned), &pinned) == 0;
        }
        ~ScopedAffinity() { sched_setaffinity(0, sizeof(m_Saved), &m_Saved); }
        bool Pinned() const { return m_Pinned; }
        static int Available()
        {
            cpu_set_t mask;
            CPU_ZERO(&mask);
            // Gives 0 if the mask cannot be read, which makes the test below skip.
            return sched_getaffinity(0, sizeof(mask), &mask) == 0 ? CPU_COUNT(&mask) : 0;
        }
    private:
        cpu_set_t m_Saved;
        bool m_Pinned = false;
    };
}

TEST(JobQueueWorkerCount, AutomaticCountFollowsTheCoresTheProcessMayRunOn)
{
    const int available = ScopedAffinity::Available();
    if (available < 2)
        GTEST_SKIP() << "needs at least two usable cores";
    {
        // One usable core must still give one worker, not zero.
        ScopedAffinity one(1);
        ASSERT_TRUE(one.Pinned());
        EXPECT_EQ(systeminfo::GetUsableProcessorCount(), 1);
        EXPECT_EQ(ResolveJobQueueWorkerCount(-1, true), 1);
    }
    // Four cores are needed so that a pin to three differs from the unpinned state.
    if (available >= 4)
    {
        ScopedAffinity three(3);
        ASSERT_TRUE(three.Pinned());
        EXPECT_EQ(ResolveJobQueueWorkerCount(-1, true), 2) << "pinned to 3 of " << available << " cores";
        // An explicit device override still wins (tests and hosts present
        // another device through it).
        systeminfo::SetProcessorCountOverride(8);
        // Eight processors from the override give 7, although the thread is still pinned to three
        // cores.
        EXPECT_EQ(ResolveJobQueueWorkerCount(-1, true), 7);
        systeminfo::SetProcessorCountOverride(0);
    }
    // Both pins have gone out of scope here, so the full mask must be back.
    EXPECT_EQ(systeminfo::GetUsableProcessorCount(), available) << "mask restored";
}

TEST(BackgroundJobQueue, SixteenWorkersAndMainThreadHandBack)
{
    // This test builds its queue without CreateJobQueue, so it sets up the pools itself. The inner
    // block makes sure that the queue is destroyed before CleanupPools.
    JobQueue::CreatePools();
    {
        BackgroundJobQueue background(kMemThread);
        EXPECT_EQ(background.GetWorkerQueue().GetWorkerThreadCount(), 16);
        EXPECT_STREQ(background.GetWorkerQueue().GetWorkerName(15), "Background Job.Worker 15");

        struct Shared
        {
            BackgroundJobQueue* queue;
            // Needs no lock because the jobs that append to it run inside ExecuteMainThreadJobs,
            // on this thread.
            std::vector<int> order;  // main thread only
        } shared{ &background, {} };
        auto onMain = [](void* user) {
            Shared* s = static_cast<Shared*>(user);
            // Pushes the current size, so the value shows the job's position: the worker's job
            // adds 0, this one adds 1, and the job it queues adds 100.
            s->order.push_back(int(s->order.size()));
            s->queue->ScheduleMainThreadJobInternal(+[](void* u) { static_cast<Shared*>(u)->order.push_back(100); }, s);
        };
        JobGroupID id = background.ScheduleJobInternal([](void* user) {
            Shared* s = static_cast<Shared*>(user);
            s->queue->ScheduleMainThreadJobInternal(+[](void* u) { static_cast<Shared*>(u)->order.push_back(int(static_cast<Shared*>(u)->order.size())); }, s);
        }, &shared);
        // Waits until the worker's job has queued its main-thread job. Otherwise `onMain` could
        // get in first and change the expected order.
        background.GetWorkerQueue().WaitForJobGroupID(id, JobQueue::kDontWorkSteal);
        background.ScheduleMainThreadJobInternal(onMain, &shared);
        // One call must also run the job that `onMain` queues while the list is being executed.
        background.ExecuteMainThreadJobs();
        EXPECT_EQ(shared.order, (std::vector<int>{ 0, 1, 100 })) << "in order, including a job queued by a main-thread job";

        Counter counter;
        for (int i = 0; i < 100; ++i)
            background.ScheduleJobInternal(Increment, &counter);
        background.ScheduleMainThreadJobInternal(Increment, &counter);  // dropped at destruction
        background.Shutdown();
        // Shutdown finished all 100 worker jobs. The main-thread increment was never executed, or
        // the count would be 101.
        EXPECT_EQ(counter.value.load(), 100);
    }
    JobQueue::CleanupPools();
}

TEST(ThreadJobIndex, WorkersTakeIndicesAndReturnThem)
{
    JobQueue* queue = CreateJobQueue("Job", "Worker", 2, true);
    // Starts at zero, so the bit test below also fails if the job never stored an index.
    struct Seen { std::atomic<int> index{0}; } seen;
    JobGroupID id = queue->ScheduleJob([](void* user) { static_cast<Seen*>(user)->index = ThreadJobIndex::GetActiveJobIndex(); }, &seen,
                                       queue->GetRootGroupID(), JobQueue::kNormalJobPriority);
    // Work stealing could run the job on this thread, which holds no index.
    queue->WaitForJobGroupID(id, JobQueue::kDontWorkSteal);
    EXPECT_NE(seen.index.load() & 0x10000000, 0);
    EXPECT_LT(seen.index.load() & 0x7F, 2) << "the two workers hold indices 0 and 1";
    EXPECT_EQ(ThreadJobIndex::GetActiveJobIndex(), 0) << "the main thread holds none";
    DestroyJobQueue();
}
} // namespace JobQueueTestsFile
