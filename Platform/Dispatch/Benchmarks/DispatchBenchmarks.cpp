// Three face slots of about 1 ms each, run by dispatch_apply (1 and 2 wide),
// by a plain loop and by std::async; and the fixed cost of an empty loop.
#include "Platform/Dispatch/Dispatch.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <future>

namespace
{
    // About 1 ms of arithmetic on one core.
    double Slot(std::size_t seed)
    {
        // Every step needs the previous acc, so the loop cannot be split up or reordered, and the
        // seed gives each slot its own result.
        double acc = double(seed);
        for (int i = 0; i < 125000; ++i)
            acc = acc * 0.999999 + std::sqrt(double(i) + acc * 1e-9);
        return acc;
    }

    void BM_DispatchApply3Slots(benchmark::State& state)
    {
        // The count includes the calling thread: 1 runs the loop inline, 2 adds one worker.
        // Workers start at the next dispatch_apply, so the first timed pass pays for their
        // creation.
        dispatch::setWorkerCount(unsigned(state.range(0)));
        dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
        double out[3];
        for (auto _ : state)
        {
            // Each iteration writes its own element, so no lock is needed.
            dispatch_apply(3, queue, [&](std::size_t i) { out[i] = Slot(i); });
            benchmark::DoNotOptimize(out);
        }
        // Joins the workers and goes back to the hardware's width, so the setting does not leak
        // into the next benchmark.
        dispatch::setWorkerCount(0);
    }
    // Wall time is what counts, since CPU time of the main thread would miss work done on the
    // others.
    BENCHMARK(BM_DispatchApply3Slots)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_PlainLoop3Slots(benchmark::State& state)
    {
        double out[3];
        for (auto _ : state)
        {
            for (std::size_t i = 0; i < 3; ++i)
                out[i] = Slot(i);
            benchmark::DoNotOptimize(out);
        }
    }
    BENCHMARK(BM_PlainLoop3Slots)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_StdAsync3Slots(benchmark::State& state)
    {
        double out[3];
        for (auto _ : state)
        {
            // Two slots go to new threads and the third stays on the caller, like a loop 3 wide.
            auto a = std::async(std::launch::async, [] { return Slot(1); });
            auto b = std::async(std::launch::async, [] { return Slot(2); });
            out[0] = Slot(0);
            out[1] = a.get();
            out[2] = b.get();
            benchmark::DoNotOptimize(out);
        }
    }
    BENCHMARK(BM_StdAsync3Slots)->Unit(benchmark::kMillisecond)->UseRealTime();

    // Overhead alone: three empty iterations.
    void BM_DispatchApplyEmpty(benchmark::State& state)
    {
        dispatch::setWorkerCount(unsigned(state.range(0)));
        dispatch_queue_t queue = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0);
        // Zeroed because the iterations add to it.
        int out[3] = {};
        for (auto _ : state)
        {
            dispatch_apply(3, queue, [&](std::size_t i) { out[i] += 1; });
            benchmark::DoNotOptimize(out);
        }
        dispatch::setWorkerCount(0);
    }
    BENCHMARK(BM_DispatchApplyEmpty)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

    void BM_StdAsyncEmpty(benchmark::State& state)
    {
        int out[3] = {};
        for (auto _ : state)
        {
            auto a = std::async(std::launch::async, [&] { out[1] += 1; });
            auto b = std::async(std::launch::async, [&] { out[2] += 1; });
            out[0] += 1;
            // Waiting here ends both writes before the next pass touches out again.
            a.get();
            b.get();
            benchmark::DoNotOptimize(out);
        }
    }
    BENCHMARK(BM_StdAsyncEmpty)->Unit(benchmark::kMicrosecond)->UseRealTime();
}
