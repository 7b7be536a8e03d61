// Costs of the per-call helpers script code uses every frame, against the
// obvious alternatives in the same run: an internal call through its cached
// call site against resolving it by name on every call, invariant float
// text against the C library's locale-bound formatting, and a dictionary
// lookup against std::unordered_map.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <unordered_map>

namespace
{
int32_t Add(int32_t a, int32_t b)
{
    return a + b;
}

struct Runtime
{
    Runtime()
    {
        pelmar_add_internal_call("Bench.Calls::Add", reinterpret_cast<const void*>(&Add));
        pelmar_init("Authoring Benchmarks");
    }
    ~Runtime() { pelmar_shutdown(); }
};

void BM_InternalCallCachedSite(benchmark::State& state)
{
    pelmar::InternalCall<int32_t(int32_t, int32_t)> site("Bench.Calls::Add(System.Int32,System.Int32)");
    int32_t sum = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(sum = site(sum, 1));
}
BENCHMARK(BM_InternalCallCachedSite);

void BM_InternalCallResolvedEveryCall(benchmark::State& state)
{
    using Function = int32_t (*)(int32_t, int32_t);
    int32_t sum = 0;
    for (auto _ : state)
    {
        auto function = reinterpret_cast<Function>(
            pelmar_codegen_resolve_icall("Bench.Calls::Add(System.Int32,System.Int32)"));
        benchmark::DoNotOptimize(sum = function(sum, 1));
    }
}
BENCHMARK(BM_InternalCallResolvedEveryCall);

void BM_FormatInvariantFloat(benchmark::State& state)
{
    float value = 0.123456f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pelmar::FormatInvariant(value));
        value += 1.5f;
    }
}
BENCHMARK(BM_FormatInvariantFloat);

void BM_FormatSnprintfFloat(benchmark::State& state)
{
    float value = 0.123456f;
    char buffer[32];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof(buffer), "%.7g", value));
        benchmark::DoNotOptimize(std::string(buffer));
        value += 1.5f;
    }
}
BENCHMARK(BM_FormatSnprintfFloat);

void BM_DictionaryLookup(benchmark::State& state)
{
    pelmar::DictionaryRef<int32_t, int32_t> dictionary;
    pelmar::CallScript([&] {
        dictionary = pelmar::DictionaryRef<int32_t, int32_t>::New();
        for (int32_t i = 0; i < 1024; ++i)
            dictionary.Add(i * 7, i);
    });
    const uint32_t handle = pelmar_gchandle_new(&dictionary.Get()->object, 0);
    int32_t key = 0;
    int32_t value = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(dictionary.TryGetValue(key, value));
        key = (key + 7) % (1024 * 7);
    }
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_DictionaryLookup);

void BM_UnorderedMapLookup(benchmark::State& state)
{
    std::unordered_map<int32_t, int32_t> map;
    for (int32_t i = 0; i < 1024; ++i)
        map.emplace(i * 7, i);
    int32_t key = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(map.find(key));
        key = (key + 7) % (1024 * 7);
    }
}
BENCHMARK(BM_UnorderedMapLookup);
} // namespace

int main(int argc, char** argv)
{
    Runtime runtime;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
