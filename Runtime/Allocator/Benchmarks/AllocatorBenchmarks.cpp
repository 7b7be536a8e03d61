// Nanoseconds per allocate/free pair of small blocks at 1, 2 and 8 threads:
// the replaced operator new/delete ("NewDelete"), the default label, the temp
// labels, and the same loop against glibc's malloc/free called directly.
// The mixed pattern keeps a working set of blocks from 8 B to 64 KiB and
// replaces them in random order, against glibc likewise. The batch pattern
// allocates thousands of blocks and frees them shuffled, so blocks pass
// through the shared heap, against glibc likewise.
#include "Runtime/Allocator/Benchmarks/AllocatorBenchmarkLoops.h"
#include "Runtime/Allocator/MemoryManager.h"
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
    using allocator_benchmarks::RunPairs;

    // A working set of 256 blocks; each step frees a random one and puts a
    // block of a random size in its place (sizes spread evenly over the
    // powers of two from 8 B to 64 KiB, so most are small), touching one
    // byte of it.
    template<class Allocate, class Free>
    void RunMixed(benchmark::State& state, Allocate allocate, Free free)
    {
        constexpr size_t kWorkingSet = 256;
        uint64_t rng = 0x9E3779B97F4A7C15ull ^ uint64_t(state.thread_index() + 1);
        auto next = [&rng] {
            rng ^= rng << 13;
            rng ^= rng >> 7;
            rng ^= rng << 17;
            return rng;
        };
        auto size = [&next] {
            const uint64_t r = next();
            const unsigned shift = 3 + unsigned(r % 13);  // 8 B .. 64 KiB
            return size_t(1) << shift | size_t((r >> 8) & ((uint64_t(1) << shift) - 1));
        };
        std::vector<char*> blocks(kWorkingSet);
        for (char*& b : blocks)
        {
            b = static_cast<char*>(allocate(size()));
            b[0] = 1;
        }
        for (auto _ : state)
        {
            for (int i = 0; i < 8; ++i)
            {
                char*& slot = blocks[next() % kWorkingSet];
                free(slot);
                slot = static_cast<char*>(allocate(size()));
                slot[0] = 1;
            }
        }
        for (char* b : blocks)
            free(b);
        state.SetItemsProcessed(int64_t(state.iterations() * 8));
    }

    // A scene's worth of objects at once: 4096 blocks (sizes rotating as in
    // the pairs), each written once, then all freed in a fixed shuffled
    // order. Far more than a thread's bins hold, so blocks go back to the
    // shared heap and are taken from it again every round.
    template<class Allocate, class Free>
    void RunBatch(benchmark::State& state, Allocate allocate, Free free)
    {
        constexpr size_t kBlocks = 4096;
        std::vector<char*> blocks(kBlocks);
        std::vector<uint32_t> order(kBlocks);
        uint64_t rng = 0x9E3779B97F4A7C15ull ^ uint64_t(state.thread_index() + 1);
        for (uint32_t i = 0; i < kBlocks; ++i)
            order[i] = i;
        for (size_t i = kBlocks; i-- > 1;)
        {
            rng ^= rng << 13;
            rng ^= rng >> 7;
            rng ^= rng << 17;
            std::swap(order[i], order[size_t(rng % (i + 1))]);
        }
        for (auto _ : state)
        {
            for (size_t b = 0; b < kBlocks; ++b)
            {
                blocks[b] = static_cast<char*>(allocate(allocator_benchmarks::kSizes[b & 7]));
                blocks[b][0] = 1;
            }
            for (uint32_t i : order)
                free(blocks[i]);
        }
        state.SetItemsProcessed(int64_t(state.iterations() * kBlocks));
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
        allocator_benchmarks::GlibcMallocFree(state);
    }

    void BM_OperatorNewDelete(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
    }

    void BM_LabelDefault(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return ZELTO_MALLOC(kMemDefault, n); }, [](void* p) { ZELTO_FREE(kMemDefault, p); });
    }

    void BM_MixedGlibc(benchmark::State& state)
    {
        RunMixed(state, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
    }

    void BM_MixedLabelDefault(benchmark::State& state)
    {
        RunMixed(state, [](size_t n) { return ZELTO_MALLOC(kMemDefault, n); }, [](void* p) { ZELTO_FREE(kMemDefault, p); });
    }

    void BM_MixedOperatorNewDelete(benchmark::State& state)
    {
        RunMixed(state, [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
    }

    void BM_BatchGlibc(benchmark::State& state)
    {
        RunBatch(state, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
    }

    void BM_BatchLabelDefault(benchmark::State& state)
    {
        RunBatch(state, [](size_t n) { return ZELTO_MALLOC(kMemDefault, n); }, [](void* p) { ZELTO_FREE(kMemDefault, p); });
    }

    void BM_BatchOperatorNewDelete(benchmark::State& state)
    {
        RunBatch(state, [](size_t n) { return ::operator new(n); }, [](void* p) { ::operator delete(p); });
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
ALLOCATOR_BENCHMARK(BM_MixedGlibc);
ALLOCATOR_BENCHMARK(BM_MixedLabelDefault);
ALLOCATOR_BENCHMARK(BM_MixedOperatorNewDelete);
ALLOCATOR_BENCHMARK(BM_BatchGlibc);
ALLOCATOR_BENCHMARK(BM_BatchLabelDefault);
ALLOCATOR_BENCHMARK(BM_BatchOperatorNewDelete);
