// The update pass over 100 and 1,000 script behaviours (each Update counts
// once) against the same number of direct C++ virtual calls, and an
// internal-call round trip from script code (resolved once, called through
// the cached pointer) against the same script loop calling the native
// function through a plain pointer.
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/Mono/Benchmarks/ScriptBenchmarkSupport.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

namespace
{
int32_t NativeEcho(int32_t value)
{
    return value;
}

// The runtime with the behaviour test assembly and the native function the
// call-loop benchmark reaches.
struct Runtime
{
    Runtime()
    {
        scripting_add_internal_call("Tavrin.Tests.CallLoops::NativeEcho", reinterpret_cast<const void*>(&NativeEcho));
    }
    scriptbench::ScriptRuntime scripts{BEHAVIOUR_TEST_ASSEMBLY, "Behaviour Benchmarks"};
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

// N active game objects with one counting script each, in the update pass.
class ScriptScene : public scriptbench::ScriptScene
{
public:
    explicit ScriptScene(int count)
        : scriptbench::ScriptScene(scripting_class_from_name(GetRuntime().scripts.Image(), "Tavrin.Tests", "Counter"), count)
    {
    }
};

void BM_ScriptBehaviourUpdatePass(benchmark::State& state)
{
    ScriptScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state)
        GetBehaviourManager().Update();
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ScriptBehaviourUpdatePass)->Arg(100)->Arg(1000);

struct NativeBehaviour
{
    virtual ~NativeBehaviour() = default;
    virtual void Update() = 0;
};
struct CountingBehaviour : NativeBehaviour
{
    void Update() override { ++count; }
    int32_t count = 0;
};

void BM_DirectVirtualUpdate(benchmark::State& state)
{
    std::vector<std::unique_ptr<NativeBehaviour>> behaviours;
    for (int64_t i = 0; i < state.range(0); ++i)
        behaviours.push_back(std::make_unique<CountingBehaviour>());
    for (auto _ : state)
    {
        for (auto& behaviour : behaviours)
        {
            NativeBehaviour* target = behaviour.get();
            benchmark::DoNotOptimize(target);
            target->Update();
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DirectVirtualUpdate)->Arg(100)->Arg(1000);

constexpr int32_t kCallsPerLoop = 1000;

void RunCallLoop(benchmark::State& state, const char* method)
{
    ScriptingClassPtr loops = scripting_class_from_name(GetRuntime().scripts.Image(), "Tavrin.Tests", "CallLoops");
    ScriptingMethodPtr loop = scripting_class_get_method_from_name(loops, method, 1);
    for (auto _ : state)
    {
        ScriptingInvocation invocation(loop);
        invocation.Arguments().AddInt(kCallsPerLoop);
        benchmark::DoNotOptimize(invocation.Invoke<int32_t>());
    }
    state.SetItemsProcessed(state.iterations() * kCallsPerLoop);
}

void BM_InternalCallRoundTrip(benchmark::State& state)
{
    RunCallLoop(state, "Echo");
}
BENCHMARK(BM_InternalCallRoundTrip);

void BM_DirectFunctionPointerCall(benchmark::State& state)
{
    RunCallLoop(state, "DirectEcho");
}
BENCHMARK(BM_DirectFunctionPointerCall);
} // namespace
