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
#include "Runtime/Mono/RediZizudezor.h"
#include "Runtime/Scripting/ScriptingBackend.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace
{
struct Runtime
{
    Runtime()
    {
        EnsureObjectSystemInitialized();
        Behaviour::InitializeClass();
        char pattern[] = "/tmp/coroutine-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::copy_file(COROUTINE_TEST_ASSEMBLY, folder / "ZeltoEngine.CoreModule.dll");
        pelmar_set_data_dir(folder.c_str());
        if (pelmar_init("Coroutine Benchmarks") == nullptr)
            std::abort();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
        scriptManager = Object::Produce<TestAsset>();
        SetManagerPtrInContext(ManagerContext::kMonoManager, scriptManager);
        delayed = Object::Produce<DelayedCallManager>();
        SetManagerPtrInContext(ManagerContext::kDelayedCallManager, delayed);
        SetTimeManager(&clock);
        if (!InstallCoroutineSupport())
            std::abort();
    }
    ~Runtime()
    {
        UninstallCoroutineSupport();
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    ScriptingImagePtr image = nullptr;
    Object* scriptManager = nullptr;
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
class Scene
{
public:
    explicit Scene(int count)
    {
        ScriptingClassPtr runner = scripting_class_from_name(GetRuntime().image, "Tavrin.Tests", "Runner");
        for (int i = 0; i < count; ++i)
        {
            GameObject* gameObject = Object::Produce<GameObject>();
            gameObject->Reset();
            gameObject->SetSelfActive(false);
            gameObject->AwakeFromLoad(kDefaultAwakeFromLoad);
            gameObject->Activate();
            RediZizudezor* script = Object::Produce<RediZizudezor>();
            script->Reset();
            if (!script->SetScriptClass(runner))
                std::abort();
            gameObject->AddComponentInternal(script);
            m_GameObjects.push_back(gameObject);
            m_Scripts.push_back(script);
        }
        GetBehaviourManager().Update();
    }
    ~Scene()
    {
        for (GameObject* gameObject : m_GameObjects)
        {
            gameObject->Deactivate();
            while (gameObject->GetComponentCount() > 0)
            {
                Zelto::Component& component = gameObject->GetComponentAtIndex(0);
                gameObject->RemoveComponentAtIndex(0);
                DestroySingleObject(&component);
            }
            DestroySingleObject(gameObject);
        }
    }
    const std::vector<RediZizudezor*>& Scripts() const { return m_Scripts; }

private:
    std::vector<GameObject*> m_GameObjects;
    std::vector<RediZizudezor*> m_Scripts;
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

BENCHMARK_MAIN();
