// Nanoseconds per allocate/free pair of small blocks at 1, 2 and 8 threads:
// the replaced operator new/delete ("NewDelete"), the default label, the temp
// labels, and the same loop against glibc's malloc/free called directly.
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>
#include <cstddef>

extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* ptr);

namespace
{
    constexpr size_t kSizes[] = {16, 24, 32, 48, 64, 96, 128, 256};
    constexpr size_t kBatch = 8;  // blocks held at once, freed in allocation order

    template<class Allocate, class Free>
    void RunPairs(benchmark::State& state, Allocate allocate, Free free)
    {
        void* blocks[kBatch];
        size_t i = 0;
        for (auto _ : state)
        {
            for (size_t b = 0; b < kBatch; ++b)
            {
                blocks[b] = allocate(kSizes[(i + b) & 7]);
                benchmark::DoNotOptimize(blocks[b]);
            }
            for (size_t b = 0; b < kBatch; ++b)
                free(blocks[b]);
            ++i;
        }
        state.SetItemsProcessed(int64_t(state.iterations() * kBatch));
    }

    // Worker threads of the benchmark get a temp stack like engine threads.
    struct ThreadTempStack
    {
        explicit ThreadTempStack(const benchmark::State& state) : worker(state.thread_index() != 0)
        {
            if (worker)
                MemoryManager::ThreadInitialize(256 * 1024);
        }
        ~ThreadTempStack()
        {
            if (worker)
                MemoryManager::ThreadCleanup();
        }
        bool worker;
    };

    void BM_GlibcMallocFree(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
    }

    void BM_OperatorNewDelete(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
    }

    void BM_LabelDefault(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemDefault, n); }, [](void* p) { ZELTO_FREE(kMemDefault, p); });
    }

    void BM_LabelNewDelete(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemNewDelete, n); }, [](void* p) { ZELTO_FREE(kMemNewDelete, p); });
    }

    void BM_LabelTempAlloc(benchmark::State& state)
    {
        ThreadTempStack stack(state);
        RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemTempAlloc, n); }, [](void* p) { ZELTO_FREE(kMemTempAlloc, p); });
    }

    void BM_LabelTempJobAlloc(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemTempJobAlloc, n); }, [](void* p) { ZELTO_FREE(kMemTempJobAlloc, p); });
    }
}

// Each loop twice: in CPU time (the "CPU" column divided by 8 is one thread's
// cost of a pair, spinning included) and in wall-clock time (items_per_second
// is the throughput of all threads together, waits on locks included).
#define ALLOCATOR_BENCHMARK(name) \
    BENCHMARK(name)->Threads(1)->Threads(2)->Threads(8); \
    BENCHMARK(name)->Threads(1)->Threads(2)->Threads(8)->UseRealTime()

ALLOCATOR_BENCHMARK(BM_GlibcMallocFree);
ALLOCATOR_BENCHMARK(BM_OperatorNewDelete);
ALLOCATOR_BENCHMARK(BM_LabelNewDelete);
ALLOCATOR_BENCHMARK(BM_LabelDefault);
ALLOCATOR_BENCHMARK(BM_LabelTempAlloc);
ALLOCATOR_BENCHMARK(BM_LabelTempJobAlloc);

int main(int argc, char** argv)
{
    MemoryManager::StaticInitialize();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    MemoryManager::StaticDestroy();
    return 0;
}
