// FromJson of a 10 KB effect-like document (nested lists of structs, a list
// of classes, number arrays) into script objects of the serialization test
// assembly: the first use of the class (queues built on the spot after a
// cache reset) and the cached path; against a plain DOM parse of the same
// text by the JSON library, which every read starts with. "mallocs" counts
// the heap allocations per read that reach malloc (the engine allocators'
// large blocks, the JSON library's pools, the script runtime's native
// buffers); allocations served inside the engine allocators are not seen.
#include "Modules/JSONSerialize/Fuzz/JSONUtilityFuzzRuntime.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <atomic>
#include <cstdlib>
#include <string>

extern "C" void* __libc_malloc(size_t size);
namespace
{
std::atomic<uint64_t> g_Mallocs{0};
}
// Counts calls; the memory comes from the C library as before.
extern "C" void* malloc(size_t size)
{
    g_Mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}

namespace
{
// The JSON fuzz target's runtime (test assembly, JSON tables, cache builder).
struct Runtime
{
    ScriptingClassPtr nesting = scriptfieldsfuzz::ClassFor(0, jsonutilityfuzz::GetRuntime().image);
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

const std::string& EffectDocument()
{
    static const std::string text = [] {
        std::string t = "{\"m_Items\":[";
        for (int i = 0; i < 60; ++i)
            t += (i ? "," : "") + std::string("{\"m_Value\":") + std::to_string(1000 + i) + "}";
        t += "],\"m_Inners\":[";
        for (int i = 0; i < 110; ++i)
            t += (i ? "," : "") + std::string("{\"m_A\":") + std::to_string(i) + ",\"m_B\":0." + std::to_string(i % 10) + "25}";
        t += "],\"m_Middles\":[";
        for (int i = 0; i < 40; ++i)
            t += (i ? "," : "") + std::string("{\"m_Inner\":{\"m_A\":3,\"m_B\":0.5},\"m_Buffer\":[1,2,3,4],\"m_Bytes\":[1,2,3,4,5,6,7,8],\"m_C\":") +
                 std::to_string(i) + "}";
        t += "],\"m_Ints\":[";
        for (int i = 0; i < 560; ++i)
            t += (i ? "," : "") + std::to_string(i * 7);
        t += "],\"m_Enum32\":1}";
        return t;
    }();
    return text;
}

void ReadOnce(Runtime& runtime, const core::string& text)
{
    ScriptingExceptionPtr exception;
    ScriptingObjectPtr object = FromJsonInternal(text, nullptr, runtime.nesting, &exception);
    if (object == nullptr)
        std::abort();
    benchmark::DoNotOptimize(object);
}

template<bool firstUse>
void BM_FromJsonEffectDocument(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    const core::string text(EffectDocument().c_str(), EffectDocument().size());
    uint64_t mallocs = 0;
    int runs = 0;
    for (auto _ : state)
    {
        if (firstUse)
        {
            state.PauseTiming();
            SerializationCache::Reset();
            state.ResumeTiming();
        }
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        ReadOnce(runtime, text);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
        if (++runs % 64 == 0)
        {
            state.PauseTiming();
            pelmar_gc_safe_point();
            state.ResumeTiming();
        }
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK_TEMPLATE(BM_FromJsonEffectDocument, true)->Name("FromJson/FirstUse");
BENCHMARK_TEMPLATE(BM_FromJsonEffectDocument, false)->Name("FromJson/Cached");

void BM_DOMParsePeer(benchmark::State& state)
{
    const std::string& text = EffectDocument();
    uint64_t mallocs = 0;
    for (auto _ : state)
    {
        const uint64_t before = g_Mallocs.load(std::memory_order_relaxed);
        rapidjson::Document document;
        document.Parse(text.c_str(), text.size());
        if (document.HasParseError())
            std::abort();
        benchmark::DoNotOptimize(document);
        mallocs += g_Mallocs.load(std::memory_order_relaxed) - before;
    }
    state.counters["mallocs"] = benchmark::Counter(double(mallocs), benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_DOMParsePeer)->Name("Peer/DOMParse");

void BM_DocumentSize(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(EffectDocument().size());
    state.counters["bytes"] = double(EffectDocument().size());
}
BENCHMARK(BM_DocumentSize)->Name("DocumentBytes")->Iterations(1);
} // namespace
