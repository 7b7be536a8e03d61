// Script code moving a transform through the core module's script API (a
// local-position read and write per step, each an internal call resolved
// once), against the same steps made on the native transform directly.
// The runtime is booted once per process through the engine's start-up,
// with the core module and the tests' script assembly in its Managed folder.
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/ManagerContext.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"
#include "Runtime/Transform/Transform.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace
{
constexpr int kSteps = 1000;

class BootedCoreModule
{
public:
    BootedCoreModule()
    {
        EnsureObjectSystemInitialized();
        char pattern[] = "/tmp/core-module-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        m_Folder = pattern;
        const std::filesystem::path managed = m_Folder / "Managed";
        std::filesystem::create_directories(managed);
        std::filesystem::copy_file(CORE_MODULE_ASSEMBLY, managed / "ZeltoEngine.CoreModule.dll");
        std::filesystem::copy_file(CORE_MODULE_TEST_ASSEMBLY, managed / "CoreModuleTests.dll");
        static const char* const kArguments[] = {""};
        const core::string folder(managed.c_str());
        if (!InitializePelmarFromMain(folder, folder, 1, const_cast<const char**>(kArguments), false))
            std::abort();
        ScriptingBackend::Install();
        m_Manager = Object::Produce<MonoManager>(0, kMemScriptManager);
        dynamic_array<core::string> names(kMemScriptManager);
        dynamic_array<int32_t> types(kMemScriptManager);
        names.emplace_back("ZeltoEngine.CoreModule.dll");
        names.emplace_back("CoreModuleTests.dll");
        types.push_back(2);
        types.push_back(2);
        m_Manager->SetAssemblies(names, types);
        m_Manager->AwakeFromLoad(kDefaultAwakeFromLoad);
        SetManagerPtrInContext(ManagerContext::kMonoManager, m_Manager);
        Scripting::SetScriptingWrapperClassForNativeType(
            TypeOf<Transform>(), m_Manager->GetScriptingClass("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "Transform"));
        m_GameObject = CreateGameObject("Moved", "Transform", nullptr);
        m_Transform = m_GameObject->QueryComponent<Transform>();
        ScriptingClassPtr probe = m_Manager->GetScriptingClass("CoreModuleTests.dll", "Tavrin.Tests", "CoreProbe");
        m_MoveLoop = probe != nullptr ? scripting_class_get_method_from_name(probe, "MoveLoop", 2) : nullptr;
        if (m_MoveLoop == nullptr || Scripting::ScriptingWrapperFor(m_Transform) == nullptr)
            std::abort();
    }
    ~BootedCoreModule()
    {
        DestroyObjectHighLevel_Internal(m_GameObject);
        Scripting::ClearScriptingWrapperClasses();
        SetManagerPtrInContext(ManagerContext::kMonoManager, nullptr);
        DestroySingleObject(m_Manager);
        ScriptingBackend::Uninstall();
        CleanupPelmar();
        std::error_code ignored;
        std::filesystem::remove_all(m_Folder, ignored);
    }

    Transform& GetTransform() { return *m_Transform; }
    ScriptingMethodPtr MoveLoop() const { return m_MoveLoop; }

private:
    std::filesystem::path m_Folder;
    MonoManager* m_Manager = nullptr;
    GameObject* m_GameObject = nullptr;
    Transform* m_Transform = nullptr;
    ScriptingMethodPtr m_MoveLoop = nullptr;
};

BootedCoreModule& Booted()
{
    static BootedCoreModule booted;
    return booted;
}

void BM_ScriptApiLocalPositionSteps(benchmark::State& state)
{
    BootedCoreModule& booted = Booted();
    ScriptingObjectPtr transform = Scripting::ScriptingWrapperFor(&booted.GetTransform());
    for (auto _ : state)
    {
        ScriptingInvocation invocation(booted.MoveLoop());
        invocation.SetLogException(false);
        invocation.Arguments().AddObject(transform);
        invocation.Arguments().AddInt(kSteps);
        ScriptingExceptionPtr exception;
        invocation.Invoke(&exception);
        if (!exception.IsNull())
            state.SkipWithError("the script loop raised");
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_ScriptApiLocalPositionSteps);

void BM_NativeLocalPositionSteps(benchmark::State& state)
{
    Transform& transform = Booted().GetTransform();
    for (auto _ : state)
    {
        for (int i = 0; i < kSteps; ++i)
        {
            Vector3f position = transform.GetLocalPosition();
            position.x += 1.0f;
            transform.SetLocalPosition(position);
        }
        benchmark::DoNotOptimize(transform.GetLocalPosition());
    }
    state.SetItemsProcessed(state.iterations() * kSteps);
}
BENCHMARK(BM_NativeLocalPositionSteps);
} // namespace
