// Script code raising an event of eight typed run-time listeners, against
// the same eight listeners combined into one delegate and invoked directly
// (what the event adds: its listener list and per-listener liveness test);
// and script code's typed component lookup, against the engine's own
// lookup of the same component. Each reports the script heap bytes a call
// leaves with the collector off (0: nothing allocated).
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/Benchmarks/BootedScriptRuntime.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <unistd.h>

namespace
{
using scriptbench::BootedScriptRuntime;

constexpr int32_t kCallsPerIteration = 1000;
constexpr int32_t kListeners = 8;

size_t ResidentBytes()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// Runs the static method (times, or object and times) per iteration with
// the collector off and reports calls per second and heap growth per call.
void RunLoop(benchmark::State& state, ScriptingMethodPtr method, ScriptingObjectPtr object)
{
    pelmar_gc_disable();
    const size_t before = ResidentBytes();
    for (auto _ : state)
    {
        bool ok = false;
        benchmark::DoNotOptimize(BootedScriptRuntime::Call(method, [&](ScriptingArguments& a) {
            if (object != nullptr)
                a.AddObject(object);
            a.AddInt(kCallsPerIteration);
        }, ok));
        if (!ok)
        {
            state.SkipWithError("the script loop raised");
            break;
        }
    }
    const size_t after = ResidentBytes();
    pelmar_gc_enable();
    pelmar_gc_collect(0);
    const double calls = static_cast<double>(std::max<int64_t>(state.iterations(), 1)) * kCallsPerIteration;
    state.counters["heap_bytes_per_call"] = static_cast<double>(after > before ? after - before : 0) / calls;
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}

ScriptingClassPtr PreparedBench()
{
    ScriptingClassPtr bench = scriptbench::Booted().TestClass("EventBench");
    static bool prepared = false;
    if (!prepared)
    {
        bool ok = false;
        BootedScriptRuntime::Call(BootedScriptRuntime::Method(bench, "Prepare", 1), [](ScriptingArguments& a) { a.AddInt(kListeners); }, ok);
        if (!ok)
            std::abort();
        prepared = true;
    }
    return bench;
}

void BM_EventInvokeEightTypedListeners(benchmark::State& state)
{
    RunLoop(state, BootedScriptRuntime::Method(PreparedBench(), "InvokeEvent", 1), nullptr);
}
BENCHMARK(BM_EventInvokeEightTypedListeners);

void BM_CombinedDelegateOfEightListeners(benchmark::State& state)
{
    RunLoop(state, BootedScriptRuntime::Method(PreparedBench(), "InvokeDelegate", 1), nullptr);
}
BENCHMARK(BM_CombinedDelegateOfEightListeners);

// A game object whose wrappers are the core module's classes.
struct LookedUp
{
    LookedUp()
    {
        BootedScriptRuntime& booted = scriptbench::Booted();
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<GameObject>(), booted.CoreClass("GameObject"));
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<Transform>(), booted.CoreClass("Transform"));
        gameObject = CreateGameObject("LookedUp", "Transform", nullptr);
    }
    GameObject* gameObject = nullptr;
};

LookedUp& Target()
{
    static LookedUp target;
    return target;
}

void BM_ScriptGetComponentOfTransform(benchmark::State& state)
{
    ScriptingObjectPtr wrapper = Scripting::ScriptingWrapperFor(Target().gameObject);
    RunLoop(state, BootedScriptRuntime::Method(scriptbench::Booted().TestClass("EventBench"), "LookUpTransform", 2), wrapper);
}
BENCHMARK(BM_ScriptGetComponentOfTransform);

void BM_NativeQueryComponentOfTransform(benchmark::State& state)
{
    GameObject* gameObject = Target().gameObject;
    for (auto _ : state)
    {
        int32_t found = 0;
        for (int32_t i = 0; i < kCallsPerIteration; ++i)
        {
            benchmark::DoNotOptimize(gameObject);
            found += gameObject->QueryComponent<Transform>() != nullptr ? 1 : 0;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerIteration);
}
BENCHMARK(BM_NativeQueryComponentOfTransform);
} // namespace
