// The main thread's per-frame integration with 1,000 small operations
// queued and already performed: the largest single UpdatePreloading call
// against the 4 ms budget of the default loading-thread priority, and the
// frames it takes to drain them. Peer: the same operations integrated by a
// plain single-thread loop with no queue, thread or budget.
#include "Runtime/Platform/Dodozar.h"
#include "Runtime/PreloadManager/AsyncOperation.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include <benchmark/benchmark.h>
#include <atomic>
#include <thread>
#include <vector>

namespace
{
    const int kOperations = 1000;

    // Gives both halves of an operation an observable result, so that their work is not empty.
    std::atomic<uint64_t> s_Sink{ 0 };

    class SmallOperation : public PreloadManagerOperation
    {
    public:
        SmallOperation() : PreloadManagerOperation(kMemManager) {}
        void Perform() override { m_Value = s_Sink.load(std::memory_order_relaxed) + 1; }
        void IntegrateMainThread() override { s_Sink.fetch_add(m_Value, std::memory_order_relaxed); }

    private:
        uint64_t m_Value = 0;
    };

    double TicksToMs(uint64_t ticks)
    {
        // The factor turns ticks into nanoseconds, and 1e6 nanoseconds make a millisecond:
        // 2,500,000 ns gives 2.5.
        return static_cast<double>(ticks) * Dodozar_Timer_TickToNanosecondsConversionFactor / 1e6;
    }

    void BM_UpdatePreloadingLargestStep(benchmark::State& state)
    {
        PreloadManager manager;
        std::vector<SmallOperation*> ops;
        // Both figures run across all iterations: the step is a maximum over the whole run, and
        // the frame count is divided by the iterations at the end.
        double largestStepMs = 0.0;
        double frames = 0.0;
        for (auto _ : state)
        {
            state.PauseTiming();
            ops.clear();
            for (int i = 0; i < kOperations; ++i)
            {
                SmallOperation* op = ZELTO_NEW(SmallOperation, kMemManager)();
                manager.AddToQueue(op);
                ops.push_back(op);
            }
            manager.LaunchLoadingThreadIfNeeded(false);
            // Polling just the last operation relies on the loading thread performing
            // equal-priority operations in queue order. The pointer stays valid because the
            // creator's reference is still held.
            while (ops.back()->GetStatus() != PreloadManagerOperation::kPerformed)
                std::this_thread::yield();
            state.ResumeTiming();

            while (manager.IsLoadingOrQueued())
            {
                // Each pass stands for one frame; the timer brackets UpdatePreloading alone, so
                // the loop's own bookkeeping stays out of the largest step.
                const uint64_t start = Dodozar_Timer_GetHighPrecisionTimerTicks();
                manager.UpdatePreloading();
                const double stepMs = TicksToMs(Dodozar_Timer_GetHighPrecisionTimerTicks() - start);
                largestStepMs = stepMs > largestStepMs ? stepMs : largestStepMs;
                frames += 1.0;
            }

            state.PauseTiming();
            // Drops the creator's references while timing is paused, so destroying the operations
            // here is not measured.
            for (SmallOperation* op : ops)
                op->Release();
            state.ResumeTiming();
        }
        manager.Stop();
        state.counters["largest_step_ms"] = largestStepMs;
        state.counters["budget_ms"] = PreloadManager::GetIntegrationBudgetForPriority(PreloadManager::kLoadingThreadPriority);
        // An average: 3000 UpdatePreloading calls over 10 iterations would give 300 frames per
        // drain.
        state.counters["frames_per_drain"] = frames / static_cast<double>(state.iterations());
        state.SetItemsProcessed(state.iterations() * kOperations);
    }
    // Wall time is reported, so any waiting inside UpdatePreloading counts as well as CPU time.
    BENCHMARK(BM_UpdatePreloadingLargestStep)->Unit(benchmark::kMillisecond)->UseRealTime();

    void BM_PlainLoopPeer(benchmark::State& state)
    {
        std::vector<SmallOperation*> ops;
        for (auto _ : state)
        {
            state.PauseTiming();
            ops.clear();
            for (int i = 0; i < kOperations; ++i)
            {
                SmallOperation* op = ZELTO_NEW(SmallOperation, kMemManager)();
                // Performed while timing is paused, matching the other benchmark, where the
                // operations are performed before timing resumes.
                op->Perform();
                ops.push_back(op);
            }
            state.ResumeTiming();
            for (SmallOperation* op : ops)
            {
                op->IntegrateMainThread();
                // No callback or script object is bound, so this costs a virtual call and the two
                // checks in InvokeCoroutine.
                op->InvokeCoroutine();
            }
            state.PauseTiming();
            for (SmallOperation* op : ops)
                op->Release();
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * kOperations);
    }
    BENCHMARK(BM_PlainLoopPeer)->Unit(benchmark::kMillisecond)->UseRealTime();
}
