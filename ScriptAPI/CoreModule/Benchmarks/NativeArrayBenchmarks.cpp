// Reading every element of a native array the way script code reads one
// (the indexer, with its index check and, for an owning array, its
// lifetime check) against the same sum over a plain pointer, the peer a
// culling callback would otherwise loop with. The array is used as script
// code holds it, without the script runtime: nothing in the read path
// calls into it unless a check fails.
#include "ScriptAPI/CoreModule/NativeContainers.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <numeric>
#include <vector>

namespace
{
constexpr int32_t kElements = 4096;

std::vector<int32_t>& Values()
{
    static std::vector<int32_t> values = [] {
        std::vector<int32_t> v(kElements);
        std::iota(v.begin(), v.end(), 1);
        return v;
    }();
    return values;
}

ZeltoEngine::NativeArray<int32_t> MakeArray(ZeltoEngine::NativeArrayLifetime* lifetime)
{
    ZeltoEngine::NativeArray<int32_t> array{};
    array.m_Buffer = static_cast<pelmar::IntPtr>(reinterpret_cast<intptr_t>(Values().data()));
    array.m_Length = kElements;
    array.m_AllocatorLabel = lifetime != nullptr ? ZeltoEngine::Allocator::Persistent : ZeltoEngine::Allocator::Invalid;
    array.m_Lifetime = lifetime;
    return array;
}

void SumThroughIndexer(benchmark::State& state, ZeltoEngine::NativeArrayLifetime* lifetime)
{
    ZeltoEngine::NativeArray<int32_t> array = MakeArray(lifetime);
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&array);
        int64_t sum = 0;
        for (int32_t i = 0; i < array.m_Length; ++i)
            sum += array.GetItem(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}

void BM_NativeArrayIndexerView(benchmark::State& state)
{
    SumThroughIndexer(state, nullptr);
}
BENCHMARK(BM_NativeArrayIndexerView);

void BM_NativeArrayIndexerOwned(benchmark::State& state)
{
    // A lifetime record as the runtime lays it out; never released here.
    static ZeltoEngine::NativeArrayLifetime lifetime{};
    SumThroughIndexer(state, &lifetime);
}
BENCHMARK(BM_NativeArrayIndexerOwned);

void BM_PlainPointerSum(benchmark::State& state)
{
    const int32_t* data = Values().data();
    int32_t length = kElements;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(data);
        benchmark::DoNotOptimize(length);
        int64_t sum = 0;
        for (int32_t i = 0; i < length; ++i)
            sum += data[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kElements);
}
BENCHMARK(BM_PlainPointerSum);
} // namespace
