// Invoking a callback array against the obvious alternatives: a vector of
// std::function called without any guard (not safe against concurrent
// registration), and the same vector copied under a mutex before the calls
// (safe, the usual way to get there).
#include "Runtime/Core/CallbackArray.h"
#include <benchmark/benchmark.h>
#include <functional>
#include <mutex>
#include <vector>

namespace
{
    int gSink = 0;
    void Listener(int v) { benchmark::DoNotOptimize(gSink += v); }
}

static void BM_CallbackArrayInvoke(benchmark::State& state)
{
    CallbackArray1<int> array;
    for (int i = 0; i < state.range(0); ++i)
        array.Register(Listener);
    for (auto _ : state)
        array.Invoke(1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CallbackArrayInvoke)->Arg(1)->Arg(8)->Arg(64);

static void BM_StdFunctionVectorUnguarded(benchmark::State& state)
{
    std::vector<std::function<void(int)> > listeners;
    for (int i = 0; i < state.range(0); ++i)
        listeners.push_back(Listener);
    for (auto _ : state)
        for (auto& f : listeners)
            f(1);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdFunctionVectorUnguarded)->Arg(1)->Arg(8)->Arg(64);

static void BM_StdFunctionVectorCopiedUnderMutex(benchmark::State& state)
{
    std::mutex mutex;
    std::vector<std::function<void(int)> > listeners;
    for (int i = 0; i < state.range(0); ++i)
        listeners.push_back(Listener);
    for (auto _ : state)
    {
        std::vector<std::function<void(int)> > snapshot;
        {
            std::lock_guard<std::mutex> lock(mutex);
            snapshot = listeners;
        }
        for (auto& f : snapshot)
            f(1);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdFunctionVectorCopiedUnderMutex)->Arg(1)->Arg(8)->Arg(64);
