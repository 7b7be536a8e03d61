// The "Default" label before engine start-up (MemoryManager::StaticInitialize
// is never called here), against glibc's malloc/free doing the same loop:
// what static constructors and threads that run before start-up pay. The
// main is the plain benchmark main on purpose.
#include "Runtime/Allocator/Benchmarks/AllocatorBenchmarkLoops.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>

namespace
{
    void BM_GlibcMallocFree(benchmark::State& state)
    {
        allocator_benchmarks::GlibcMallocFree(state);
    }

    void BM_LabelDefaultBeforeStartUp(benchmark::State& state)
    {
        if (GetMemoryManager().AreLabelledAllocatorsActive())
        {
            state.SkipWithError("the memory manager was started");
            return;
        }
        allocator_benchmarks::RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemDefault, n); }, [](void* p) { ZELTO_FREE(kMemDefault, p); });
    }
}

BENCHMARK(BM_GlibcMallocFree);
BENCHMARK(BM_LabelDefaultBeforeStartUp);

BENCHMARK_MAIN();
