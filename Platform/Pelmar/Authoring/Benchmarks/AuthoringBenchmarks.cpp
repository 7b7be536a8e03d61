// Costs of the per-call helpers script code uses every frame, against the
// obvious alternatives in the same run: an internal call through its cached
// call site against resolving it by name on every call, invariant float
// text and composite formatting against the C library's locale-bound
// formatting, a dictionary and a
// set lookup against std::unordered_map and std::unordered_set, the queue
// against std::deque, a monitor against a plain std::mutex and a
// thread-static read against a thread_local one.
#include "Platform/Pelmar/Authoring/ScriptClass.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

// A vector's text form: composite formatting of three boxed floats.
void BM_FormatCompositeVector(benchmark::State& state)
{
    PelmarObject* args[3];
    pelmar::CallScript([&] {
        args[0] = pelmar::Box(1.5f);
        args[1] = pelmar::Box(-0.25f);
        args[2] = pelmar::Box(1234.125f);
    });
    uint32_t handles[3];
    for (int i = 0; i < 3; ++i)
        handles[i] = pelmar_gchandle_new(args[i], 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(pelmar::FormatComposite("({0:F1}, {1:F1}, {2:F1})", args));
    for (uint32_t handle : handles)
        pelmar_gchandle_free(handle);
}
BENCHMARK(BM_FormatCompositeVector);

void BM_SnprintfVector(benchmark::State& state)
{
    char buffer[96];
    const float x = 1.5f, y = -0.25f, z = 1234.125f;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(std::snprintf(buffer, sizeof(buffer), "(%.1f, %.1f, %.1f)", x, y, z));
        benchmark::DoNotOptimize(std::string(buffer));
    }
}
BENCHMARK(BM_SnprintfVector);

constexpr int32_t kListAdds = 1000000;

// A million adds to a fresh list each iteration, growth included; the list
// is dropped afterwards as script code would drop it.
void BM_ListAddMillion(benchmark::State& state)
{
    for (auto _ : state)
    {
        pelmar::CallScript([] {
            pelmar::ListRef<int32_t> list = pelmar::ListRef<int32_t>::New();
            for (int32_t i = 0; i < kListAdds; ++i)
                list.Add(i);
            benchmark::DoNotOptimize(list.Get());
        });
        state.PauseTiming();
        pelmar_gc_safe_point();
        pelmar_gc_collect(0);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kListAdds);
}
BENCHMARK(BM_ListAddMillion)->Unit(benchmark::kMillisecond);

void BM_VectorPushBackMillion(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::vector<int32_t> vector;
        for (int32_t i = 0; i < kListAdds; ++i)
            vector.push_back(i);
        benchmark::DoNotOptimize(vector.data());
    }
    state.SetItemsProcessed(state.iterations() * kListAdds);
}
BENCHMARK(BM_VectorPushBackMillion)->Unit(benchmark::kMillisecond);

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
// Objects to use as keys and lock targets, kept alive by strong handles.
struct Objects
{
    explicit Objects(size_t count)
    {
        PelmarClass* objectClass = pelmar_class_from_name(pelmar_get_corlib(), "System", "Object");
        for (size_t i = 0; i < count; ++i)
        {
            items.push_back(pelmar_object_new(objectClass));
            handles.push_back(pelmar_gchandle_new(items.back(), 0));
        }
    }
    ~Objects()
    {
        for (uint32_t handle : handles)
            pelmar_gchandle_free(handle);
    }
    std::vector<PelmarObject*> items;
    std::vector<uint32_t> handles;
};

void BM_HashSetContains(benchmark::State& state)
{
    Objects objects(512);
    pelmar::HashSetRef<PelmarObject*> set;
    pelmar::CallScript([&] {
        set = pelmar::HashSetRef<PelmarObject*>::New();
        for (size_t i = 0; i < objects.items.size(); i += 2) // half present
            set.Add(objects.items[i]);
    });
    const uint32_t handle = pelmar_gchandle_new(&set.Get()->object, 0);
    size_t index = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(set.Contains(objects.items[index]));
        index = (index + 1) % objects.items.size();
    }
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_HashSetContains);

void BM_UnorderedSetContains(benchmark::State& state)
{
    Objects objects(512);
    std::unordered_set<PelmarObject*> set;
    for (size_t i = 0; i < objects.items.size(); i += 2)
        set.insert(objects.items[i]);
    size_t index = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(set.count(objects.items[index]));
        index = (index + 1) % objects.items.size();
    }
}
BENCHMARK(BM_UnorderedSetContains);

// A command queue's frame: a few items in, all of them out.
void BM_QueueEnqueueDequeue(benchmark::State& state)
{
    pelmar::QueueRef<int32_t> queue;
    pelmar::CallScript([&] { queue = pelmar::QueueRef<int32_t>::New(); });
    const uint32_t handle = pelmar_gchandle_new(&queue.Get()->object, 0);
    int32_t sum = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < 8; ++i)
            queue.Enqueue(i);
        int32_t item = 0;
        while (queue.TryDequeue(item))
            sum += item;
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 8);
    pelmar_gchandle_free(handle);
}
BENCHMARK(BM_QueueEnqueueDequeue);

void BM_StdDequeEnqueueDequeue(benchmark::State& state)
{
    std::deque<int32_t> queue;
    int32_t sum = 0;
    for (auto _ : state)
    {
        for (int32_t i = 0; i < 8; ++i)
            queue.push_back(i);
        while (!queue.empty())
        {
            sum += queue.front();
            queue.pop_front();
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * 8);
}
BENCHMARK(BM_StdDequeEnqueueDequeue);

// The lock statement on a script object, uncontended.
void BM_MonitorEnterExit(benchmark::State& state)
{
    Objects objects(1);
    for (auto _ : state)
    {
        pelmar::MonitorLock lock(objects.items[0]);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_MonitorEnterExit);

void BM_StdMutexLockUnlock(benchmark::State& state)
{
    std::mutex mutex;
    for (auto _ : state)
    {
        std::lock_guard<std::mutex> lock(mutex);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_StdMutexLockUnlock);

void BM_ThreadStaticGet(benchmark::State& state)
{
    static pelmar::ThreadStatic<PelmarObject*> s_Value;
    Objects objects(1);
    s_Value.Set(objects.items[0]);
    for (auto _ : state)
        benchmark::DoNotOptimize(s_Value.Get());
    s_Value.Set(nullptr);
}
BENCHMARK(BM_ThreadStaticGet);

void BM_ThreadLocalGet(benchmark::State& state)
{
    static thread_local PelmarObject* s_Value;
    Objects objects(1);
    s_Value = objects.items[0];
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(s_Value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreadLocalGet);
} // namespace

int main(int argc, char** argv)
{
    Runtime runtime;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
