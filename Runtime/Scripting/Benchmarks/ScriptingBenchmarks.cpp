// One call to an empty script method through ScriptingInvocation against a
// direct call of an empty function the compiler cannot inline (in another
// module, as a script method's body is in its assembly, and for reference
// inside the executable; see CallPeer.h), and ScriptingWrapperFor of an
// object that has its wrapper against reading the object's cached wrapper
// directly.
#include "Platform/Pelmar/Benchmarks/CallPeer.h"
#include "Platform/Pelmar/Pelmar.h"
#include "Runtime/BaseClasses/Tests/ObjectTestSupport.h"
#include "Runtime/Mono/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingBackend.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

namespace
{
struct Runtime
{
    Runtime()
    {
        char pattern[] = "/tmp/scripting-bench-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            std::abort();
        folder = pattern;
        std::filesystem::copy_file(SCRIPTING_TEST_ASSEMBLY, folder / "ZeltoEngine.CoreModule.dll");
        pelmar_set_data_dir(folder.c_str());
        if (pelmar_init("Scripting Benchmarks") == nullptr)
            std::abort();
        PelmarAssembly* assembly = pelmar_domain_assembly_open(pelmar_domain_get(), "ZeltoEngine.CoreModule.dll");
        image = reinterpret_cast<ScriptingImagePtr>(pelmar_assembly_get_image(assembly));
        ScriptingBackend::Install();
    }
    ~Runtime()
    {
        ScriptingBackend::Uninstall();
        pelmar_shutdown();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path folder;
    ScriptingImagePtr image = nullptr;
};

Runtime& GetRuntime()
{
    static Runtime runtime;
    return runtime;
}

// The peer is made as written: never inlined, and (where the compiler has
// the attribute) without interprocedural shortcuts such as cloning it or
// assuming what it clobbers.
#if defined(__clang__)
__attribute__((noinline))
#else
__attribute__((noipa))
#endif
void EmptyFunction(void* self)
{
    benchmark::DoNotOptimize(self);
}

void BM_ScriptingInvocationEmptyMethod(benchmark::State& state)
{
    ScriptingClassPtr probe = scripting_class_from_name(GetRuntime().image, "Tavrin.Tests", "Probe");
    ScriptingMethodPtr method = scripting_class_get_method_from_name(probe, "Empty", 0);
    for (auto _ : state)
    {
        ScriptingInvocation invocation(method);
        ScriptingExceptionPtr exception;
        benchmark::DoNotOptimize(invocation.Invoke(&exception, false));
    }
}
BENCHMARK(BM_ScriptingInvocationEmptyMethod);

void BM_DirectCallEmptyMethod(benchmark::State& state)
{
    int target = 0;
    for (auto _ : state)
        EmptyFunction(&target);
}
BENCHMARK(BM_DirectCallEmptyMethod);

void BM_DirectCallEmptyMethodInLibrary(benchmark::State& state)
{
    int target = 0;
    for (auto _ : state)
        pelmarbench::EmptyFunctionInLibrary(&target);
}
BENCHMARK(BM_DirectCallEmptyMethodInLibrary);

// An asset linked to its wrapper for the length of one benchmark.
struct LinkedAsset
{
    LinkedAsset()
    {
        GetRuntime();
        EnsureObjectSystemInitialized();
        ScriptingClassPtr wrapperClass = scripting_class_from_name(GetRuntime().image, "ZeltoEngine", "NamedAsset");
        Scripting::SetScriptingWrapperClassForNativeType(TypeOf<NamedObject>(), wrapperClass);
        asset = Object::Produce<TestAsset>();
        Scripting::ScriptingWrapperFor(asset);
    }
    ~LinkedAsset()
    {
        DestroySingleObject(asset);
        Scripting::ClearScriptingWrapperClasses();
    }
    TestAsset* asset = nullptr;
};

void BM_ScriptingWrapperForLinkedObject(benchmark::State& state)
{
    LinkedAsset linked;
    for (auto _ : state)
        benchmark::DoNotOptimize(Scripting::ScriptingWrapperFor(linked.asset));
}
BENCHMARK(BM_ScriptingWrapperForLinkedObject);

void BM_CachedScriptingObjectRead(benchmark::State& state)
{
    LinkedAsset linked;
    Object* object = linked.asset;
    benchmark::DoNotOptimize(object);
    for (auto _ : state)
        benchmark::DoNotOptimize(object->GetCachedScriptingObject());
}
BENCHMARK(BM_CachedScriptingObjectRead);
}
