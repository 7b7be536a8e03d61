// Script code moving a transform through the core module's script API (a
// local-position read and write per step, each an internal call resolved
// once), against the same steps made on the native transform directly;
// the engine-object null test against a raw pointer test; an internal
// call's first use (resolved by name) against its cached use; and a log
// message the filter drops against an empty script call, with the script
// heap bytes each takes.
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
#include "ScriptAPI/CoreModule/CoreModuleClasses.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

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
    ScriptingClassPtr Class(const char* assembly, const char* nameSpace, const char* name)
    {
        return m_Manager->GetScriptingClass(assembly, nameSpace, name);
    }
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

// The null rule of a live engine object, as script code tests it every
// frame: it reads the reference and the cached pointer, never the engine.
void BM_EngineObjectNullTest(benchmark::State& state)
{
    auto* object = reinterpret_cast<ZeltoEngine::Object*>(Scripting::ScriptingWrapperFor(&Booted().GetTransform()));
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(object);
        bool isNull = ZeltoEngine::Object::CompareBaseObjects(object, nullptr);
        benchmark::DoNotOptimize(isNull);
    }
}
BENCHMARK(BM_EngineObjectNullTest);

void BM_RawPointerNullTest(benchmark::State& state)
{
    void* pointer = Scripting::ScriptingWrapperFor(&Booted().GetTransform());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(pointer);
        bool isNull = pointer == nullptr;
        benchmark::DoNotOptimize(isNull);
    }
}
BENCHMARK(BM_RawPointerNullTest);

constexpr const char kOffsetCall[] = "ZeltoEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject()";

// Every call a first use: the name is looked up in the registry.
void BM_InternalCallFirstUse(benchmark::State& state)
{
    Booted();
    for (auto _ : state)
    {
        pelmar::InternalCall<int32_t()> call(kOffsetCall);
        benchmark::DoNotOptimize(call());
    }
}
BENCHMARK(BM_InternalCallFirstUse);

// The call site as script code keeps it: resolved once, then called.
void BM_InternalCallCached(benchmark::State& state)
{
    Booted();
    static pelmar::InternalCall<int32_t()> s_Call(kOffsetCall);
    for (auto _ : state)
        benchmark::DoNotOptimize(s_Call());
}
BENCHMARK(BM_InternalCallCached);

// Resident bytes of the process; with the collector off, every script
// object made stays, so the growth over many calls is their size.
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

// Calls the static method with the message object (none when null) per
// iteration, the collector off, and reports the resident growth per call.
void RunScriptCalls(benchmark::State& state, ScriptingMethodPtr method, ScriptingObjectPtr message)
{
    if (method == nullptr)
    {
        state.SkipWithError("method not found");
        return;
    }
    pelmar_gc_disable();
    const size_t before = ResidentBytes();
    for (auto _ : state)
    {
        ScriptingInvocation invocation(method);
        invocation.SetLogException(false);
        if (message != nullptr)
            invocation.Arguments().AddObject(message);
        ScriptingExceptionPtr exception;
        invocation.Invoke(&exception);
    }
    const size_t after = ResidentBytes();
    pelmar_gc_enable();
    pelmar_gc_collect(0);
    state.counters["heap_bytes_per_call"] =
        static_cast<double>(after > before ? after - before : 0) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

ScriptingObjectPtr CallStatic(ScriptingClassPtr klass, const char* name, int count, ScriptingObjectPtr self, int32_t argument)
{
    ScriptingInvocation invocation(self, scripting_class_get_method_from_name(klass, name, count));
    invocation.SetLogException(false);
    if (count == 1)
        invocation.Arguments().AddEnum(argument);
    ScriptingExceptionPtr exception;
    return invocation.Invoke(&exception);
}

// Debug.Log with the logger's filter at Warning: dropped before the message
// is converted or anything is made.
void BM_DebugLogFilteredOut(benchmark::State& state)
{
    BootedCoreModule& booted = Booted();
    ScriptingClassPtr debug = booted.Class("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "Debug");
    ScriptingClassPtr loggerClass = booted.Class("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "Logger");
    ScriptingObjectPtr logger = CallStatic(debug, "get_zeltoLogger", 0, nullptr, 0);
    CallStatic(loggerClass, "set_filterLogType", 1, logger, 2);
    ScriptingObjectPtr message = reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("dropped"));
    RunScriptCalls(state, scripting_class_get_method_from_name(debug, "Log", 1), message);
    CallStatic(loggerClass, "set_filterLogType", 1, logger, 3);
}
BENCHMARK(BM_DebugLogFilteredOut);

void BM_EmptyScriptCall(benchmark::State& state)
{
    ScriptingClassPtr user = Booted().Class("CoreModuleTests.dll", "Tavrin.Tests", "ComponentUser");
    ScriptingObjectPtr message = reinterpret_cast<ScriptingObjectPtr>(scripting_string_new("ignored"));
    RunScriptCalls(state, user ? scripting_class_get_method_from_name(user, "Nothing", 1) : nullptr, message);
}
BENCHMARK(BM_EmptyScriptCall);

// A script call that makes one empty string each time: what the measure
// reports for a call that does allocate.
void BM_ScriptCallMakingAString(benchmark::State& state)
{
    ScriptingClassPtr utility = Booted().Class("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "StackTraceUtility");
    RunScriptCalls(state, utility ? scripting_class_get_method_from_name(utility, "ExtractStackTrace", 0) : nullptr, nullptr);
}
BENCHMARK(BM_ScriptCallMakingAString);
} // namespace
