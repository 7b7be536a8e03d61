// One coroutine step (the delayed-call pass resuming a coroutine that
// yields null: MoveNext through the step entry, Current, rescheduling)
// against one plain script Update call from the update pass, each over 100
// behaviours.
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/GameCode/BehaviourManager.h"
#include "Runtime/GameCode/DelayedCallManager.h"
#include "Runtime/Misc/TimeManager.h"
#include "Runtime/Mono/Coroutine.h"
#include "Runtime/Mono/Benchmarks/ScriptBenchmarkSupport.h"
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{
// The runtime with the coroutine test assembly, the delayed-call manager and
// a clock the benchmarks advance a frame at a time.
struct Runtime
{
    Runtime()
    {
        delayed = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        SetTimeManager(&clock);
        if (!InstallCoroutineSupport())
            std::abort();
    }
    ~Runtime() { UninstallCoroutineSupport(); }
    scriptbench::ScriptRuntime scripts{COROUTINE_TEST_ASSEMBLY, "Coroutine Benchmarks"};
    DelayedCallManager* delayed = nullptr;
    ManualTimeManager clock;
    double time = 0.0;

    void NextFrame()
    {
        time += 1.0 / 60.0;
        clock.BeginFrame(time);
    }
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

// N active game objects with one Runner each (an Update that counts).
class Scene : public scriptbench::ScriptScene
{
public:
    explicit Scene(int count)
        : ScriptScene(scripting_class_from_name(GetRuntime().scripts.Image(), "Tavrin.Tests", "Runner"), count)
    {
    }
};

constexpr int kBehaviours = 100;

void BM_CoroutineStep(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    Scene scene(kBehaviours);
    for (RediZizudezor* script : scene.Scripts())
        if (CoroutineBehaviour::StartCoroutine(*script, "Loop", nullptr) == nullptr)
            std::abort();
    for (auto _ : state)
    {
        runtime.NextFrame();
        runtime.delayed->Update(DelayedCallManager::kRunDynamicFrameRate);
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_CoroutineStep);

void BM_ScriptUpdateCall(benchmark::State& state)
{
    Runtime& runtime = GetRuntime();
    Scene scene(kBehaviours);
    for (auto _ : state)
    {
        runtime.NextFrame();
        GetBehaviourManager().Update();
    }
    state.SetItemsProcessed(state.iterations() * kBehaviours);
}
BENCHMARK(BM_ScriptUpdateCall);
} // namespace
