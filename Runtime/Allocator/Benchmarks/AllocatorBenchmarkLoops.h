#pragma once
// The allocate/free loop the allocator benchmarks share, so that every
// allocator and its glibc peer do exactly the same work.
#include <benchmark/benchmark.h>
#include <cstddef>
#include <cstdint>

// glibc's own entry points: the replaced global operators never stand in
// between.
extern "C" void* __libc_malloc(size_t size);
extern "C" void __libc_free(void* ptr);

namespace allocator_benchmarks
{
    constexpr size_t kSizes[] = {16, 24, 32, 48, 64, 96, 128, 256};
    constexpr size_t kBatch = 8;  // blocks held at once, freed in allocation order

    // Nanoseconds per allocate/free pair: kBatch blocks of the sizes above
    // (rotating), then freed in allocation order.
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

    inline void GlibcMallocFree(benchmark::State& state)
    {
        RunPairs(state, [](size_t n) { return __libc_malloc(n); }, [](void* p) { __libc_free(p); });
    }
}
