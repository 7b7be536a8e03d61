/*
 * Times an empty marker scope twice, on a marker without listeners and on one with a recorder
 * attached, so the difference is the cost of recording a sample.
 */
#include "Runtime/Profiler/ProfilerManager.h"
#include <benchmark/benchmark.h>

static profiling::Marker s_Idle(16, "ProfilerBenchmarks.idle", 0);
static profiling::Marker s_Recorded(16, "ProfilerBenchmarks.recorded", 0);

// A marker nobody listens to must cost next to nothing.
static void BM_IdleMarkerScope(benchmark::State& state)
{
    for (auto _ : state)
    {
        ProfilerMarkerScope scope(s_Idle);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_IdleMarkerScope);

static void BM_RecordedMarkerScope(benchmark::State& state)
{
    profiling::ProfilerManager::Initialize();
    profiling::ProfilerManager* manager = profiling::GetProfilerManagerPtr();
    profiling::Recorder* recorder = manager->CreateRecorder(&s_Recorded);
    for (auto _ : state)
    {
        ProfilerMarkerScope scope(s_Recorded);
        benchmark::ClobberMemory();
    }
    // Disposed before Shutdown, because Shutdown deletes the manager and the recorders it still
    // holds.
    manager->DisposeRecorder(recorder);
    profiling::ProfilerManager::Shutdown();
}
BENCHMARK(BM_RecordedMarkerScope);
