/*
 * Measures what the job system costs: one empty job, many empty jobs at once, and a parallel loop
 * against the same loop on one thread. The benchmarks that schedule jobs create the job system for
 * their own run through JobSystemScope and take it down again at the end, so none inherits threads
 * or queued work from another. Work is the shared loop body, which makes the last two results
 * comparable.
 */
#include "Runtime/Jobs/Jobs.h"

#include <benchmark/benchmark.h>
#include <atomic>
#include <cmath>
#include <vector>

namespace
{
    struct JobSystemScope
    {
        JobSystemScope() { JobSystem::CreateJobSystem(); }
        // The threads are stopped before the system they use is destroyed.
        ~JobSystemScope() { JobSystem::ShutdownJobThreads(); JobSystem::DestroyJobSystem(); }
    };
    void Nothing(void*) {}
}

// Latency of one empty job from schedule to completion seen by the waiter.
static void BM_EmptyJobLatency(benchmark::State& state)
{
    JobSystemScope scope;
    for (auto _ : state)
    {
        JobFence fence;
        ScheduleJobInternal(fence, Nothing, nullptr);
        // The waiter is asked not to run jobs itself; otherwise it could take the empty job and
        // the hand-over to a worker would not be measured.
        CompleteFenceInternal(fence, JobQueue::kDontWorkSteal);
    }
}
// Wall time is the measure because the work happens on other threads, and the CPU time of this
// thread would leave it out.
BENCHMARK(BM_EmptyJobLatency)->UseRealTime();

// 10,000 single jobs fanned out, then one wait for all of them.
static void BM_FanOut10000(benchmark::State& state)
{
    JobSystemScope scope;
    std::vector<JobFence> fences(10000);
    for (auto _ : state)
    {
        JobBatchDispatcher dispatcher(kJobPriorityNormal, 64);
        for (JobFence& f : fences)
            dispatcher.ScheduleJobDependsInternal(f, Nothing, nullptr, JobFence());
        dispatcher.KickJobs();
        JobFence all;
        // Joins all 10,000 fences into one, so the thread waits once instead of once for each job.
        ScheduleMultiDependencyJob(all, fences.data(), int(fences.size()), kMemTempJobAlloc);
        CompleteFenceInternal(all);
        // The joined fence has finished, and with it each of these, so they can be emptied without
        // another wait and used again in the next round.
        for (JobFence& f : fences)
            ClearFenceWithoutSync(f);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 10000);
}
BENCHMARK(BM_FanOut10000)->Unit(benchmark::kMillisecond)->UseRealTime();

namespace
{
    struct ParallelData
    {
        float* values;
        BlockRange ranges[16];
    };
    // Handles the half-open range begin to end in place and touches no other element, so separate
    // ranges can run at the same time. Repeated rounds stay finite: 1.0 becomes about 1.225 and
    // then settles near 1.366.
    void Work(float* v, uint64_t begin, uint64_t end)
    {
        for (uint64_t i = begin; i < end; ++i)
            v[i] = std::sqrt(v[i] * 1.0001f + 0.5f);
    }
}

// A parallel-for over 1M floats against the same loop on one thread.
static void BM_ParallelFor1M(benchmark::State& state)
{
    JobSystemScope scope;
    std::vector<float> values(1 << 20, 1.0f);
    ParallelData data;
    data.values = values.data();
    for (auto _ : state)
    {
        int count = ConfigureBlockRangesWithMinIndicesPerJob(data.ranges, int(values.size()), 4096);
        JobFence fence;
        ScheduleJobForEachInternal(fence, [](void* user, unsigned i) {
            ParallelData* d = static_cast<ParallelData*>(user);
            Work(d->values, d->ranges[i].startIndex, d->ranges[i].startIndex + d->ranges[i].rangeSize);
        }, &data, count);
        // data and values belong to this function and the jobs hold plain pointers to them, so the
        // wait must come before the next round rewrites the ranges and before the function
        // returns.
        CompleteFenceInternal(fence);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_ParallelFor1M)->Unit(benchmark::kMicrosecond)->UseRealTime();

static void BM_SingleThreadLoop1M(benchmark::State& state)
{
    std::vector<float> values(1 << 20, 1.0f);
    for (auto _ : state)
    {
        Work(values.data(), 0, values.size());
        // Makes the compiler treat the written floats as used, so it cannot drop the loop.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(values.size()));
}
BENCHMARK(BM_SingleThreadLoop1M)->Unit(benchmark::kMicrosecond)->UseRealTime();
