// Reading a script class from the core table (what native code does at
// every use) against resolving it by assembly, namespace and name through
// the script manager (what the table spares every use), and the stack-trace
// stripping of a typical eight-frame trace against copying the same text.
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Mono/PelmarInitialization.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingClassTables.h"
#include "Runtime/Scripting/ScriptingStackTrace.h"
#include "Runtime/TestSupport/LogCapture.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
struct Startup
{
    Startup()
    {
        char pattern[] = "/tmp/class-table-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::copy_file(SCRIPTING_TEST_ASSEMBLY, folder / "ZeltoEngine.CoreModule.dll");
        EnsureObjectSystemInitialized();
        static const char* const kArguments[] = {""};
        if (!InitializePelmarFromMain(core::string(folder.c_str()), core::string(folder.c_str()), 1, const_cast<const char**>(kArguments), false))
            std::abort();
        ScriptingBackend::Install();
        manager = Object::Produce<MonoManager>(0, kMemScriptManager);
        dynamic_array<core::string> names(kMemScriptManager);
        names.emplace_back("ZeltoEngine.CoreModule.dll");
        dynamic_array<int32_t> types(kMemScriptManager);
        types.push_back(2);
        manager->SetAssemblies(names, types);
        ScopedLogCapture quiet; // the test assembly lacks most slots
        manager->AwakeFromLoad(kDefaultAwakeFromLoad);
    }
    ~Startup()
    {
        DestroySingleObject(manager);
        ScriptingBackend::Uninstall();
        CleanupPelmar();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    MonoManager* manager = nullptr;
};

Startup& GetStartup()
{
    static Startup startup;
    return startup;
}

void BM_CoreTableSlotRead(benchmark::State& state)
{
    GetStartup();
    for (auto _ : state)
    {
        ScriptingClassPtr klass = GetCoreScriptingClassesPtr()->object;
        benchmark::DoNotOptimize(klass);
    }
}
BENCHMARK(BM_CoreTableSlotRead);

void BM_ClassLookupByName(benchmark::State& state)
{
    MonoManager* manager = GetStartup().manager;
    for (auto _ : state)
    {
        ScriptingClassPtr klass = manager->GetScriptingClass("ZeltoEngine.CoreModule.dll", "ZeltoEngine", "Object");
        benchmark::DoNotOptimize(klass);
    }
}
BENCHMARK(BM_ClassLookupByName);

const char kTrace[] =
    "ZeltoEngine.DebugLogHandler:Internal_Log(LogType, String, Object)\n"
    "ZeltoEngine.DebugLogHandler:LogFormat(LogType, Object, String, Object[])\n"
    "ZeltoEngine.Logger:Log(LogType, Object)\n"
    "ZeltoEngine.Debug:LogError(Object)\n"
    "  at Tavrin.EffectController.Apply (Tavrin.Effect effect) [0x00012] in /work/Assets/Scripts/EffectController.cs:41 \n"
    "  at Tavrin.EffectController.Update () [0x00001] in /work/Assets/Scripts/EffectController.cs:20 \n"
    "(wrapper managed-to-native) System.Object:__icall_wrapper_mono_gc_alloc_obj (intptr,intptr)\n"
    "\n";

void BM_PostprocessStacktrace(benchmark::State& state)
{
    core::string stripped;
    for (auto _ : state)
    {
        PostprocessStacktrace(kTrace, stripped);
        benchmark::DoNotOptimize(stripped.c_str());
    }
}
BENCHMARK(BM_PostprocessStacktrace);

void BM_CopyTraceText(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::string copy(kTrace);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_CopyTraceText);
}
